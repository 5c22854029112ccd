// What a save and a start cost as the snippets grow. A program that prints
// figures, not a test.
//
//   SaveBenchmark.exe [--sizes N,N,...] [--saves N] [--starts N]
//   SaveBenchmark.exe --click [--saves N] [--exe PATH]
//
// For each size (characters per snippet; default 2000,20000,200000,1000000) it
// measures, with ten snippets of that size:
// - the file work of a save, in this process: the settings file's update as the
//   program makes it (the old file read, the new text written beside it, flushed,
//   read back, put in place) in turns with the floor of a safe save: the same
//   bytes written into a new file, flushed and renamed over the old one. Each save
//   alternates between two sets of texts, so every save changes all ten texts of
//   a file that already holds them.
// - the start: Moyuan.exe and the floor program (Floor.exe: the same window in
//   plain Win32, reading the same settings file through the profile functions)
//   started in turns, from CreateProcessW to the window visible with its ten boxes
//   filled.
// It prints the medians, quartiles and extremes and the ratio to the floor per
// size. --click measures the save as the user sees it instead: from the click on
// 保存配置 in the real program to the confirmation box, with ten 2,000-character
// snippets; --exe measures another build of the program.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Snippet.h"
#include "TestSupport.h"
#include "profile/IniFile.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 10;
constexpr wchar_t kSection[] = L"参数";
constexpr wchar_t kCaption[] = L"墨鸢贴";
constexpr double kSaveTarget = 3.0;
constexpr double kStartTarget = 1.05;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::wstring SnippetText(int slot, int variant, size_t length) {
  std::wstring text(length, L'\0');
  for (size_t i = 0; i < length; ++i) {
    text[i] = bench::SnippetChar(slot + variant * kSlots, static_cast<int>(i % 100000));
  }
  return text;
}

struct Figures {
  double min = 0, p25 = 0, median = 0, p75 = 0, max = 0;
};

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<size_t>(position);
  const size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

Figures FiguresOf(const std::vector<double>& values) {
  return {Quantile(values, 0), Quantile(values, 0.25), Quantile(values, 0.5), Quantile(values, 0.75),
          Quantile(values, 1)};
}

std::wstring TextKey(int slot) { return L"F" + std::to_wstring(slot); }
std::wstring MarkKey(int slot) { return L"CF" + std::to_wstring(slot); }

// The ten texts of one state, made before the clock starts.
using Texts = std::vector<std::wstring>;

Texts TextsOf(int variant, size_t length) {
  Texts texts;
  for (int slot = 1; slot <= kSlots; ++slot) {
    texts.push_back(SnippetText(slot, variant, length));
  }
  return texts;
}

// The save as the program makes it: all twenty keys in one update. The texts are
// handed over, as the program hands over the texts it reads from the window.
void SaveByUpdate(const profile::TIniFile& file, Texts texts, int variant) {
  profile::TIniFileUpdate update(file);
  for (int slot = 1; slot <= kSlots; ++slot) {
    update.WriteString(kSection, TextKey(slot), std::move(texts[static_cast<size_t>(slot - 1)]));
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    update.WriteBool(kSection, MarkKey(slot), (slot + variant) % 2 == 0);
  }
  update.Commit();
}

// The floor of a safe save: the bytes into a new file, flushed, renamed over the old.
void SaveFloor(const std::wstring& path, const std::string& bytes) {
  const std::wstring newPath = path + L".new";
  const HANDLE file =
      CreateFileW(newPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  (void)WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  (void)FlushFileBuffers(file);
  (void)CloseHandle(file);
  (void)MoveFileExW(newPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

struct Row {
  std::string figure;
  Figures ours;
  Figures floor;
  double target;
};

std::vector<Row> MeasureFileWork(size_t length, int saves) {
  const test::TempDir dir;
  const profile::TIniFile byUpdate(dir.Path() + L"\\update.ini");
  const std::wstring floorPath = dir.Path() + L"\\floor.ini";
  // Two states, and the bytes a save of each leaves in the file.
  const Texts texts[2] = {TextsOf(1, length), TextsOf(2, length)};
  std::string bytes[2];
  for (int variant = 0; variant < 2; ++variant) {
    SaveByUpdate(byUpdate, texts[variant], variant);
    bytes[variant] = test::ReadFileBytes(byUpdate.FileName());
    SaveFloor(floorPath, bytes[variant]);
  }
  std::vector<double> ours;
  std::vector<double> floor;
  for (int i = 0; i < saves; ++i) {
    const int variant = i % 2;
    // Each turn begins with the other one, so neither always comes first.
    const auto update = [&] {
      Texts shown = texts[variant];  // the window's texts, read before the click
      const auto start = Clock::now();
      SaveByUpdate(byUpdate, std::move(shown), variant);
      ours.push_back(MsSince(start));
    };
    const auto plain = [&] {
      const auto start = Clock::now();
      SaveFloor(floorPath, bytes[variant]);
      floor.push_back(MsSince(start));
    };
    if (i % 4 < 2) {
      update();
      plain();
    } else {
      plain();
      update();
    }
  }
  if (test::ReadFileBytes(byUpdate.FileName()) != test::ReadFileBytes(floorPath)) {
    std::fwprintf(stderr, L"the update and the floor left different files\n");
  }
  return {{"save, file work, ms", FiguresOf(ours), FiguresOf(floor), kSaveTarget}};
}

// The settings file of a start: ten texts of `length` characters, odd slots checked.
void WriteSettings(const std::wstring& path, size_t length) {
  std::wstring text = L"\xFEFF[参数]\r\n";
  for (int slot = 1; slot <= kSlots; ++slot) {
    text += TextKey(slot) + L"=" + SnippetText(slot, 0, length) + L"\r\n";
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    text += MarkKey(slot) + (slot % 2 == 1 ? L"=1\r\n" : L"=0\r\n");
  }
  std::string bytes(text.size() * sizeof(wchar_t), '\0');
  std::memcpy(bytes.data(), text.data(), bytes.size());
  test::WriteFileBytes(path, bytes);
}

size_t TextLength(HWND window) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length) == 0) {
    return 0;
  }
  return static_cast<size_t>(length);
}

struct StartTimes {
  double visible = -1;  // ms from CreateProcessW to the window visible,
  double filled = -1;   // and to its ten boxes holding `length` characters each
};

// The times of one start; negative when that did not come in time.
StartTimes TimedStart(const std::wstring& exe, size_t length) {
  const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const auto start = Clock::now();
  if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                     &startup, &info) == FALSE) {
    return {};
  }
  const auto poll = [&](const std::function<bool()>& condition) {
    while (!condition()) {
      if (Clock::now() - start > 120s) {
        return false;
      }
      Sleep(1);
    }
    return true;
  };
  HWND window = nullptr;
  const auto visible = [&] {
    for (const HWND hwnd : test::TopLevelWindows(info.dwProcessId)) {
      wchar_t caption[16] = {};
      if (IsWindowVisible(hwnd) != FALSE && GetWindowTextW(hwnd, caption, 16) > 0 &&
          std::wcscmp(caption, kCaption) == 0) {
        window = hwnd;
        return true;
      }
    }
    return false;
  };
  const auto filled = [&] {
    const HWND group = GetDlgItem(window, IdGroupBox1);
    for (int slot = 1; slot <= kSlots; ++slot) {
      if (TextLength(GetDlgItem(group, IdEdit1 + slot - 1)) != length) {
        return false;
      }
    }
    return true;
  };
  StartTimes times;
  if (poll(visible)) {
    times.visible = MsSince(start);
    if (poll(filled)) {
      times.filled = MsSince(start);
    }
  }
  (void)TerminateProcess(info.hProcess, 0);
  (void)WaitForSingleObject(info.hProcess, 10000);
  (void)CloseHandle(info.hProcess);
  (void)CloseHandle(info.hThread);
  return times;
}

std::vector<Row> MeasureStarts(size_t length, int starts) {
  const test::TempDir ourDir;
  const test::TempDir floorDir;
  const std::wstring ours = ourDir.Path() + L"\\Moyuan.exe";
  const std::wstring floor = floorDir.Path() + L"\\Floor.exe";
  if (CopyFileW((test::BinDir() + L"\\Moyuan.exe").c_str(), ours.c_str(), FALSE) == FALSE ||
      CopyFileW((test::BinDir() + L"\\Floor.exe").c_str(), floor.c_str(), FALSE) == FALSE) {
    std::fwprintf(stderr, L"cannot copy the programs\n");
    return {};
  }
  WriteSettings(ourDir.Path() + L"\\Moyuan.ini", length);
  WriteSettings(floorDir.Path() + L"\\Floor.ini", length);
  // One start each first, not counted: it brings the files into the cache.
  (void)TimedStart(ours, length);
  (void)TimedStart(floor, length);
  std::vector<double> ourVisible;
  std::vector<double> ourFilled;
  std::vector<double> floorVisible;
  std::vector<double> floorFilled;
  int failed = 0;
  for (int i = 0; i < starts; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (turn == 0) == (i % 2 == 0);
      const StartTimes times = TimedStart(oursNow ? ours : floor, length);
      if (times.filled < 0) {
        // Said, and left out of the figures; a second one ends the measurement.
        std::fwprintf(stderr, L"%ls did not come up filled (start %d, visible after %.0f ms, error %lu)\n",
                      oursNow ? L"Moyuan.exe" : L"the floor", i + 1, times.visible, GetLastError());
        if (++failed > 1) {
          return {};
        }
        continue;
      }
      (oursNow ? ourVisible : floorVisible).push_back(times.visible);
      (oursNow ? ourFilled : floorFilled).push_back(times.filled);
    }
  }
  // The window becomes visible only after its boxes were filled in both programs;
  // the rest is the first paint and the time until the boxes answer.
  return {{"start to the window visible, ms", FiguresOf(ourVisible), FiguresOf(floorVisible), 0},
          {"start to the filled window, ms", FiguresOf(ourFilled), FiguresOf(floorFilled), kStartTarget}};
}

void PrintRows(size_t length, const std::vector<Row>& rows, size_t fileBytes) {
  for (const Row& row : rows) {
    const double ratio = row.ours.median / row.floor.median;
    char target[16] = "";
    if (row.target > 0) {
      std::snprintf(target, sizeof(target), "<= %.2fx", row.target);
    }
    const char* met = row.target <= 0 ? "" : (ratio <= row.target ? "yes" : "no");
    std::printf(
        "| %zu | %.1f MB | %s | %.1f (%.1f-%.1f, %.1f-%.1f) | %.1f (%.1f-%.1f, %.1f-%.1f) | %.2f | %s | %s "
        "|\n",
        length, static_cast<double>(fileBytes) / 1e6, row.figure.c_str(), row.ours.median, row.ours.p25,
        row.ours.p75, row.ours.min, row.ours.max, row.floor.median, row.floor.p25, row.floor.p75,
        row.floor.min, row.floor.max, ratio, target, met);
    std::fflush(stdout);
  }
}

// ---------------------------------------------------------------- --click

void ShowTexts(const test::App& app, int variant) {
  for (int slot = 1; slot <= kSlots; ++slot) {
    app.SetText(IdEdit1 + slot - 1, SnippetText(slot, variant, bench::kSnippetLength));
    app.SetChecked(IdCheckBox1 + slot - 1, (slot + variant) % 2 == 0);
  }
  app.Sync();
}

// Milliseconds from the click to the confirmation box; negative when none came.
double TimedSave(test::App& app) {
  const HWND button = app.Control(Id保存配置);
  const auto start = Clock::now();
  SendNotifyMessageW(button, BM_CLICK, 0, 0);
  HWND box = nullptr;
  // A tight poll: the figure is the point here.
  while ((box = test::FindMessageBox(app.Proc().Id())) == nullptr) {
    if (Clock::now() - start > 60s) {
      return -1;
    }
    std::this_thread::yield();
  }
  const double ms = MsSince(start);
  if (test::MessageBoxText(box) != L"配置文件保存成功.") {
    return -1;
  }
  test::CloseMessageBox(box);
  test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; });
  return ms;
}

int MeasureClicks(const std::wstring& exe, int saves) {
  test::App app;
  if (CopyFileW(exe.c_str(), app.ExePath().c_str(), FALSE) == FALSE) {
    std::fwprintf(stderr, L"cannot copy %ls\n", exe.c_str());
    return 1;
  }
  if (app.Start() == nullptr) {
    std::fwprintf(stderr, L"the program did not start\n");
    return 1;
  }
  ShowTexts(app, 0);
  const double first = TimedSave(app);
  std::vector<double> times;
  for (int i = 0; i < saves; ++i) {
    ShowTexts(app, 1 + i % 2);
    const double ms = TimedSave(app);
    if (ms < 0) {
      std::fwprintf(stderr, L"save %d did not confirm\n", i + 1);
      return 1;
    }
    times.push_back(ms);
  }
  const Figures f = FiguresOf(times);
  std::wprintf(L"program: %ls\n", exe.c_str());
  std::wprintf(L"settings file: %lld bytes\n",
               static_cast<long long>(test::ReadFileBytes(app.SettingsPath()).size()));
  std::wprintf(L"first save (no file yet), ms: %.1f\n", first);
  std::wprintf(L"click to confirmation, ms, median %.1f, p25-p75 %.1f-%.1f, min-max %.1f-%.1f (%zu saves)\n",
               f.median, f.p25, f.p75, f.min, f.max, times.size());
  return 0;
}

std::vector<size_t> SizesOf(const std::wstring& list) {
  std::vector<size_t> sizes;
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t comma = std::min(list.find(L',', pos), list.size());
    const long long size = _wtoi64(list.substr(pos, comma - pos).c_str());
    if (size > 0) {
      sizes.push_back(static_cast<size_t>(size));
    }
    pos = comma + 1;
  }
  return sizes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int saves = 20;
  int starts = 5;
  std::vector<size_t> sizes = {2000, 20000, 200000, 1000000};
  std::wstring exe = test::BinDir() + L"\\Moyuan.exe";
  bool click = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--click") {
      click = true;
    } else if (option == L"--saves" && i + 1 < argc) {
      saves = std::max(1, _wtoi(argv[++i]));
    } else if (option == L"--starts" && i + 1 < argc) {
      starts = std::max(1, _wtoi(argv[++i]));
    } else if (option == L"--sizes" && i + 1 < argc) {
      sizes = SizesOf(argv[++i]);
    } else if (option == L"--exe" && i + 1 < argc) {
      exe = argv[++i];
    }
  }
  if (click) {
    return MeasureClicks(exe, saves);
  }
  const auto began = Clock::now();
  std::printf("%d saves and %d starts per program and size, in turns with the floor\n\n", saves, starts);
  std::printf(
      "| characters per snippet | file | figure | Moyuan, median (p25-p75, min-max) | floor, median "
      "(p25-p75, min-max) | ratio | target | met |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const size_t length : sizes) {
    // The byte order mark, the header, ten texts and ten marks, each with its line break.
    const size_t fileBytes = sizeof(wchar_t) * (1 + 6 + (10 * length + 9 * 5 + 6) + (9 * 7 + 8));
    PrintRows(length, MeasureFileWork(length, saves), fileBytes);
    PrintRows(length, MeasureStarts(length, starts), fileBytes);
  }
  std::printf("\n%.0f s in all\n", MsSince(began) / 1000);
  return 0;
}
