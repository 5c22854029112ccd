// A save puts the new file in the old one's place and keeps the file what it was:
// its attributes, the symbolic link that leads to it, and its content while
// another program holds it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "DrawnPicture.h"
#include "TestSupport.h"
#include "forms/Exception.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kSection[] = L"参数";

std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

std::wstring ProfileString(const std::wstring& path, const std::wstring& key) {
  std::wstring buffer(1 << 16, L'\0');
  buffer.resize(GetPrivateProfileStringW(kSection, key.c_str(), L"<missing>", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), path.c_str()));
  return buffer;
}

// Presses the save button; the box that follows, closed, and its text.
std::wstring SaveAndClose(test::App& app, std::chrono::milliseconds timeout = 10s) {
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(timeout);
  if (box == nullptr) {
    return L"<no box>";
  }
  std::wstring text = test::MessageBoxText(box);
  test::CloseMessageBox(box);
  EXPECT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  return text;
}

const std::string kStored = Utf16Bytes(L"[参数]\r\nF1=stored 存着的\r\nCF1=1\r\n[其他]\r\nk=v\r\n");

TEST(SettingsReplace, HiddenSystemFileStaysHiddenAndSystemWithItsCreationTime) {
  test::App app;
  const std::wstring path = app.SettingsPath();
  test::WriteFileBytes(path, kStored);
  // An old creation time, which a file made anew would not have.
  FILETIME created{};
  {
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SYSTEMTIME old{2012, 3, 5, 9, 8, 7, 6, 0};
    ASSERT_NE(SystemTimeToFileTime(&old, &created), FALSE);
    (void)SetFileTime(file, &created, nullptr, nullptr);
    (void)CloseHandle(file);
  }
  ASSERT_NE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), FALSE);
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_NE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before), FALSE);

  ASSERT_NE(app.Start(), nullptr);
  EXPECT_EQ(app.Text(IdEdit1), L"stored 存着的");
  app.SetText(IdEdit1 + 1, L"saved 保存");
  EXPECT_EQ(SaveAndClose(app), L"配置文件保存成功.");

  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_NE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after), FALSE);
  EXPECT_EQ(after.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
      << "attributes 0x" << std::hex << after.dwFileAttributes;
  if (CompareFileTime(&before.ftCreationTime, &created) == 0) {
    EXPECT_EQ(CompareFileTime(&after.ftCreationTime, &before.ftCreationTime), 0)
        << "the creation time changed";
  } else {
    std::cout << "this file system keeps no creation time that is set, so none is compared\n";
  }
  EXPECT_EQ(ProfileString(path, L"F2"), L"saved 保存");
  EXPECT_FALSE(test::FileExists(path + L".new"));
}

// The saved file has the archive attribute, whatever the old one had: a backup
// that cleared it looks for it to find a changed file. OneDrive's pinned and
// unpinned attributes stay as they were.
struct AttributeCase {
  const char* name;
  DWORD before;  // the old file's attributes
  DWORD after;   // what the saved file must have of kCompared
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

constexpr DWORD kPinned = 0x00080000;
constexpr DWORD kUnpinned = 0x00100000;
constexpr DWORD kCompared = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | kPinned | kUnpinned;

class SettingsReplaceAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(SettingsReplaceAttributes, SavedFileHasTheArchiveAttributeAndKeepsItsPinning) {
  const AttributeCase& c = GetParam();
  test::App app;
  const std::wstring path = app.SettingsPath();
  test::WriteFileBytes(path, kStored);
  ASSERT_NE(SetFileAttributesW(path.c_str(), c.before), FALSE);
  const DWORD before = GetFileAttributesW(path.c_str());
  if ((before & kCompared) != (c.before & kCompared)) {
    GTEST_SKIP() << "this file system does not keep the attributes 0x" << std::hex << c.before
                 << " (the file has 0x" << before << ")";
  }
  ASSERT_NE(app.Start(), nullptr);
  app.SetText(IdEdit1 + 1, L"saved 保存");
  EXPECT_EQ(SaveAndClose(app), L"配置文件保存成功.");
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & kCompared, c.after)
      << "attributes 0x" << std::hex << GetFileAttributesW(path.c_str());
  EXPECT_EQ(ProfileString(path, L"F2"), L"saved 保存");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReplaceAttributes,
    testing::Values(AttributeCase{"ArchiveCleared", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
                    AttributeCase{"HiddenArchiveCleared", FILE_ATTRIBUTE_HIDDEN,
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
                    AttributeCase{"Pinned", FILE_ATTRIBUTE_ARCHIVE | kPinned,
                                  FILE_ATTRIBUTE_ARCHIVE | kPinned},
                    AttributeCase{"Unpinned", kUnpinned, FILE_ATTRIBUTE_ARCHIVE | kUnpinned}),
    [](const testing::TestParamInfo<AttributeCase>& param) { return std::string(param.param.name); });

// The Unix name of a file under Wine; empty elsewhere.
std::string UnixName(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = toUnix != nullptr ? toUnix(path.c_str()) : nullptr;
  if (name == nullptr) {
    return {};
  }
  std::string unix(name);
  (void)HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

// Starts the Unix program `program` (a Windows path to it, such as Z:\bin\ln)
// with the Unix names `arguments`, each quoted; false, saying why in `how`, when it
// could not be started. Wine hands a Unix program no process to wait for: its
// effect is what the caller waits for.
bool StartUnixProgram(const std::wstring& program, const std::vector<std::string>& arguments,
                      std::string& how) {
  std::wstring command = program;
  for (const std::string& argument : arguments) {
    command += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process) == FALSE) {
    how = "the Unix program could not be started (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  (void)CloseHandle(process.hThread);
  (void)CloseHandle(process.hProcess);
  return true;
}

// A symbolic link at `link` to `target`: a Windows one where the system makes
// them; under Wine, whose CreateSymbolicLinkW reports success and makes none, a
// Unix one (Wine runs Unix programs too), which Wine's file functions follow.
bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target, std::string& how) {
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) !=
          FALSE &&
      (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    how = "a Windows symbolic link";
    return true;
  }
  (void)DeleteFileW(link.c_str());
  const std::string unixLink = UnixName(link);
  const std::string unixTarget = UnixName(target);
  if (unixLink.empty() || unixTarget.empty()) {
    how = "no Unix name for the files";
    return false;
  }
  if (!StartUnixProgram(L"Z:\\bin\\ln", {"-s", unixTarget, unixLink}, how)) {
    return false;
  }
  how = "a Unix symbolic link";
  return test::WaitUntil([&] { return test::FileExists(link); });
}

TEST(SettingsReplace, SymbolicLinkKeepsPointingAtTheSavedFile) {
  test::App app;
  const test::TempDir elsewhere;
  const std::wstring real = elsewhere.Path() + L"\\real settings.ini";
  test::WriteFileBytes(real, kStored);
  const std::wstring link = app.SettingsPath();
  std::string how;
  if (!MakeSymbolicLink(link, real, how)) {
    GTEST_SKIP() << "no symbolic link can be made here: " << how;
  }
  std::cout << "the settings path is " << how << "\n";

  ASSERT_NE(app.Start(), nullptr);
  EXPECT_EQ(app.Text(IdEdit1), L"stored 存着的");
  app.SetText(IdEdit1 + 1, L"through the link");
  EXPECT_EQ(SaveAndClose(app), L"配置文件保存成功.");

  // Were the link replaced by a file, the file it pointed to would be stale.
  EXPECT_EQ(ProfileString(real, L"F2"), L"through the link") << "the file the link points to is stale";
  EXPECT_EQ(ProfileString(real, L"F1"), L"stored 存着的");
  EXPECT_EQ(ProfileString(link, L"F2"), L"through the link");
  EXPECT_FALSE(test::FileExists(link + L".new"));
  EXPECT_FALSE(test::FileExists(real + L".new"));
}

// Another program has the file open without delete sharing, as an editor or a
// virus scanner may.
HANDLE Hold(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The settings file, or a new file left by a save that was cut off, held by
// another program for a moment or for the whole save.
struct HeldCase {
  const char* name;
  const wchar_t* suffix;  // of the held file's name after the settings path
  bool letGo;             // within the second the save keeps trying
  const wchar_t* why;     // what the error box says when it is not let go
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class SettingsReplaceHeld : public testing::TestWithParam<HeldCase> {};

TEST_P(SettingsReplaceHeld, HeldFileIsWaitedForAndOtherwiseTheBoxSaysWhy) {
  const HeldCase& c = GetParam();
  test::App app;
  const std::wstring path = app.SettingsPath();
  test::WriteFileBytes(path, kStored);
  const std::wstring heldPath = path + c.suffix;
  if (heldPath != path) {
    test::WriteFileBytes(heldPath, "left over");
  }
  ASSERT_NE(app.Start(), nullptr);
  app.SetText(IdEdit1 + 1, L"after the wait");
  app.Sync();
  const HANDLE held = Hold(heldPath);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  app.Click(Id保存配置);
  if (c.letGo) {
    // Let go well within the second the save keeps trying. The wait is the point
    // of the test: the save must outlast it.
    std::this_thread::sleep_for(300ms);
    (void)CloseHandle(held);
  }
  const HWND box = app.WaitForMessageBox(15s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  if (c.letGo) {
    EXPECT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
    test::CloseMessageBox(box);
    EXPECT_EQ(ProfileString(path, L"F2"), L"after the wait");
    EXPECT_FALSE(test::FileExists(path + L".new"));
    return;
  }
  EXPECT_EQ(test::MessageBoxText(box), std::wstring(L"Unable to write to " + path + L"：" + c.why));
  EXPECT_TRUE(test::MessageBoxShowsIcon(box));
  EXPECT_EQ(test::DrawnMessageBoxProblems(box, std::string("SettingsReplaceHeld-") + c.name), "");
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  // No confirmation follows.
  app.Sync();
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr);
  (void)CloseHandle(held);
  EXPECT_TRUE(test::ReadFileBytes(path) == kStored) << "the file changed";
  EXPECT_EQ(app.Text(IdEdit1 + 1), L"after the wait");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReplaceHeld,
    testing::Values(HeldCase{"SettingsFileForAMoment", L"", true, L""},
                    HeldCase{"SettingsFileThroughout", L"", false, L"另一个程序正在使用配置文件。"},
                    HeldCase{"LeftoverNewFileForAMoment", L".new", true, L""},
                    HeldCase{"LeftoverNewFileThroughout", L".new", false,
                             L"另一个程序正在使用新写入的 Moyuan.ini.new。"}),
    [](const testing::TestParamInfo<HeldCase>& param) { return std::string(param.param.name); });

// A new file left by a save that was cut off, hidden or read-only, is taken over.
TEST(SettingsReplace, HiddenOrReadOnlyLeftoverNewFileDoesNotStopASave) {
  for (const DWORD leftover :
       {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_READONLY},
        DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY}}) {
    SCOPED_TRACE("attributes " + std::to_string(leftover));
    test::App app;
    const std::wstring path = app.SettingsPath();
    test::WriteFileBytes(path, kStored);
    test::WriteFileBytes(path + L".new", "left over");
    ASSERT_NE(SetFileAttributesW((path + L".new").c_str(), leftover), FALSE);
    ASSERT_NE(app.Start(), nullptr);
    app.SetText(IdEdit1 + 1, L"over the leftover");
    EXPECT_EQ(SaveAndClose(app), L"配置文件保存成功.");
    EXPECT_EQ(ProfileString(path, L"F2"), L"over the leftover");
    EXPECT_FALSE(test::FileExists(path + L".new"));
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u)
        << "the settings file took the leftover's attributes";
  }
}

// A save that fails before it has written anything leaves a new file it did not
// make where it is.
TEST(SettingsReplace, FailedSaveRemovesNoNewFileItDidNotMake) {
  test::App app;
  const std::wstring path = app.SettingsPath();
  test::WriteFileBytes(path, kStored);
  ASSERT_NE(app.Start(), nullptr);
  // The settings file becomes unreadable: the save fails at its first step, once
  // it has tried for a second.
  const HANDLE locked = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  test::WriteFileBytes(path + L".new", "not the program's");
  const std::wstring text = SaveAndClose(app);
  (void)CloseHandle(locked);
  EXPECT_EQ(text, std::wstring(L"Unable to write to " + path + L"：另一个程序正在使用配置文件。"));
  EXPECT_EQ(test::ReadFileBytes(path + L".new"), "not the program's");
}

// What stops a replace for good: the file's read-only attribute, and a rename
// refused for lack of rights. Under Wine, whose tests run as root, a file the
// kernel will not let anyone replace stands for the second: a Unix file with the
// immutable flag (chattr +i, which needs root; elsewhere the row is skipped).
// A folder in which nobody may create a file stands for one in which this user
// may not (Program Files): an immutable Unix folder. (A write-protected disk
// cannot be made here: Wine reports a read-only Unix file system as access
// denied, and as a volume that is not read-only.)
enum class Obstacle : std::uint8_t { ReadOnlyAttribute, ImmutableFile, ImmutableFolder };

struct RefusalCase {
  const char* name;
  Obstacle obstacle;
  const wchar_t* why;  // as the error box says it
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The obstacle on the file at `path` while it lives.
class ObstacleOn {
 public:
  ObstacleOn(Obstacle obstacle, const std::wstring& path)
      : obstacle_(obstacle),
        path_(obstacle == Obstacle::ImmutableFolder ? path.substr(0, path.find_last_of(L'\\')) : path) {}
  ~ObstacleOn() {
    if (!on_) {
      return;
    }
    if (obstacle_ == Obstacle::ReadOnlyAttribute) {
      (void)SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
      return;
    }
    std::string how;
    if (StartUnixProgram(L"Z:\\usr\\bin\\chattr", {"-i", UnixName(path_)}, how)) {
      (void)test::WaitUntil([&] { return Writable(); });
    }
  }
  ObstacleOn(const ObstacleOn&) = delete;
  ObstacleOn& operator=(const ObstacleOn&) = delete;

  // Puts it on; false, saying why, where it cannot be put on here.
  bool Put(std::string& how) {
    if (obstacle_ == Obstacle::ReadOnlyAttribute) {
      on_ = SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY) != FALSE;
      how = "SetFileAttributesW failed";
      return on_;
    }
    const std::string unix = UnixName(path_);
    if (unix.empty()) {
      how = "the file has no Unix name: not under Wine";
      return false;
    }
    if (!StartUnixProgram(L"Z:\\usr\\bin\\chattr", {"+i", unix}, how)) {
      return false;
    }
    on_ = test::WaitUntil([&] { return !Writable(); });
    how = "chattr +i had no effect: it needs root and a file system that keeps the flag";
    return on_;
  }

 private:
  [[nodiscard]] bool Writable() const {
    if (obstacle_ == Obstacle::ImmutableFolder) {
      const std::wstring probe = path_ + L"\\probe.tmp";
      const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        return false;
      }
      (void)CloseHandle(file);
      return true;
    }
    const HANDLE file =
        CreateFileW(path_.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return false;
    }
    (void)CloseHandle(file);
    return true;
  }

  Obstacle obstacle_;
  std::wstring path_;
  bool on_ = false;
};

class SettingsReplaceRefused : public testing::TestWithParam<RefusalCase> {};

// The refusal comes at once: a save that tried again for the second a held file
// gets would take that second longer than a save that goes through.
TEST_P(SettingsReplaceRefused, FileThatMayNotBeReplacedIsSaidSoAtOnceAndStaysAsItWas) {
  const RefusalCase& c = GetParam();
  test::App app;
  const std::wstring path = app.SettingsPath();
  test::WriteFileBytes(path, kStored);
  ASSERT_NE(app.Start(), nullptr);
  EXPECT_EQ(app.Text(IdEdit1), L"stored 存着的");
  // How long a save that goes through takes here, the slower of two.
  std::chrono::steady_clock::duration saved{};
  for (const wchar_t* text : {L"saved once", L"saved twice"}) {
    app.SetText(IdEdit1 + 1, text);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SaveAndClose(app), L"配置文件保存成功.");
    saved = std::max(saved, std::chrono::steady_clock::now() - start);
  }
  const std::string before = test::ReadFileBytes(path);

  ObstacleOn obstacle(c.obstacle, path);
  std::string how;
  if (!obstacle.Put(how)) {
    GTEST_SKIP() << how;
  }
  app.SetText(IdEdit1 + 1, L"never written");
  app.Sync();
  const auto start = std::chrono::steady_clock::now();
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(15s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(test::MessageBoxText(box), std::wstring(L"Unable to write to " + path + L"：" + c.why));
  EXPECT_TRUE(test::MessageBoxShowsIcon(box));
  EXPECT_EQ(test::DrawnMessageBoxProblems(box, std::string("SettingsReplaceRefused-") + c.name), "");
  EXPECT_LT(took, saved + 700ms) << "the refusal took "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                 << " ms, a save that went through at most "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(saved).count()
                                 << " ms: the save tried again";
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  app.Sync();
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box followed the error box";
  EXPECT_TRUE(test::ReadFileBytes(path) == before) << "the file changed";
  EXPECT_FALSE(test::FileExists(path + L".new"));
  EXPECT_EQ(app.Text(IdEdit1 + 1), L"never written");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReplaceRefused,
    testing::Values(RefusalCase{"ReadOnlyFile", Obstacle::ReadOnlyAttribute, L"配置文件是只读的，不能替换。"},
                    RefusalCase{"RenameRefusedForRights", Obstacle::ImmutableFile,
                                L"没有替换配置文件的权限。"},
                    RefusalCase{"FolderWithoutTheRightToCreateFiles", Obstacle::ImmutableFolder,
                                L"没有在这个文件夹中新建文件的权限。请把程序放到可以写入的文件夹中。"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// A save cut off halfway through a rename on FAT leaves only its whole new file.
// Where that cannot be put back (here: a folder in which nothing may be created
// or renamed), the start shows what it holds and says so, and a save fails
// rather than write over the only copy.
TEST(SettingsReplaceRecovery, OnlyCopyLeftInANewFileThatCannotBePutBackIsShownAndNeverWrittenOver) {
  test::App app;
  const std::wstring path = app.SettingsPath();
  const std::wstring newFile = path + L".new";
  ASSERT_NE(app.Start(), nullptr);
  app.SetText(IdEdit1 + 2, L"只在新文件里");
  EXPECT_EQ(SaveAndClose(app), L"配置文件保存成功.");
  app.Proc().Kill();
  ASSERT_NE(MoveFileExW(path.c_str(), newFile.c_str(), 0), FALSE);
  const std::string left = test::ReadFileBytes(newFile);

  ObstacleOn obstacle(Obstacle::ImmutableFolder, path);
  std::string how;
  if (!obstacle.Put(how)) {
    GTEST_SKIP() << how;
  }
  ASSERT_NE(app.Start(), nullptr);
  EXPECT_EQ(app.Text(IdEdit1 + 2), L"只在新文件里");
  EXPECT_EQ(test::WindowText(app.Control(IdStatusBar1)),
            L"上次保存被中断，窗口显示的是 " + newFile + L" 中的内容，它无法改回配置文件的名字。");
  app.SetText(IdEdit1 + 3, L"never written");
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(10s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(
      test::MessageBoxText(box),
      std::wstring(
          L"Unable to write to " + path + L"：上次保存被中断，配置文件只剩下 " + newFile +
          L"，它无法改回原来的名字。没有在这个文件夹中新建文件的权限。请把程序放到可以写入的文件夹中。"));
  EXPECT_EQ(test::DrawnMessageBoxProblems(box, "SettingsReplaceRecovery-OnlyCopy"), "");
  test::CloseMessageBox(box);
  EXPECT_TRUE(test::ReadFileBytes(newFile) == left) << "the only copy changed";
  EXPECT_FALSE(test::FileExists(path));
}

// The error `path` gives when it is opened for reading; ERROR_SUCCESS when it opens.
DWORD OpenError(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  const DWORD error = GetLastError();
  if (file == INVALID_HANDLE_VALUE) {
    return error;
  }
  (void)CloseHandle(file);
  return ERROR_SUCCESS;
}

// A settings file the system cannot open for a reason of its own, here a link to
// itself (under Wine: "the file name cannot be resolved"). The start names the file
// and gives the system's own words as the system ends them, with its "。" on a
// Chinese system and no full stop added, then what to do.
TEST(SettingsUnreadableAtStart, GivesTheSystemsOwnWordsEndingAsTheSystemEndsThem) {
  test::App app;
  const std::wstring path = app.SettingsPath();
  const std::string unixPath = UnixName(path);
  if (unixPath.empty()) {
    GTEST_SKIP() << "not under Wine: no Unix link to itself can be made here";
  }
  std::string how;
  ASSERT_TRUE(StartUnixProgram(L"Z:\\bin\\ln", {"-s", unixPath, unixPath}, how)) << how;
  ASSERT_TRUE(test::WaitUntil([&] { return OpenError(path) != ERROR_FILE_NOT_FOUND; })) << "no link was made";
  const DWORD error = OpenError(path);
  ASSERT_NE(error, static_cast<DWORD>(ERROR_SUCCESS)) << "a link to itself opened";
  const std::wstring system = test::SystemWords(error);
  ASSERT_FALSE(system.empty()) << "the system has no words for error " << error;

  ASSERT_NE(app.Start(), nullptr);
  const HWND box = app.WaitForMessageBox(10s);
  ASSERT_NE(box, nullptr) << "the start said nothing";
  const std::wstring text = test::MessageBoxText(box);
  EXPECT_EQ(text, L"未能读取配置文件 " + path + L"：" + system + L"\n\n请检查这个文件，然后重新启动墨鸢贴。");
  EXPECT_EQ(system.back(), GetACP() == 936 ? L'\x3002' : L'.') << "error " << error;
  EXPECT_EQ(text.find(L"\x3002."), std::wstring::npos);
  EXPECT_EQ(text.back(), L'\x3002');
  EXPECT_EQ(test::WindowText(box), L"墨鸢贴");
  EXPECT_TRUE(test::MessageBoxShowsIcon(box));
  EXPECT_EQ(test::DrawnMessageBoxProblems(box, "SettingsUnreadableAtStart"), "");
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  for (int slot = 1; slot <= 10; ++slot) {
    EXPECT_EQ(app.Text(IdEdit1 + slot - 1), L"") << "slot " << slot;
  }
  ASSERT_TRUE(StartUnixProgram(L"Z:\\bin\\rm", {unixPath}, how)) << how;
  EXPECT_TRUE(test::WaitUntil([&] { return OpenError(path) == ERROR_FILE_NOT_FOUND; })) << "the link stayed";
}

}  // namespace
