// How long a save of ten 2,000-character snippets takes. A program that prints
// figures, not a test.
//
//   SaveBenchmark.exe [--saves N] [--exe PATH]
//   SaveBenchmark.exe --file-only [--saves N]
//
// By default it measures the save as the user sees it: from the click on 保存配置
// in the real program to the confirmation box. --exe measures another build of
// the program (an older one, to compare). Each save alternates between two sets
// of texts, so every save changes all ten keys of a file that already holds them;
// the first save, into no file, is reported on its own.
//
// --file-only measures the file work alone, in this process, without the
// program's window or message box: the save as it is (an update written beside
// the file, read back, put in place) against the twenty keys written straight
// into the file one by one as the profile functions allow, in turns, so that a
// busy machine slows both alike.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Snippet.h"
#include "TestSupport.h"
#include "forms/IniFile.h"
#include "shell/ControlIds.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 10;

std::wstring SnippetText(int slot, int variant) {
  std::wstring text;
  for (int i = 0; i < bench::kSnippetLength; ++i) {
    text.push_back(bench::SnippetChar(slot + variant * kSlots, i));
  }
  return text;
}

void ShowTexts(const test::App& app, int variant) {
  for (int slot = 1; slot <= kSlots; ++slot) {
    app.SetText(IdEdit1 + slot - 1, SnippetText(slot, variant));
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
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (test::MessageBoxText(box) != L"配置文件保存成功.") {
    return -1;
  }
  test::CloseMessageBox(box);
  test::WaitUntil([&] { return test::FindMessageBox(app.Proc().Id()) == nullptr; });
  return ms;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<size_t>(position);
  const size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

void PrintFigures(const wchar_t* what, const std::vector<double>& times) {
  std::wprintf(L"%ls, ms, median:  %.1f (%zu saves)\n", what, Quantile(times, 0.5), times.size());
  std::wprintf(L"%ls, ms, p25-p75: %.1f - %.1f\n", what, Quantile(times, 0.25), Quantile(times, 0.75));
  std::wprintf(L"%ls, ms, min-max: %.1f - %.1f\n", what, Quantile(times, 0), Quantile(times, 1));
}

std::wstring TextKey(int slot) { return L"F" + std::to_wstring(slot); }
std::wstring MarkKey(int slot) { return L"CF" + std::to_wstring(slot); }

// The save as it is now: all twenty keys in one update.
void SaveByUpdate(const forms::TIniFile& file, int variant) {
  forms::TIniFileUpdate update(file);
  for (int slot = 1; slot <= kSlots; ++slot) {
    update.WriteString(L"参数", TextKey(slot), SnippetText(slot, variant));
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    update.WriteBool(L"参数", MarkKey(slot), (slot + variant) % 2 == 0);
  }
  update.Commit();
}

// The save as it was: every key written straight into the UTF-16 file, after a
// look at its first two bytes.
void SaveKeyByKey(const std::wstring& path, int variant) {
  const auto write = [&](const std::wstring& key, const std::wstring& value) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char head[2] = {};
    DWORD read = 0;
    (void)ReadFile(file, head, 2, &read, nullptr);
    CloseHandle(file);
    (void)WritePrivateProfileStringW(L"参数", key.c_str(), forms::ProfileValueToWrite(value).c_str(),
                                     path.c_str());
  };
  for (int slot = 1; slot <= kSlots; ++slot) {
    write(TextKey(slot), SnippetText(slot, variant));
  }
  for (int slot = 1; slot <= kSlots; ++slot) {
    write(MarkKey(slot), (slot + variant) % 2 == 0 ? L"1" : L"0");
  }
}

int MeasureFileWork(int saves) {
  const test::TempDir dir;
  const forms::TIniFile byUpdate(dir.Path() + L"\\update.ini");
  const std::wstring keyByKey = dir.Path() + L"\\keys.ini";
  test::WriteFileBytes(keyByKey, "\xFF\xFE");
  SaveByUpdate(byUpdate, 0);
  SaveKeyByKey(keyByKey, 0);
  std::vector<double> updateTimes;
  std::vector<double> keyTimes;
  for (int i = 0; i < saves; ++i) {
    const int variant = 1 + i % 2;
    auto start = Clock::now();
    SaveByUpdate(byUpdate, variant);
    updateTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    SaveKeyByKey(keyByKey, variant);
    keyTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::wprintf(L"settings file: %lld bytes\n",
               static_cast<long long>(test::ReadFileBytes(byUpdate.FileName()).size()));
  PrintFigures(L"file work, one update written beside, read back, put in place", updateTimes);
  PrintFigures(L"file work, twenty keys written straight into the file", keyTimes);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int saves = 20;
  std::wstring exe = test::BinDir() + L"\\Moyuan.exe";
  bool fileOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--file-only") {
      fileOnly = true;
    } else if (option == L"--saves" && i + 1 < argc) {
      saves = std::max(1, _wtoi(argv[++i]));
    } else if (option == L"--exe" && i + 1 < argc) {
      exe = argv[++i];
    }
  }
  if (fileOnly) {
    return MeasureFileWork(saves);
  }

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
  std::wprintf(L"program: %ls\n", exe.c_str());
  std::wprintf(L"settings file: %lld bytes\n",
               static_cast<long long>(test::ReadFileBytes(app.SettingsPath()).size()));
  std::wprintf(L"first save (no file yet), ms: %.1f\n", first);
  PrintFigures(L"click to confirmation, save over the stored file", times);
  return 0;
}
