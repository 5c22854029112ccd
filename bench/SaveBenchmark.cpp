// How long a save takes as the user sees it: from the click on 保存配置 to the
// confirmation box, with ten 2,000-character snippets in the window. A program
// that prints figures, not a test.
//
//   SaveBenchmark.exe [--saves N] [--exe PATH]
//
// --exe measures another build of the program (an older one, to compare). Each
// save alternates between two sets of texts, so every save changes all ten keys
// of a file that already holds them; the first save, into no file, is reported
// on its own.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Snippet.h"
#include "TestSupport.h"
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int saves = 20;
  std::wstring exe = test::BinDir() + L"\\Moyuan.exe";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--saves") {
      saves = std::max(1, _wtoi(argv[i + 1]));
    } else if (option == L"--exe") {
      exe = argv[i + 1];
    }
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
  std::wprintf(L"first save (no file yet), ms:          %.1f\n", first);
  std::wprintf(L"save over the stored file, ms, median:  %.1f (%d saves)\n", Quantile(times, 0.5), saves);
  std::wprintf(L"save over the stored file, ms, p25-p75: %.1f - %.1f\n", Quantile(times, 0.25),
               Quantile(times, 0.75));
  std::wprintf(L"save over the stored file, ms, min-max: %.1f - %.1f\n", Quantile(times, 0),
               Quantile(times, 1));
  return 0;
}
