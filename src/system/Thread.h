#pragma once
// A thread and a lock of the system's own, for the key hold's and the clipboard's threads.
// std::thread and std::mutex would do the same through the POSIX thread layer of
// the runtime, which brings its own thread machinery and the standard library's
// error classes into the exe.
#include <windows.h>

#include <memory>
#include <utility>

namespace sys {

// A thread running one function; Join waits for it to end. Like std::thread, a
// thread still running when its object is destroyed is a fault of the caller.
class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  ~TThread() { Join(); }

  // Starts `run` on a new thread; false when the system could not start one.
  template <typename F>
  bool Start(F run) {
    auto task = std::make_unique<F>(std::move(run));
    handle_ = CreateThread(nullptr, 0, &Trampoline<F>, task.get(), 0, nullptr);
    if (handle_ == nullptr) {
      return false;
    }
    static_cast<void>(task.release());
    return true;
  }
  [[nodiscard]] bool Joinable() const { return handle_ != nullptr; }
  void Join() {
    if (handle_ != nullptr) {
      WaitForSingleObject(handle_, INFINITE);
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  template <typename F>
  static DWORD WINAPI Trampoline(void* parameter) {
    const std::unique_ptr<F> task(static_cast<F*>(parameter));
    (*task)();
    return 0;
  }
  HANDLE handle_ = nullptr;
};

// A lock for std::lock_guard: a slim reader/writer lock taken exclusively.
class TLock {
 public:
  TLock() = default;
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace sys
