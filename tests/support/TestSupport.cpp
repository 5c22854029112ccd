/*
 * Drives a program under test from another process, using window messages, process handles and
 * polling. Messages that need an answer go through Send, which has a time limit, and conditions
 * are polled by WaitUntil; both stretch their bounds with Scaled. App copies the program into a
 * folder, Launch ends leftover instances and starts a Process, and WaitForMainWindow stores the
 * handle that Control and the methods built on it use, so these need the window found first.
 * Initialisers at namespace scope hook a code page check and a progress report into GoogleTest
 * before main runs.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "shell/ControlIds.h"

namespace test {

namespace {

// Stretches the bound itself, so callers pass the plain value; one already passed through Scaled
// would be stretched twice.
DWORD TimeoutMs(std::chrono::milliseconds timeout) { return static_cast<DWORD>(Scaled(timeout).count()); }

// Returns 0 when the window is gone or does not answer in time, which looks the same as a real
// answer of 0. The system copies the text of WM_GETTEXT and WM_SETTEXT between processes, so
// pointers into this process work.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, TimeoutMs(5s), &result) == 0) {
    return 0;
  }
  return static_cast<LRESULT>(result);
}

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // On success the length leaves out the null, so 255 characters fit the 256 units. For 256
  // characters the call returns 257, and the second call then returns 256.
  if (length >= value.size()) {
    // Too long for the buffer: the length asked for counts the terminating null.
    value.resize(length);
    length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  // An unset variable gives length 0, and one that grew between the two calls gives a length that
  // does not fit; both end as an empty string.
  value.resize(length < value.size() ? length : 0);
  return value;
}

std::string Narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

// Wine takes its ANSI code page from the Unix locale, and stays at 1252 without a
// word when that locale is missing on the machine: a suite meant to run as on a
// Chinese Windows would then pass as on an English one.
class SuiteCodePageCheck : public testing::Environment {
 public:
  void SetUp() override {
    const UINT expected = SuiteCodePage();
    // Not fatal: a fatal failure here makes GoogleTest report every test as
    // skipped, which ctest counts as no failure.
    if (expected != 0 && GetACP() != expected) {
      ADD_FAILURE()
          << "this suite runs as on a Windows whose ANSI code page is " << expected
          << ", but Wine gives the test program code page " << GetACP()
          << ". Wine takes it from the Unix locale ("
          << "LC_ALL=" << Narrow(EnvironmentVariable(L"LC_ALL"))
          << ", set by the build's wine-run.sh); a locale missing on the machine leaves it at 1252: "
             "scripts/setup.sh generates it.";
    }
  }
};

// GoogleTest takes ownership of the environment and deletes it, hence the bare new. The pointer
// exists only so that the registration runs during static initialisation.
[[maybe_unused]] testing::Environment* const kSuiteCodePageCheck =
    testing::AddGlobalTestEnvironment(new SuiteCodePageCheck);

// The launcher (the build's wine-test.sh) tells a fault of Wine's loader from the
// test's result by what the program wrote here: "started" as soon as its own code
// runs, then " passed" or " failed" once its tests are done.
void WriteProgress(const char* text) {
  // A static inside the function is built on first use, so it is ready even when the call comes
  // from the initialiser of kProgressReported.
  static const std::wstring path = EnvironmentVariable(L"MOYUAN_TEST_PROGRESS");
  if (path.empty()) {
    return;
  }
  // The temporary stream closes at the end of the statement, so the text has left the program's
  // buffers before any later crash. Appending makes a good run read "started passed".
  std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::app) << text;
}

class ProgressReport : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramEnd(const testing::UnitTest& unitTest) override {
    // Passed() also takes in failures outside the tests, so a wrong code page found by
    // SuiteCodePageCheck is reported as " failed".
    WriteProgress(unitTest.Passed() ? " passed" : " failed");
  }
};

[[maybe_unused]] const bool kProgressReported = [] {
  WriteProgress("started");
  // The listener list owns it.
  testing::UnitTest::GetInstance()->listeners().Append(new ProgressReport);
  return true;
}();

}  // namespace

UINT SuiteCodePage() {
  static const UINT codePage = [] {
    const std::wstring value = EnvironmentVariable(L"MOYUAN_TEST_CODE_PAGE");
    // _wtoi gives 0 for text that does not start with a number, so such a value counts as no code
    // page asked for.
    return value.empty() ? 0U : static_cast<UINT>(_wtoi(value.c_str()));
  }();
  return codePage;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds timeout) {
  static const int scale = [] {
    wchar_t text[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"MOYUAN_TEST_WAIT_SCALE", text, 16);
    const int value = length > 0 && length < 16 ? _wtoi(text) : 1;
    // Zero, negative or unreadable values fall back to 1, so a bound is never shortened. With a
    // scale of 4, 5s becomes 20s, while 0ms stays 0ms.
    return value > 1 ? value : 1;
  }();
  return timeout * scale;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  for (;;) {
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // One last look after the deadline catches a condition that came true since the check above.
      // With a timeout of 0ms the condition is thus tried up to twice, without a sleep.
      return condition();
    }
    std::this_thread::sleep_for(10ms);
  }
}

std::wstring BinDir() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring TestDir() {
  std::wstring path = EnvironmentVariable(L"MOYUAN_TEST_DIR");
  if (path.empty()) {
    return path;
  }
  // For example, /tmp/a becomes \tmp\a and is returned as Z:\tmp\a.
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return L"Z:" + path;
}

// A file that cannot be opened reads as an empty string, just like an empty file; FileExists tells
// the two apart. Binary mode keeps line ends as they are on disk.
std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TempDir::TempDir(Place place) {
  static unsigned counter = 0;
  std::wstring base(MAX_PATH + 1, L'\0');
  base.resize(GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
  if (place == Place::InTemporaryFolder) {
    base += L"Temp1_Moyuan.zip-";
  } else {
    // Beside the user's temporary folder, not in it: a program run from there says
    // that its settings may be lost with the folder.
    while (!base.empty() && base.back() == L'\\') {
      base.pop_back();
    }
    base = base.substr(0, base.find_last_of(L'\\') + 1) + L"moyuan-tests\\";
  }
  // The process id separates test programs running at once, the counter separates folders of one
  // program, and the tick count guards against a process id used again later.
  path_ = base + L"moyuan-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64());
  std::filesystem::create_directories(std::filesystem::path(path_));
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do; a file still in use then leaves the folder behind.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path_), ignored);
}

std::wstring SystemWords(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to memory it allocates, so it is handed the
  // address of `buffer` and LocalFree must release it. IGNORE_INSERTS leaves placeholders such as
  // %1 alone, as no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring words = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  (void)LocalFree(buffer);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) {
    words.pop_back();
  }
  return words;
}

// Asks by message because GetWindowTextW does not fetch the text of a control in another process.
// A window that does not answer gives an empty string.
std::wstring WindowText(HWND hwnd) {
  const auto length = static_cast<size_t>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto copied =
      static_cast<size_t>(Send(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  // The text can change between the two messages: if it shrank, `copied` is the smaller, and the
  // reserved null is cut off in any case.
  text.resize(std::min(copied, length));
  return text;
}

std::wstring ClassNameOf(HWND hwnd) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(hwnd, name, 256);
  return {name, static_cast<size_t>(length)};
}

namespace {

struct WindowSearch {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindowOfProcess(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == search->processId) {
    search->found.push_back(hwnd);
  }
  // TRUE keeps the enumeration going; FALSE would stop it at this window.
  return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId) {
  WindowSearch search{processId, {}};
  // EnumWindows returns only after the last callback, so a pointer to the local `search` stays
  // valid throughout.
  EnumWindows(CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindMessageBox(DWORD processId) {
  for (HWND hwnd : TopLevelWindows(processId)) {
    if (ClassNameOf(hwnd) == L"#32770" && IsWindowVisible(hwnd) != FALSE) {
      return hwnd;
    }
  }
  return nullptr;
}

std::wstring MessageBoxText(HWND box) {
  // A message box shows its text in a static control with id 0xFFFF.
  return WindowText(GetDlgItem(box, 0xFFFF));
}

bool MessageBoxShowsIcon(HWND box) {
  // The icon's static control has id 20 on Windows and 1088 on Wine.
  for (const int id : {20, 1088}) {
    const HWND icon = GetDlgItem(box, id);
    if (icon != nullptr && IsWindowVisible(icon) != FALSE && Send(icon, STM_GETICON, 0, 0) != 0) {
      return true;
    }
  }
  return false;
}

// Posts the command that a click on OK would send and does not wait, so the box may still be there
// on return.
void CloseMessageBox(HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); }

HWND FindWindowOf(DWORD processId, const std::wstring& caption, std::chrono::milliseconds timeout) {
  HWND result = nullptr;
  WaitUntil(
      [&] {
        for (HWND hwnd : TopLevelWindows(processId)) {
          // WindowText comes last because it sends messages to the window and may wait for them,
          // while the other tests do not. Dialogs are left out since a message box can bear the
          // same caption as the window sought.
          if (IsWindowVisible(hwnd) != FALSE && ClassNameOf(hwnd) != L"#32770" &&
              WindowText(hwnd) == caption) {
            result = hwnd;
            return true;
          }
        }
        return false;
      },
      timeout);
  return result;
}

HWND StartHelper(Process& process, const std::wstring& exe, const std::wstring& arguments,
                 const std::wstring& caption) {
  for (int attempt = 1;; ++attempt) {
    // On a retry the assignment closes the handles of the process that ended.
    process = Process(exe, arguments);
    HWND window = nullptr;
    WaitUntil([&] {
      // A 0ms bound makes this a quick look, so the outer wait also notices soon when the process
      // ends.
      window = FindWindowOf(process.Id(), caption, 0ms);
      return window != nullptr || !process.Running();
    });
    // A process still running without its window is not retried: the full wait has passed and
    // nullptr is returned. Only one that ended is started again, up to the third attempt.
    if (window != nullptr || process.Running() || attempt == 3) {
      return window;
    }
    std::cerr << "a helper ended before its window appeared (exit code " << process.WaitForExit(0ms)
              << "); starting it again\n";
  }
}

Process::Process(const std::wstring& exe, const std::wstring& arguments, std::optional<WORD> show) {
  // The quotes keep a path with spaces together as the first argument.
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!arguments.empty()) {
    commandLine += L" " + arguments;
  }
  const std::wstring dir = exe.substr(0, exe.find_last_of(L'\\'));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (show) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = *show;
  }
  // Under Wine on a busy machine a start now and then fails with
  // ERROR_INTERNAL_ERROR before the program runs at all; another try starts it.
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                       &startup, &info_) != FALSE) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
      throw std::runtime_error("CreateProcessW failed: " + std::to_string(error));
    }
    std::this_thread::sleep_for(100ms);
  }
  // Gives a program with windows time to set up its message queue. The result is not looked at, so
  // a program without one is accepted too.
  WaitForInputIdle(info_.hProcess, TimeoutMs(5s));
}

Process::~Process() { Kill(); }

// Emptying `other` leaves one owner for the handles; otherwise its destructor would end the
// process just moved.
Process::Process(Process&& other) noexcept : info_(other.info_) { other.info_ = {}; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The process held until now is ended before the new one is taken over. The self-check above
    // keeps an object assigned to itself from ending its own process.
    Kill();
    info_ = other.info_;
    other.info_ = {};
  }
  return *this;
}

bool Process::Running() const {
  // A wait of zero times out only while the process has not ended, so this never blocks.
  return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD Process::WaitForExit(std::chrono::milliseconds timeout) const {
  if (info_.hProcess == nullptr) {
    return STILL_ACTIVE;
  }
  if (WaitForSingleObject(info_.hProcess, TimeoutMs(timeout)) != WAIT_OBJECT_0) {
    return STILL_ACTIVE;
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

void Process::Kill() {
  if (info_.hProcess != nullptr) {
    if (Running()) {
      TerminateProcess(info_.hProcess, 9);
      // TerminateProcess only begins the end. The wait lets the process release its files, such as
      // the executable that ~TempDir is about to delete.
      WaitForSingleObject(info_.hProcess, TimeoutMs(5s));
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  // Cleared handles make a second Kill harmless, as when ~App calls it and ~Process follows.
  info_ = {};
}

App::App(std::wstring dir, std::wstring exeName) : dir_(std::move(dir)), exeName_(std::move(exeName)) {
  // A folder passed in must already exist and is left in place; only the one made here is removed
  // with the App.
  if (dir_.empty()) {
    ownDir_ = std::make_unique<TempDir>();
    dir_ = ownDir_->Path();
  }
  std::filesystem::copy_file(std::filesystem::path(BinDir() + L"\\Moyuan.exe"),
                             std::filesystem::path(ExePath()),
                             std::filesystem::copy_options::overwrite_existing);
}

App::~App() {
  // End the program before its folder is removed.
  process_.Kill();
}

namespace {

// A test that ran out of time is ended without its clean-up, and the program it
// started stays: the next start would only find the instance running. End it.
BOOL CALLBACK CollectInstance(HWND hwnd, LPARAM found) {
  // Looks at the windows of all processes, so any program with this caption is ended, including
  // one started by another App.
  if (WindowText(hwnd) == L"墨鸢贴" && ClassNameOf(hwnd) != L"#32770") {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    reinterpret_cast<std::vector<DWORD>*>(found)->push_back(process);
  }
  return TRUE;
}

void EndLeftoverInstances() {
  std::vector<DWORD> leftovers;
  EnumWindows(CollectInstance, reinterpret_cast<LPARAM>(&leftovers));
  for (const DWORD id : leftovers) {
    // SYNCHRONIZE is needed for the wait below. A process that has already gone cannot be opened
    // and is passed over.
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
}

}  // namespace

HWND App::Start(const std::wstring& arguments, std::optional<WORD> show) {
  Launch(arguments, show);
  return WaitForMainWindow();
}

void App::Launch(const std::wstring& arguments, std::optional<WORD> show) {
  EndLeftoverInstances();
  // The old handle belongs to the earlier process, so it is dropped until WaitForMainWindow finds
  // the new window.
  main_ = nullptr;
  process_ = Process(ExePath(), arguments, show);
}

HWND App::WaitForMainWindow() {
  main_ = FindWindowOf(process_.Id(), L"墨鸢贴");
  return main_;
}

// Goes round Launch on purpose of effect: EndLeftoverInstances is not called, so the running
// instance stays up beside this one.
Process App::StartAnother(const std::wstring& arguments) const { return Process(ExePath(), arguments); }

std::wstring App::SettingsPath() const {
  const auto dot = exeName_.find_last_of(L'.');
  // Only the last extension is replaced: Moyuan.exe gives Moyuan.ini, a.b.exe gives a.b.ini, and a
  // name without a dot just gains .ini.
  return dir_ + L"\\" + (dot == std::wstring::npos ? exeName_ : exeName_.substr(0, dot)) + L".ini";
}

HWND App::Control(int id) const {
  HWND found = GetDlgItem(main_, id);
  if (found == nullptr) {
    // GetDlgItem searches direct children only, so controls inside the group box need a second
    // search with the box as parent.
    found = GetDlgItem(GetDlgItem(main_, IdGroupBox1), id);
  }
  return found;
}

void App::Click(int id) const { SendNotifyMessageW(Control(id), BM_CLICK, 0, 0); }

bool App::Checked(int id) const { return Send(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void App::SetChecked(int id, bool checked) const {
  Send(Control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool App::Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }

std::wstring App::Text(int id) const { return WindowText(Control(id)); }

void App::SetText(int id, const std::wstring& text) const {
  Send(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// WM_NULL does nothing; its answer shows that the window's thread has got round to sent messages.
void App::Sync() const { Send(main_, WM_NULL, 0, 0); }

void App::SyncPosted() const {
  // The hidden version box is the marker: a selection posted to it moves only once
  // everything posted before has been handled (one thread, one queue).
  const HWND marker = Control(IdEditVer);
  // Resets the selection first, so that a 2,2 left by an earlier call is not taken for the new
  // marker. The box needs at least two characters, or the selection could not reach position 2.
  Send(marker, EM_SETSEL, 0, 0);
  PostMessageW(marker, EM_SETSEL, 2, 2);
  // EM_GETSEL returns the start in the low word and the end in the high word, so 2,2 reads as
  // 0x00020002.
  WaitUntil([&] { return Send(marker, EM_GETSEL, 0, 0) == MAKELRESULT(2, 2); });
}

HWND App::WaitForMessageBox(std::chrono::milliseconds timeout) const {
  HWND box = nullptr;
  WaitUntil([&] { return (box = FindMessageBox(process_.Id())) != nullptr; }, timeout);
  return box;
}

}  // namespace test
