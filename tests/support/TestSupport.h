// What the tests need to drive the real program from another process: start a
// copy of Moyuan.exe in a folder of its own, find its windows and controls, click,
// read back, and wait for conditions with a bound.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

using namespace std::chrono_literals;

// A bound for a wait, stretched by MOYUAN_TEST_WAIT_SCALE (a whole number, default 1):
// under emulation (scripts/with-i386.sh) everything runs several times slower. The
// waits below stretch their bounds themselves.
std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout);

// The ANSI code page the suite asks for (MOYUAN_TEST_CODE_PAGE, which the build's
// wine-run.sh sets per preset beside the locale that gives it); 0 when the test
// program was started some other way. Every test program fails before its first
// test when Wine gives it another code page.
UINT SuiteCodePage();

// Polls `condition` until it holds or `timeout` passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s);

// Folder of the running test program; the programs under test are built beside it.
std::wstring BinDir();
// The test's own folder, which the launcher (the build's wine-test.sh) makes for
// it and removes after it (MOYUAN_TEST_DIR), as a drive path (Z: is the Unix
// root); empty when the program was started some other way.
std::wstring TestDir();
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// A fresh folder, removed with everything in it: beside the user's temporary
// folder, or in it as a folder that Explorer unpacks a zip's program into
// (Temp1_<zip name>).
class TempDir {
 public:
  enum class Place : std::uint8_t { BesideTemporaryFolder, InTemporaryFolder };
  explicit TempDir(Place place = Place::BesideTemporaryFolder);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

std::wstring WindowText(HWND hwnd);
std::wstring ClassNameOf(HWND hwnd);
// The system's own words for `error`, as FormatMessageW gives them, without the
// line break they end with (their full stop kept); empty where it has none.
std::wstring SystemWords(DWORD error);
// Top-level windows of a process, visible or not.
std::vector<HWND> TopLevelWindows(DWORD processId);
// A visible message box (dialog class #32770) of the process, or nullptr.
HWND FindMessageBox(DWORD processId);
// The text shown in a message box (its static text control).
std::wstring MessageBoxText(HWND box);
// Whether the box shows an icon (ShowMessage boxes show none, error boxes do).
bool MessageBoxShowsIcon(HWND box);
// Presses the box's OK button.
void CloseMessageBox(HWND box);

// A process started from an executable, killed at the end if still running.
class Process {
 public:
  Process() = default;
  // `show`, when given, is the show command the process is started with
  // (STARTUPINFO's wShowWindow), as a shortcut set to "Run: Minimised" gives it.
  Process(const std::wstring& exe, const std::wstring& arguments = L"",
          std::optional<WORD> show = std::nullopt);
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  [[nodiscard]] DWORD Id() const { return info_.dwProcessId; }
  [[nodiscard]] HANDLE Handle() const { return info_.hProcess; }
  [[nodiscard]] bool Running() const;
  // The exit code once the process has ended within the timeout; STILL_ACTIVE otherwise.
  DWORD WaitForExit(std::chrono::milliseconds timeout = 5s) const;
  void Kill();

 private:
  PROCESS_INFORMATION info_{};
};

// Moyuan.exe copied into a folder of its own, so each test has its own settings file.
class App {
 public:
  // Copies the program into `dir` (a fresh temporary folder when empty) under
  // `exeName`, without starting it.
  explicit App(std::wstring dir = L"", std::wstring exeName = L"Moyuan.exe");
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the program and waits for its main window to be visible; returns it.
  // `arguments` and `show` as Process takes them.
  HWND Start(const std::wstring& arguments = L"", std::optional<WORD> show = std::nullopt);
  // Starts the program without waiting for its window (a box may come first);
  // WaitForMainWindow then waits for the window and returns it.
  void Launch(const std::wstring& arguments = L"", std::optional<WORD> show = std::nullopt);
  HWND WaitForMainWindow();
  // Starts a process of the same copy without waiting for anything.
  [[nodiscard]] Process StartAnother(const std::wstring& arguments = L"") const;

  [[nodiscard]] HWND MainWindow() const { return main_; }
  [[nodiscard]] Process& Proc() { return process_; }
  [[nodiscard]] const std::wstring& Dir() const { return dir_; }
  [[nodiscard]] std::wstring ExePath() const { return dir_ + L"\\" + exeName_; }
  [[nodiscard]] std::wstring SettingsPath() const;

  [[nodiscard]] HWND Control(int id) const;
  // Clicks a button or check box as the user would, without waiting for the
  // handler (which may open a modal box).
  void Click(int id) const;
  [[nodiscard]] bool Checked(int id) const;
  void SetChecked(int id, bool checked) const;
  [[nodiscard]] bool Enabled(int id) const;
  [[nodiscard]] std::wstring Text(int id) const;
  void SetText(int id, const std::wstring& text) const;
  // Waits until the program has handled every message sent before this call.
  void Sync() const;
  // Waits until the program has handled every message posted to its window before
  // this call (sent messages overtake posted ones, so Sync does not wait for those).
  void SyncPosted() const;
  // Waits for a message box of the program; nullptr when none appeared in time.
  [[nodiscard]] HWND WaitForMessageBox(std::chrono::milliseconds timeout = 5s) const;

 private:
  std::unique_ptr<TempDir> ownDir_;
  std::wstring dir_;
  std::wstring exeName_;
  Process process_;
  HWND main_ = nullptr;
};

// Finds the visible top-level window of the process with the given caption.
HWND FindWindowOf(DWORD processId, const std::wstring& caption, std::chrono::milliseconds timeout = 5s);

// Starts a helper program of the tests into `process` and returns its visible
// window captioned `caption`, nullptr when it did not appear in time. Under Wine on
// a busy machine a new process now and then dies in its start, before the
// program's own code runs (the Linux loader aborts on the way out): a helper that
// ended before its window appeared is started again, twice at most.
HWND StartHelper(Process& process, const std::wstring& exe, const std::wstring& arguments,
                 const std::wstring& caption);

}  // namespace test
