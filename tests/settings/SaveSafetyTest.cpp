// A save that fails or is cut off never costs the user what was stored before:
// the settings file holds either the old state or the new one, whole, and the
// program confirms a save only when the file holds the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "forms/Exception.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSlots = 10;

int EditOf(int slot) { return IdEdit1 + slot - 1; }
int BoxOf(int slot) { return IdCheckBox1 + slot - 1; }

// What the ten rows show: texts and marks.
struct State {
  std::array<std::wstring, kSlots> texts;
  std::array<bool, kSlots> marks{};

  bool operator==(const State&) const = default;
};

// Ten texts of `length` characters each, different in every slot and every state.
State LongState(wchar_t tag, size_t length) {
  State state;
  const std::wstring pattern = L"墨鸢贴 snippet 0123456789 中文片段，";
  for (int slot = 1; slot <= kSlots; ++slot) {
    std::wstring text = std::wstring(1, tag) + std::to_wstring(slot) + L" ";
    while (text.size() < length) {
      text += pattern;
    }
    text.resize(length);
    state.texts[static_cast<size_t>(slot - 1)] = text;
    state.marks[static_cast<size_t>(slot - 1)] = (slot + tag) % 2 == 0;
  }
  return state;
}

void Show(const test::App& app, const State& state) {
  for (int slot = 1; slot <= kSlots; ++slot) {
    app.SetText(EditOf(slot), state.texts[static_cast<size_t>(slot - 1)]);
    app.SetChecked(BoxOf(slot), state.marks[static_cast<size_t>(slot - 1)]);
  }
}

State Shown(const test::App& app) {
  State state;
  for (int slot = 1; slot <= kSlots; ++slot) {
    state.texts[static_cast<size_t>(slot - 1)] = app.Text(EditOf(slot));
    state.marks[static_cast<size_t>(slot - 1)] = app.Checked(BoxOf(slot));
  }
  return state;
}

// Presses the save button and closes the confirmation, which must come.
void SaveAndConfirm(const test::App& app, test::Process& process) {
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(30s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  ASSERT_EQ(test::MessageBoxText(box), L"配置文件保存成功.");
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(process.Id()) == nullptr; }));
}

// The names of the files in a folder.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir))) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// A save ended at any moment by killing the process.

// Every save is killed at another moment, spread over the time a whole save
// takes; after each kill the program starts again and must load either the old
// state or the new one, whole. Kills must land inside the save, while its new
// file exists: where too few of the first ones did, the next ones are spread over
// the stretch between the latest kill that came too early and the earliest that
// came too late, widened by a step on either side (the two may cross, as a busy
// machine moves the save about from one kill to the next), each at another
// place of it.
TEST(SettingsSaveKilled, FileHoldsTheOldOrTheNewStateWholeWhereverTheSaveIsCut) {
  constexpr int kKills = 16;
  constexpr int kMostKills = 96;
  constexpr int kLandedInside = 2;
  const std::array<State, 2> states = {LongState(L'A', 6000), LongState(L'B', 6000)};
  test::App app;
  ASSERT_NE(app.Start(), nullptr);

  // The first save stores state A and tells how long a whole save takes.
  Show(app, states[0]);
  app.Sync();
  const auto started = std::chrono::steady_clock::now();
  SaveAndConfirm(app, app.Proc());
  const auto saveTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "a whole save took " << saveTime.count() / 1000 << " ms\n";
  const std::uintmax_t wholeFileSize = std::filesystem::file_size(std::filesystem::path(app.SettingsPath()));

  const std::wstring exeName = std::filesystem::path(app.ExePath()).filename().wstring();
  const std::wstring iniName = std::filesystem::path(app.SettingsPath()).filename().wstring();
  size_t held = 0;                // the state the file holds
  std::array<int, 3> outcomes{};  // kills before the save's new file, while it existed, after the save
  auto tooEarly = std::chrono::microseconds(0);
  auto tooLate = saveTime * 2;
  for (int kill = 0; kill < kMostKills && (kill < kKills || outcomes[1] < kLandedInside); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const size_t next = 1 - held;
    Show(app, states[next]);
    app.Sync();
    // The moment of the kill is what this test varies, so here a fixed wait is
    // the point: from just before the click is handled to just after the save.
    auto delay = saveTime * (kill + 1) / kKills;
    if (kill >= kKills) {
      // The golden ratio's multiples, each taken modulo 1, fall evenly over the
      // stretch however many are taken.
      const auto step = saveTime / kKills;
      const auto from = std::min(tooEarly, tooLate) - step;
      const auto span = std::max(tooEarly, tooLate) + step - from;
      const double place = std::fmod((kill - kKills + 1) * 0.6180339887498949, 1.0);
      const auto into = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::duration<double, std::micro>(span) * place);
      delay = std::max(std::chrono::microseconds(0), from + into);
    }
    app.Click(Id保存配置);
    std::this_thread::sleep_for(delay);
    app.Proc().Kill();

    // Whatever the moment, the file is one of the two, whole; no other file grows.
    bool newFileLeft = false;
    const std::vector<std::wstring> files = FilesIn(app.Dir());
    for (const std::wstring& name : files) {
      EXPECT_TRUE(name == exeName || name == iniName || name == iniName + L".new")
          << "stray file " << testing::PrintToString(name);
      if (name == iniName + L".new") {
        newFileLeft = true;
        // Its byte order mark comes last: before that, the next start can tell it
        // is not whole.
        const std::string left = test::ReadFileBytes(app.Dir() + L"\\" + name);
        EXPECT_TRUE(left.size() < 2 || left.starts_with(std::string(2, '\0')) ||
                    (left.starts_with("\xFF\xFE") && left.size() == wholeFileSize))
            << "a new file of " << left.size() << " bytes that begins neither with a NUL nor whole";
        // Left by the cut save; the next save starts it afresh.
        EXPECT_LE(std::filesystem::file_size(std::filesystem::path(app.Dir() + L"\\" + name)),
                  wholeFileSize + 4096);
      }
    }
    ASSERT_NE(app.Start(), nullptr) << "the program did not start after the kill";
    const State loaded = Shown(app);
    const bool old = loaded == states[held];
    if (!old && loaded != states[next]) {
      FAIL() << "the file holds neither the old state nor the new one";
    }
    if (newFileLeft) {
      ++outcomes[1];
    } else if (old) {
      ++outcomes[0];
      tooEarly = std::max(tooEarly, delay);
    } else {
      ++outcomes[2];
      tooLate = std::min(tooLate, delay);
    }
    if (!old) {
      held = next;
    }
    // A leftover from before does not count for the next kill.
    std::filesystem::remove(std::filesystem::path(app.Dir() + L"\\" + iniName + L".new"));
  }
  std::cout << "kills before the save's new file: " << outcomes[0] << ", while it existed: " << outcomes[1]
            << ", after the save: " << outcomes[2] << "\n";
  EXPECT_GE(outcomes[1], kLandedInside) << "too few kills landed inside the save";

  // A save that runs to its end removes whatever a cut one left behind.
  test::WriteFileBytes(app.Dir() + L"\\" + iniName + L".new", "left by a cut save");
  Show(app, states[1 - held]);
  SaveAndConfirm(app, app.Proc());
  EXPECT_EQ(FilesIn(app.Dir()), Sorted({exeName, iniName}));
}

// ---------------------------------------------------------------------------
// A save on a full disk. The launcher mounts a small tmpfs in the test's own folder
// before each of these tests (tests/settings/small-disk.sh as its companion, as
// root) and unmounts it after it; without root it leaves a note saying why.

// The small file system as this program sees it.
std::wstring SmallDisk() { return test::TestDir() + L"\\small-disk"; }

// Fills the small disk with one file until a write fails, then gives back
// `room` bytes of it.
void FillDisk(const std::wstring& filler, std::uintmax_t room) {
  const HANDLE file =
      CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::unique_ptr<void, decltype(&CloseHandle)> closer(file, CloseHandle);
  const std::string chunk(64 * 1024, 'f');
  for (DWORD size = 64 * 1024; size >= 512; size /= 2) {
    DWORD written = 0;
    while (WriteFile(file, chunk.data(), size, &written, nullptr) != FALSE && written == size) {
    }
  }
  if (room == 0) {
    return;
  }
  LARGE_INTEGER end{};
  ASSERT_NE(GetFileSizeEx(file, &end), FALSE);
  end.QuadPart -= static_cast<LONGLONG>(room);
  ASSERT_GT(end.QuadPart, 0);
  ASSERT_NE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN), FALSE);
  ASSERT_NE(SetEndOfFile(file), FALSE);
}

struct FullDiskCase {
  const char* name;
  bool fileBefore;           // a settings file is stored before the save
  bool roomForCopy;          // the disk has room for a copy of the stored file
  std::uintmax_t extraRoom;  // and this many bytes more
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class SettingsSaveFullDisk : public testing::TestWithParam<FullDiskCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::TestDir().empty()) << "run through ctest, whose launcher mounts the small disk";
    const std::wstring note = SmallDisk() + L"\\not-mounted.txt";
    if (test::FileExists(note)) {
      GTEST_SKIP() << test::ReadFileBytes(note);
    }
    ULARGE_INTEGER total{};
    ASSERT_NE(GetDiskFreeSpaceExW((SmallDisk() + L"\\").c_str(), nullptr, &total, nullptr), FALSE);
    ASSERT_LE(total.QuadPart, 8u << 20) << "the small file system is not mounted";
    const std::string name = GetParam().name;
    dir_ = SmallDisk() + L"\\" + std::wstring(name.begin(), name.end());
    std::filesystem::remove_all(std::filesystem::path(dir_));
    std::filesystem::create_directory(std::filesystem::path(dir_));
  }
  void TearDown() override {
    app_.reset();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(dir_), ignored);
    }
  }

  std::wstring dir_;
  std::unique_ptr<test::App> app_;
};

TEST_P(SettingsSaveFullDisk, FailedSaveKeepsTheOldFileAndTheNextSaveStoresEverything) {
  const FullDiskCase& c = GetParam();
  // The program, long stored snippets and the filler share the small disk.
  app_ = std::make_unique<test::App>(dir_);
  test::App& app = *app_;
  const State stored = LongState(L'S', 2000);
  const State typed = LongState(L'T', 4000);
  if (c.fileBefore) {
    ASSERT_NE(app.Start(), nullptr);
    Show(app, stored);
    SaveAndConfirm(app, app.Proc());
    app.Click(IdButton3);
    ASSERT_EQ(app.Proc().WaitForExit(), 0u);
  }
  const bool hadFile = test::FileExists(app.SettingsPath());
  ASSERT_EQ(hadFile, c.fileBefore);
  const std::string before = hadFile ? test::ReadFileBytes(app.SettingsPath()) : std::string();
  ASSERT_NE(app.Start(), nullptr);
  if (c.fileBefore) {
    ASSERT_EQ(Shown(app), stored);
  }

  const std::wstring filler = SmallDisk() + L"\\filler.bin";
  FillDisk(filler, (c.roomForCopy ? before.size() : 0) + c.extraRoom);
  Show(app, typed);
  app.Click(Id保存配置);
  const HWND box = app.WaitForMessageBox(30s);
  ASSERT_NE(box, nullptr) << "no box after the save";
  EXPECT_EQ(test::MessageBoxText(box),
            std::wstring(L"Unable to write to " + app.SettingsPath() + L"：磁盘已满。"));
  EXPECT_TRUE(test::MessageBoxShowsIcon(box));
  test::CloseMessageBox(box);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; }));
  app.Sync();
  EXPECT_EQ(test::FindMessageBox(app.Proc().Id()), nullptr) << "a box followed the error box";
  EXPECT_TRUE(app.Proc().Running());
  EXPECT_EQ(Shown(app), typed) << "the failed save changed the window";

  // The old file is as it was, byte for byte, and nothing was left beside it.
  if (hadFile) {
    EXPECT_TRUE(test::ReadFileBytes(app.SettingsPath()) == before) << "the stored file changed";
    EXPECT_EQ(FilesIn(dir_), Sorted({L"Moyuan.exe", L"Moyuan.ini"}));
  } else {
    EXPECT_EQ(FilesIn(dir_), Sorted({L"Moyuan.exe"}));
  }

  // With room again, the next save stores everything and a start loads it.
  ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(filler)));
  SaveAndConfirm(app, app.Proc());
  EXPECT_EQ(FilesIn(dir_), Sorted({L"Moyuan.exe", L"Moyuan.ini"}));
  app.Click(IdButton3);
  ASSERT_EQ(app.Proc().WaitForExit(), 0u);
  ASSERT_NE(app.Start(), nullptr);
  EXPECT_EQ(Shown(app), typed) << "the start after the save did not load what was saved";
}

// No room even for the copy of the stored file; room for the copy but not for the
// longer texts (where the profile functions cut the file and report success); a
// first save with room for a few lines only.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsSaveFullDisk,
                         testing::Values(FullDiskCase{"NoRoomForACopy", true, false, 0},
                                         FullDiskCase{"RoomForTheCopyOnly", true, true, 8192},
                                         FullDiskCase{"FirstSave", false, true, 8192}),
                         [](const testing::TestParamInfo<FullDiskCase>& param) {
                           return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------
// A save cut at each step of the replace, on any file system. The steps: the new
// file is written with a NUL in the place of its byte order mark, flushed and
// checked; the mark is written and flushed; the new file is renamed over the old
// one. On FAT and exFAT that rename is no single step: the old entry goes before
// the new one comes, and a power cut between the two leaves only the new file.
// Each row leaves the files as a cut at that step does (the new file made by a
// real save), starts the program and saves once more.
enum class Shows : std::uint8_t { Old, New, Nothing };

struct CutCase {
  const char* name;
  bool settingsFileLeft;
  size_t newFileBytes;  // of the whole new file's; 0: all of them
  bool marked;          // its byte order mark written
  Shows shows;
  bool recovered;  // the status bar says the file was recovered
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class SettingsSaveCut : public testing::TestWithParam<CutCase> {};

TEST_P(SettingsSaveCut, NextStartFindsTheOldOrTheNewFileAndSaysWhenItRecoveredIt) {
  const CutCase& c = GetParam();
  const State oldState = LongState(L'A', 300);
  const State newState = LongState(L'B', 300);
  test::App app;
  const std::wstring path = app.SettingsPath();
  const std::wstring newFile = path + L".new";
  ASSERT_NE(app.Start(), nullptr);
  Show(app, newState);
  SaveAndConfirm(app, app.Proc());
  const std::string newBytes = test::ReadFileBytes(path);
  Show(app, oldState);
  SaveAndConfirm(app, app.Proc());
  const std::string oldBytes = test::ReadFileBytes(path);
  app.Proc().Kill();

  std::string left = newBytes.substr(0, c.newFileBytes == 0 ? newBytes.size() : c.newFileBytes);
  if (!c.marked) {
    left[0] = '\0';
    left[1] = '\0';
  }
  test::WriteFileBytes(newFile, left);
  if (!c.settingsFileLeft) {
    ASSERT_NE(DeleteFileW(path.c_str()), FALSE);
  }
  ASSERT_NE(app.Start(), nullptr);
  const State shown = Shown(app);
  switch (c.shows) {
    case Shows::Old:
      EXPECT_TRUE(shown == oldState) << "the start does not show the old file";
      EXPECT_TRUE(test::ReadFileBytes(path) == oldBytes) << "the old file changed";
      break;
    case Shows::New:
      EXPECT_TRUE(shown == newState) << "the start does not show the new file";
      EXPECT_TRUE(test::ReadFileBytes(path) == newBytes) << "the new file is not in the file's place";
      break;
    case Shows::Nothing:
      EXPECT_TRUE(shown == State{}) << "the start shows what a save cut short wrote";
      break;
  }
  const std::wstring status = test::WindowText(app.Control(IdStatusBar1));
  if (c.recovered) {
    EXPECT_EQ(status, L"上次保存被中断，配置文件已从 " + newFile + L" 恢复。");
    EXPECT_FALSE(test::FileExists(newFile));
  } else {
    EXPECT_EQ(status.find(L"中断"), std::wstring::npos) << testing::PrintToString(status);
    EXPECT_EQ(test::FileExists(path), c.settingsFileLeft);
  }

  // The next save goes through, and no new file is left.
  const State saved = LongState(L'C', 300);
  Show(app, saved);
  SaveAndConfirm(app, app.Proc());
  EXPECT_FALSE(test::FileExists(newFile));
  app.Proc().Kill();
  ASSERT_NE(app.Start(), nullptr);
  EXPECT_TRUE(Shown(app) == saved) << "the save after the cut one did not store its state";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SettingsSaveCut,
    testing::Values(CutCase{"WhileWritingTheNewFile", true, 1000, false, Shows::Old, false},
                    CutCase{"BeforeTheNewFileIsMarkedWhole", true, 0, false, Shows::Old, false},
                    CutCase{"BeforeTheRename", true, 0, true, Shows::Old, false},
                    CutCase{"HalfwayThroughARenameOnFat", false, 0, true, Shows::New, true},
                    CutCase{"FirstSaveWhileWritingTheNewFile", false, 1000, false, Shows::Nothing, false},
                    CutCase{"FirstSaveBeforeTheNewFileIsMarkedWhole", false, 0, false, Shows::Nothing,
                            false}),
    [](const testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

}  // namespace
