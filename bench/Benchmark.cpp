// Measures Moyuan.exe against its references: cold start and memory against the
// floor (Floor.exe: the same window in plain Win32, filled from the same settings
// file), paste latency against the bare window with a hook (Baseline.exe --hook: a
// window without controls that pastes the same text, with a low-level keyboard
// hook on a thread of its own, as the key hold has) and against the bare window
// without one (Baseline.exe), its memory against the bare window; also the
// executables' sizes and DLL imports, the figures of keys in quick succession, and
// single presses into targets whose read is not made at once by the window in
// front's own process. The programs are measured in turns, so that a busy machine
// slows all alike and the ratios stay fair. Prints one table (Markdown), then a
// last line a script can read:
//
//   ratios: start=R memory=R paste=R
//
// (Moyuan.exe's median cold start and private bytes after start to the floor's,
// its median paste latency to the hooked bare window's; R with two decimals).
//
//   Benchmark.exe [--i686 DIR] [--starts N] [--pastes N] [--sequences N] [--forms N]
//                 [--presses N]
//
// DIR is the bin folder of the 32-bit build, for the sizes and imports of its
// executables; the 64-bit ones are taken from this program's own folder.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Keyboard.h"
#include "Snippet.h"
#include "TargetReport.h"
#include "TestSupport.h"
#include "shell/ControlIds.h"

namespace {

constexpr wchar_t kMoyuanCaption[] = L"墨鸢贴";
constexpr wchar_t kBaselineCaption[] = L"Baseline";
// The targets: Moyuan.exe's start and private bytes to the floor's, its paste
// latency to the bare window's.
constexpr double kStartTarget = 1.03;
constexpr double kMemoryTarget = 1.03;
constexpr double kPasteTarget = 1.02;
constexpr double kStartTimeoutMs = 15000;
constexpr double kPasteTimeoutMs = 5000;
constexpr UINT kSendTimeoutMs = 5000;

// ---------------------------------------------------------------- small helpers

double NowMs() {
  static const double ticksPerMs = [] {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / ticksPerMs;
}

// Polls every millisecond: fine enough for figures of tens of milliseconds, and
// leaves the two shared cores to the programs being measured.
bool PollUntil(const std::function<bool()>& condition, double timeoutMs) {
  const double deadline = NowMs() + timeoutMs;
  for (;;) {
    if (condition()) {
      return true;
    }
    if (NowMs() >= deadline) {
      return false;
    }
    Sleep(1);
  }
}

void Progress(const char* format, auto... args) {
  std::fprintf(stderr, format, args...);
  std::fflush(stderr);
}

std::string Narrow(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(std::max(length, 1)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

// Answers once the thread that owns `window` has handled everything sent before.
bool Ping(HWND window) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &ignored) != 0;
}

size_t TextLength(HWND window) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &length) == 0) {
    return 0;
  }
  return static_cast<size_t>(length);
}

std::wstring SnippetText(int slot) {
  std::wstring text(bench::kSnippetLength, L'\0');
  for (int i = 0; i < bench::kSnippetLength; ++i) {
    text[static_cast<size_t>(i)] = bench::SnippetChar(slot, i);
  }
  return text;
}

// The slots the sequence figure presses in turn: slot 3 and the two after it.
constexpr int kSequenceSlots[] = {bench::kPastedSlot, bench::kPastedSlot + 1, bench::kPastedSlot + 2};

// The settings file Moyuan.exe and the floor load at start: ten full (or empty)
// slots, only slot 3 live (or, for the sequence figure, the three it presses).
// UTF-16 with a byte order mark, which the profile functions read as such.
void WriteSettings(const std::wstring& path, bool withSnippets, bool sequence = false) {
  std::wstring text = L"\xFEFF[参数]\r\n";
  for (int slot = 1; slot <= 10; ++slot) {
    text += L"F" + std::to_wstring(slot) + L"=" + (withSnippets ? SnippetText(slot) : L"") + L"\r\n";
  }
  for (int slot = 1; slot <= 10; ++slot) {
    const bool live = sequence ? std::find(std::begin(kSequenceSlots), std::end(kSequenceSlots), slot) !=
                                     std::end(kSequenceSlots)
                               : slot == bench::kPastedSlot;
    text += L"CF" + std::to_wstring(slot) + (live ? L"=1\r\n" : L"=0\r\n");
  }
  std::string bytes(text.size() * sizeof(wchar_t), '\0');
  std::memcpy(bytes.data(), text.data(), bytes.size());
  test::WriteFileBytes(path, bytes);
}

HWND ControlOf(HWND form, int id) {
  HWND found = GetDlgItem(form, id);
  return found != nullptr ? found : GetDlgItem(GetDlgItem(form, IdGroupBox1), id);
}

// ---------------------------------------------------------------- figures

struct Spread {
  double min = 0, p25 = 0, median = 0, p75 = 0, max = 0;
  size_t count = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.count = values.size();
  if (values.empty()) {
    return s;
  }
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
  };
  s.min = values.front();
  s.p25 = at(0.25);
  s.median = at(0.5);
  s.p75 = at(0.75);
  s.max = values.back();
  return s;
}

struct Memory {
  double privateKiB = 0;
  double peakWorkingSetKiB = 0;
};

Memory MemoryOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof(counters)) == FALSE) {
    throw std::runtime_error("GetProcessMemoryInfo failed");
  }
  // Windows reports the private bytes (the commit charge) in both fields; Wine only in
  // PagefileUsage, as the resident anonymous memory plus swap of the process.
  const SIZE_T privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
  return {static_cast<double>(privateBytes) / 1024.0,
          static_cast<double>(counters.PeakWorkingSetSize) / 1024.0};
}

// ---------------------------------------------------------------- the programs

struct Subject {
  std::string name;
  std::wstring exe;  // a copy in a folder of its own
  const wchar_t* caption;
  int snippetLength;  // of every slot's text once the window is up; -1: no text boxes
  int pasteKey;
  std::wstring pasteText;
  std::wstring arguments{};

  // Whether the window came up filled from the settings file.
  bool filled = true;
  std::vector<double> coldStartMs{};
  std::vector<double> privateAfterStart{};
  std::vector<double> peakAfterStart{};
  std::vector<double> pasteMs{};
  int wrongPastes = 0;
  bool pastes = true;
  std::map<int, Memory> memoryAfterPastes{};  // by the number of pastes made
};

// A started copy of a program, ended when this goes.
class Running {
 public:
  explicit Running(Subject& subject) : subject_(subject) {
    const std::wstring dir = subject.exe.substr(0, subject.exe.find_last_of(L'\\'));
    std::wstring commandLine = L"\"" + subject.exe + L"\"";
    if (!subject.arguments.empty()) {
      commandLine += L" " + subject.arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const double start = NowMs();
    if (CreateProcessW(subject.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       dir.c_str(), &startup, &info_) == FALSE) {
      throw std::runtime_error("CreateProcessW failed for " + subject.name);
    }
    if (!PollUntil([&] { return (window_ = VisibleMainWindow()) != nullptr; }, kStartTimeoutMs)) {
      throw std::runtime_error(subject.name + ": main window did not appear");
    }
    // Ready: the window answers messages and, with text boxes, shows every slot's text.
    if (subject.snippetLength >= 0) {
      if (!EditsFilled() && subject.filled) {
        subject.filled = PollUntil([&] { return EditsFilled(); }, 3000);
      }
    } else {
      Ping(window_);
    }
    startMs_ = NowMs() - start;
  }
  ~Running() {
    if (info_.hProcess != nullptr) {
      TerminateProcess(info_.hProcess, 0);
      WaitForSingleObject(info_.hProcess, 5000);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  [[nodiscard]] HWND Window() const { return window_; }
  [[nodiscard]] double StartMs() const { return startMs_; }
  [[nodiscard]] Memory Mem() const { return MemoryOf(info_.hProcess); }
  [[nodiscard]] bool Alive() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  // Another process's caption is read without a message: the program may still be
  // busy creating its window and not yet answering.
  [[nodiscard]] HWND VisibleMainWindow() const {
    for (HWND hwnd : test::TopLevelWindows(info_.dwProcessId)) {
      wchar_t caption[64] = {};
      if (IsWindowVisible(hwnd) != FALSE && GetWindowTextW(hwnd, caption, 64) > 0 &&
          std::wcscmp(caption, subject_.caption) == 0) {
        return hwnd;
      }
    }
    return nullptr;
  }

  [[nodiscard]] bool EditsFilled() const {
    for (int slot = 1; slot <= 10; ++slot) {
      if (TextLength(ControlOf(window_, IdEdit1 + slot - 1)) != static_cast<size_t>(subject_.snippetLength)) {
        return false;
      }
    }
    return true;
  }

  Subject& subject_;
  PROCESS_INFORMATION info_{};
  HWND window_ = nullptr;
  double startMs_ = 0;
};

// ---------------------------------------------------------------- the measurements

void MeasureColdStarts(std::vector<Subject*> subjects, int rounds) {
  // One start each first, not counted: it loads the files into the cache.
  for (Subject* s : subjects) {
    const Running warm(*s);
  }
  for (int round = 0; round < rounds; ++round) {
    // Each round begins with another program, so none is always first after the other.
    std::rotate(subjects.begin(), subjects.begin() + 1, subjects.end());
    for (Subject* s : subjects) {
      const Running run(*s);
      s->coldStartMs.push_back(run.StartMs());
      const Memory m = run.Mem();
      s->privateAfterStart.push_back(m.privateKiB);
      s->peakAfterStart.push_back(m.peakWorkingSetKiB);
    }
    Progress("\rcold start: %d/%d", round + 1, rounds);
  }
  Progress("\n");
}

// One paste: the live key pressed, then the wait until the target's edit box holds
// the whole text. Returns the milliseconds, or a negative number when no text came.
double PasteOnce(Subject& s, const Running& program, const test::PasteTarget& target) {
  target.Clear();
  if (GetForegroundWindow() != target.Window() && !target.Activate()) {
    throw std::runtime_error("the paste target cannot be brought to the front");
  }
  const HWND edit = target.Edit();
  const double start = NowMs();
  test::PressKey(static_cast<WORD>(s.pasteKey));
  const bool arrived = PollUntil([&] { return TextLength(edit) >= bench::kSnippetLength; }, kPasteTimeoutMs);
  const double ms = NowMs() - start;
  if (arrived && test::WindowText(edit) != s.pasteText) {
    ++s.wrongPastes;
  }
  // Both sides done before the next key: the program's key events are out, the
  // target has handled them and closed the clipboard.
  Ping(program.Window());
  Ping(target.Window());
  test::WaitUntil([] { return !test::KeyIsDown(VK_CONTROL) && !test::KeyIsDown('V'); });
  return arrived ? ms : -1;
}

// Moyuan.exe and the references paste in turns, all running side by side: every
// key of each passes every hook installed (the key hold's and the hooked bare
// window's), as a key passes every hook on a user's machine.
void MeasurePastes(Subject& moyuan, const std::vector<Subject*>& references, int pastes) {
  test::PasteTarget target;
  std::vector<Subject*> subjects{&moyuan};
  subjects.insert(subjects.end(), references.begin(), references.end());
  std::vector<std::unique_ptr<Running>> runs;
  std::map<Subject*, const Running*> running;
  for (Subject* s : subjects) {
    runs.push_back(std::make_unique<Running>(*s));
    running[s] = runs.back().get();
  }
  // Moyuan.exe starts with its keys released: 启用 makes the checked slot live.
  SendNotifyMessageW(ControlOf(running[&moyuan]->Window(), IdButtonStart), BM_CLICK, 0, 0);
  Ping(running[&moyuan]->Window());
  if (!target.Activate()) {
    throw std::runtime_error("the paste target cannot be brought to the front");
  }
  for (Subject* s : subjects) {
    s->memoryAfterPastes[0] = running[s]->Mem();
  }

  std::map<Subject*, int> failuresInARow;
  for (int i = 0; i < pastes; ++i) {
    // Each round begins with another program, so none is always first after another.
    std::vector<Subject*> order = subjects;
    std::rotate(order.begin(), order.begin() + (i % static_cast<int>(order.size())), order.end());
    for (Subject* s : order) {
      if (!s->pastes) {
        continue;
      }
      const double ms = PasteOnce(*s, *running[s], target);
      if (ms >= 0) {
        s->pasteMs.push_back(ms);
        failuresInARow[s] = 0;
      } else if (s->pasteMs.empty() || ++failuresInARow[s] >= 3) {
        // A program that never pastes (or stopped pasting) is not waited for again.
        s->pastes = false;
        Progress("\n%s: no paste arrived\n", s->name.c_str());
      }
      const int made = static_cast<int>(s->pasteMs.size());
      if (made == 10 || made == 100 || made == pastes) {
        s->memoryAfterPastes[made] = running[s]->Mem();
      }
    }
    if ((i + 1) % 10 == 0 || i + 1 == pastes) {
      Progress("\rpastes: %d/%d", i + 1, pastes);
    }
  }
  Progress("\n");
}

// Keys pressed in quick succession: three live keys in turn, kSequencePresses
// presses kSequenceIntervalMs apart from a thread of their own, into a target
// started with `targetArguments`. Each run gives the milliseconds from the first
// press until the last text arrived (negative when it never did) and whether
// what arrived is the pressed sequence exactly. Before them, single presses into
// the same target give the median of one paste, for the sum of as many pastes.
constexpr int kSequencePresses = 30;
constexpr int kSequenceIntervalMs = 20;
constexpr double kSequenceTimeoutMs = 20000;

struct SequenceFigure {
  std::string target;
  std::vector<double> ms{};
  int exact = 0;
  int runs = 0;
  double singleMedian = -1;
};

SequenceFigure MeasureSequences(Subject& s, const std::string& name, const std::wstring& targetArguments,
                                int runs) {
  SequenceFigure figure{name};
  test::PasteTarget target(targetArguments);
  Running program(s);
  SendNotifyMessageW(ControlOf(program.Window(), IdButtonStart), BM_CLICK, 0, 0);
  Ping(program.Window());
  std::vector<double> singles;
  for (int i = 0; i < 10; ++i) {
    const double ms = PasteOnce(s, program, target);
    if (ms >= 0) {
      singles.push_back(ms);
    }
  }
  figure.singleMedian = singles.empty() ? -1 : SpreadOf(singles).median;

  std::wstring expected;
  std::vector<WORD> keys;
  for (int i = 0; i < kSequencePresses; ++i) {
    const int slot = kSequenceSlots[i % 3];
    keys.push_back(static_cast<WORD>(VK_F1 + slot - 1));
    expected += SnippetText(slot);
  }
  for (int run = 0; run < runs; ++run) {
    target.Clear();
    if (GetForegroundWindow() != target.Window() && !target.Activate()) {
      throw std::runtime_error("the paste target cannot be brought to the front");
    }
    const HWND edit = target.Edit();
    const double start = NowMs();
    std::thread presser([&] {
      for (const WORD key : keys) {
        test::PressKey(key);
        Sleep(kSequenceIntervalMs);
      }
    });
    const bool arrived = PollUntil([&] { return TextLength(edit) >= expected.size(); }, kSequenceTimeoutMs);
    const double ms = NowMs() - start;
    presser.join();
    ++figure.runs;
    figure.ms.push_back(arrived ? ms : -1);
    // Whatever was still on its way has arrived or been given up before the text is compared.
    Sleep(1000);
    if (test::WindowText(edit) == expected) {
      ++figure.exact;
    }
    Progress("\rsequences into %s: %d/%d", name.c_str(), run + 1, runs);
  }
  Progress("\n");
  return figure;
}

// A form filled with the live keys: key, Tab, key, Tab, key kFormIntervalMs apart
// into FormTarget's three fields, a fresh form each time. Each form gives the
// milliseconds from the first key until the last field is filled (negative when
// it never was) and whether every field holds its own text and nothing else.
constexpr int kFormIntervalMs = 40;
constexpr double kFormTimeoutMs = 20000;

struct FormFigure {
  std::string target;
  std::vector<double> ms{};
  int exact = 0;
  int forms = 0;
};

FormFigure MeasureForms(Subject& s, const std::string& name, int forms) {
  FormFigure figure{name};
  test::FormTarget form;
  Running program(s);
  SendNotifyMessageW(ControlOf(program.Window(), IdButtonStart), BM_CLICK, 0, 0);
  Ping(program.Window());
  const auto key = [](int slot) { return static_cast<WORD>(VK_F1 + slot - 1); };
  const WORD keys[] = {key(kSequenceSlots[0]), VK_TAB, key(kSequenceSlots[1]), VK_TAB,
                       key(kSequenceSlots[2])};
  for (int n = 0; n < forms; ++n) {
    form.Reset();
    if (!form.Activate()) {
      throw std::runtime_error("the form cannot be brought to the front");
    }
    const double start = NowMs();
    std::thread presser([&] {
      for (const WORD k : keys) {
        test::PressKey(k);
        Sleep(kFormIntervalMs);
      }
    });
    const bool filled = PollUntil(
        [&] {
          for (int i = 0; i < test::FormTarget::kFields; ++i) {
            if (TextLength(form.Field(i)) < static_cast<size_t>(bench::kSnippetLength)) {
              return false;
            }
          }
          return true;
        },
        kFormTimeoutMs);
    const double ms = NowMs() - start;
    presser.join();
    ++figure.forms;
    figure.ms.push_back(filled ? ms : -1);
    // Whatever was still on its way has arrived or been given up before the fields are compared.
    Sleep(1000);
    bool exact = true;
    for (int i = 0; i < test::FormTarget::kFields; ++i) {
      exact = exact && form.Text(i) == SnippetText(kSequenceSlots[i]);
    }
    figure.exact += exact ? 1 : 0;
    Progress("\rforms into %s: %d/%d", name.c_str(), n + 1, forms);
  }
  Progress("\n");
  return figure;
}

// Single presses into programs whose read of the paste is not made at once by the
// window in front's own process, as many Windows programs read (the test programs
// of tests/support; docs/benchmarks.md says which program each stands for). Each
// press gives the milliseconds from the live key until the whole text is in the
// target's edit box (negative when it never was), and whether it arrived exactly
// once: once the target has made every read it was asked for and a second Ctrl+V
// would have had time to arrive, the box holds the text and nothing else. At the
// end the target must have taken one Ctrl+V a press, and no live key as a plain key.
struct TargetKind {
  const char* name;  // as the table shows it
  const wchar_t* exe;
  const wchar_t* arguments;
  const wchar_t* caption;  // the window's, once it is ready to take a paste
};

constexpr TargetKind kTargetKinds[] = {
    {"HelperPasteTarget (a helper process reads)", L"HelperPasteTarget", L"", L"HelperPasteTarget"},
    {"HelperPasteTarget --no-window (the helper names no window)", L"HelperPasteTarget", L"--no-window",
     L"HelperPasteTarget"},
    {"ForeignChildTarget (the focus window is another process's)", L"ForeignChildTarget", L"",
     L"ForeignChildTarget"},
    {"LateReadTarget --delay 300 (reads 300 ms late)", L"LateReadTarget", L"--delay 300", L"LateReadTarget"},
};

constexpr double kKindTimeoutMs = 5000;
// After the text arrived: a second Ctrl+V, and the late target's read of it, would
// have arrived by then; a later one shows in the next press or in the Ctrl+V count.
constexpr int kKindSettleMs = 1000;

void Clear(const test::ReportingTarget& target) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(target.Edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_NORMAL,
                      kSendTimeoutMs, &ignored);
}

struct KindFigure {
  std::string target;
  std::vector<double> ms{};
  int exact = 0;
  int presses = 0;
  int ctrlVs = 0;
  int emptyReads = 0;     // reads the target made for a Ctrl+V that found no text
  int plainLiveKeys = 0;  // live keys that reached the target as plain keys
};

KindFigure MeasureTargetKind(Subject& s, const TargetKind& kind, const std::string& with, int presses) {
  KindFigure figure{kind.name + with};
  const test::ReportingTarget target(std::wstring(kind.exe) + L".exe", kind.arguments, kind.caption);
  Running program(s);
  SendNotifyMessageW(ControlOf(program.Window(), IdButtonStart), BM_CLICK, 0, 0);
  Ping(program.Window());
  const int ctrlVsBefore = target.Count(report::kPastes);
  const int emptyReadsBefore = target.Count(report::kEmptyReads);
  for (int n = 0; n < presses; ++n) {
    Clear(target);
    if (GetForegroundWindow() != target.Window() && !target.Activate()) {
      throw std::runtime_error(Narrow(kind.exe) + " cannot be brought to the front");
    }
    const HWND edit = target.Edit();
    const double start = NowMs();
    test::PressKey(static_cast<WORD>(s.pasteKey));
    const bool arrived = PollUntil(
        [&] { return TextLength(edit) >= static_cast<size_t>(bench::kSnippetLength); }, kKindTimeoutMs);
    const double ms = NowMs() - start;
    (void)PollUntil([&] { return target.Count(report::kPendingReads) <= 0; }, kKindTimeoutMs);
    Ping(program.Window());
    Ping(target.Window());
    Sleep(kKindSettleMs);
    test::WaitUntil([] { return !test::KeyIsDown(VK_CONTROL) && !test::KeyIsDown('V'); });
    ++figure.presses;
    figure.ms.push_back(arrived ? ms : -1);
    figure.exact += test::WindowText(edit) == s.pasteText ? 1 : 0;
    Progress("\rpresses into %s: %d/%d", figure.target.c_str(), n + 1, presses);
  }
  figure.ctrlVs = target.Count(report::kPastes) - ctrlVsBefore;
  figure.emptyReads = target.Count(report::kEmptyReads) - emptyReadsBefore;
  figure.plainLiveKeys = target.PlainLiveKeys();
  Progress("\n");
  return figure;
}

// Single pastes into PasteTarget beside ClipboardGlance.exe, a program that holds
// the clipboard for a moment after every change and reads nothing (as the shell
// does), against the same pastes without it, in one run: each side with a program
// of its own, 启用 pressed once the glancer (if any) is running, as it is on a
// machine where the shell runs before the program starts.
constexpr int kGlanceHoldMs = 25;
// The paste's timer: a paste beside the glancer may cost its hold and one tick.
constexpr int kPasteTickMs = 10;

struct GlanceFigure {
  std::vector<double> without{};
  std::vector<double> beside{};
};

std::vector<double> SinglePastes(Subject& s, int presses) {
  test::PasteTarget target;
  Running program(s);
  SendNotifyMessageW(ControlOf(program.Window(), IdButtonStart), BM_CLICK, 0, 0);
  Ping(program.Window());
  std::vector<double> ms;
  for (int i = 0; i < presses; ++i) {
    ms.push_back(PasteOnce(s, program, target));
    Progress("\rsingle pastes: %d/%d", i + 1, presses);
  }
  Progress("\n");
  return ms;
}

GlanceFigure MeasureGlance(Subject& s, int presses) {
  GlanceFigure figure;
  figure.without = SinglePastes(s, presses);
  const test::Process glance(test::BinDir() + L"\\ClipboardGlance.exe",
                             L"--hold " + std::to_wstring(kGlanceHoldMs));
  if (!PollUntil([] { return FindWindowW(L"ClipboardGlance", nullptr) != nullptr; }, kKindTimeoutMs)) {
    throw std::runtime_error("ClipboardGlance.exe did not start");
  }
  figure.beside = SinglePastes(s, presses);
  return figure;
}

std::vector<KindFigure> MeasureTargetKinds(Subject& s, const std::string& with, int presses) {
  std::vector<KindFigure> figures;
  for (const TargetKind& kind : kTargetKinds) {
    figures.push_back(MeasureTargetKind(s, kind, with, presses));
  }
  return figures;
}

// ---------------------------------------------------------------- executables

// The DLLs a PE file imports, read from its import directory.
std::vector<std::string> ImportedDlls(const std::wstring& path) {
  const std::string file = test::ReadFileBytes(path);
  const auto read = [&](size_t offset, auto& out) {
    if (offset + sizeof(out) > file.size()) {
      throw std::runtime_error("not a PE file: " + Narrow(path));
    }
    std::memcpy(&out, file.data() + offset, sizeof(out));
  };
  IMAGE_DOS_HEADER dos{};
  read(0, dos);
  const auto nt = static_cast<size_t>(dos.e_lfanew);
  DWORD signature = 0;
  read(nt, signature);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || signature != IMAGE_NT_SIGNATURE) {
    throw std::runtime_error("not a PE file: " + Narrow(path));
  }
  IMAGE_FILE_HEADER header{};
  read(nt + sizeof(DWORD), header);
  const size_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  WORD magic = 0;
  read(optional, magic);
  IMAGE_DATA_DIRECTORY imports{};
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    IMAGE_OPTIONAL_HEADER64 o{};
    read(optional, o);
    imports = o.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  } else {
    IMAGE_OPTIONAL_HEADER32 o{};
    read(optional, o);
    imports = o.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  }
  std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
  for (size_t i = 0; i < sections.size(); ++i) {
    read(optional + header.SizeOfOptionalHeader + i * sizeof(IMAGE_SECTION_HEADER), sections[i]);
  }
  const auto offsetOf = [&](DWORD rva) -> size_t {
    for (const IMAGE_SECTION_HEADER& s : sections) {
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData)) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    throw std::runtime_error("import directory outside every section: " + Narrow(path));
  };
  std::vector<std::string> dlls;
  if (imports.VirtualAddress == 0) {
    return dlls;
  }
  for (size_t at = offsetOf(imports.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry{};
    read(at, entry);
    if (entry.Name == 0) {
      break;
    }
    const size_t name = offsetOf(entry.Name);
    std::string dll(file.c_str() + name);
    std::transform(dll.begin(), dll.end(), dll.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    dlls.push_back(dll);
  }
  std::sort(dlls.begin(), dlls.end());
  return dlls;
}

// A DLL is the system's own when the system folder holds it (the C and C++
// runtimes of the compiler, for one, are not there).
bool SystemDll(const std::string& dll) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return test::FileExists(std::wstring(system) + L"\\" + std::wstring(dll.begin(), dll.end()));
}

struct Executable {
  double sizeKiB = 0;
  std::vector<std::string> dlls;
  bool found = false;
};

Executable ExamineExe(const std::wstring& path) {
  Executable e;
  if (!test::FileExists(path)) {
    return e;
  }
  e.found = true;
  e.sizeKiB = static_cast<double>(std::filesystem::file_size(std::filesystem::path(path))) / 1024.0;
  e.dlls = ImportedDlls(path);
  return e;
}

// ---------------------------------------------------------------- the table

// One row: a figure of Moyuan.exe, the floor and the bare window, and Moyuan.exe's
// ratio to the reference its target names (the floor where no target names one).
struct Row {
  std::string figure, moyuan, floor, bare, ratio, target, met;
};

std::string Format(const char* format, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof(buffer), format, args...);
  return buffer;
}

std::string Ratio(double a, double b) { return a > 0 && b > 0 ? Format("%.2f", a / b) : "-"; }
std::string Met(bool met) { return met ? "yes" : "NO"; }

// Which reference a row's ratio is taken to.
// (The hooked bare window's figures stand in the bare window's column of their rows.)
enum class Reference { Floor, Bare, HookedBare };

std::string TargetText(double target, Reference to) {
  return Format("<= %.2fx %s", target,
                to == Reference::Floor  ? "floor"
                : to == Reference::Bare ? "bare window"
                                        : "bare window with a hook");
}

// Median, quartiles and extremes of one figure. A missing program's spread has
// no values; `target` 0 means none.
void AddSpreadRows(std::vector<Row>& rows, const std::string& figure, const Spread& m, const Spread& f,
                   const Spread& b, Reference to, double target) {
  const Spread& reference = to == Reference::Floor ? f : b;
  const bool measured = m.count > 0 && reference.count > 0;
  const auto median = [](const Spread& s) {
    return s.count > 0 ? Format("%.1f (%zu)", s.median, s.count) : "-";
  };
  const auto quartiles = [](const Spread& s) {
    return s.count > 0 ? Format("%.1f - %.1f", s.p25, s.p75) : "-";
  };
  const auto extremes = [](const Spread& s) {
    return s.count > 0 ? Format("%.1f - %.1f", s.min, s.max) : "-";
  };
  rows.push_back({figure + ", median (runs)", median(m), median(f), median(b),
                  measured ? Ratio(m.median, reference.median) : "-",
                  target > 0 ? TargetText(target, to) : "",
                  target <= 0 ? ""
                  : measured  ? Met(m.median <= target * reference.median)
                              : "-"});
  rows.push_back({figure + ", p25 - p75", quartiles(m), quartiles(f), quartiles(b), "", "", ""});
  rows.push_back({figure + ", min - max", extremes(m), extremes(f), extremes(b), "", "", ""});
}

// Kibibytes; a negative figure stands for one not measured.
std::string KiB(double value) { return value >= 0 ? Format("%.0f", value) : "-"; }

void AddMemoryRow(std::vector<Row>& rows, const std::string& figure, double m, double f, double b,
                  Reference to = Reference::Floor, double target = 0) {
  const double reference = to == Reference::Floor ? f : b;
  rows.push_back({figure, KiB(m), KiB(f), KiB(b), Ratio(m, reference),
                  target > 0 ? TargetText(target, to) : "",
                  target > 0 ? Met(m >= 0 && reference > 0 && m <= target * reference) : ""});
}

std::string Join(const std::vector<std::string>& dlls) {
  std::string joined;
  for (const std::string& dll : dlls) {
    joined += (joined.empty() ? "" : " ") + dll;
  }
  return joined.empty() ? "(none)" : joined;
}

void PrintTable(const std::vector<Row>& rows) {
  constexpr size_t kColumns = 7;
  const Row header{"figure", "Moyuan.exe", "floor", "bare window", "ratio", "target", "met"};
  const auto cells = [](const Row& r) {
    return std::vector<const std::string*>{&r.figure, &r.moyuan, &r.floor, &r.bare,
                                           &r.ratio,  &r.target, &r.met};
  };
  std::vector<size_t> width(kColumns, 0);
  for (const Row* r : {&header}) {
    for (size_t i = 0; i < kColumns; ++i) {
      width[i] = std::max(width[i], cells(*r)[i]->size());
    }
  }
  for (const Row& r : rows) {
    for (size_t i = 0; i < kColumns; ++i) {
      width[i] = std::max(width[i], cells(r)[i]->size());
    }
  }
  const auto line = [&](const Row& r) {
    std::string text = "|";
    for (size_t i = 0; i < kColumns; ++i) {
      const std::string& cell = *cells(r)[i];
      text += " " + cell + std::string(width[i] - cell.size(), ' ') + " |";
    }
    std::printf("%s\n", text.c_str());
  };
  line(header);
  std::string rule = "|";
  for (size_t i = 0; i < kColumns; ++i) {
    rule += std::string(width[i] + 2, '-') + "|";
  }
  std::printf("%s\n", rule.c_str());
  for (const Row& r : rows) {
    line(r);
  }
}

// The machine's load average over the last minute, as Linux counts it (Wine shows
// the Unix files on drive Z:); negative where there is no such file.
double LoadAverage() {
  const std::string text = test::ReadFileBytes(L"Z:\\proc\\loadavg");
  return text.empty() ? -1 : std::strtod(text.c_str(), nullptr);
}

struct Options {
  std::wstring i686Dir;
  int starts = 20;
  int pastes = 1000;
  int sequences = 5;
  int forms = 10;
  int presses = 10;  // per target kind
  // Set when a clipboard manager of that name watches the display: only the
  // figures of keys in quick succession are taken, and the sequence is compared
  // with single pastes without it (singleMs, from the run without it).
  std::string clipboardManager;
  double singleMs = -1;
};

Options ParseOptions(int argc, wchar_t** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const std::wstring value = argv[i + 1];
    if (name == L"--i686") {
      o.i686Dir = value;
    } else if (name == L"--starts") {
      o.starts = std::max(1, std::stoi(value));
    } else if (name == L"--pastes") {
      o.pastes = std::max(1, std::stoi(value));
    } else if (name == L"--sequences") {
      o.sequences = std::max(1, std::stoi(value));
    } else if (name == L"--forms") {
      o.forms = std::max(1, std::stoi(value));
    } else if (name == L"--presses") {
      o.presses = std::max(1, std::stoi(value));
    } else if (name == L"--clipboard-manager") {
      o.clipboardManager = Narrow(value);
    } else if (name == L"--single-ms") {
      o.singleMs = std::stod(value);
    } else {
      throw std::runtime_error("unknown option " + Narrow(name));
    }
  }
  return o;
}

// A copy of `exe` (from this program's folder) in a folder of its own, with a
// settings file beside it.
std::wstring CopyWithSettings(const test::TempDir& dir, const wchar_t* exe, bool withSnippets,
                              bool sequence = false) {
  const std::wstring copy = dir.Path() + L"\\" + exe + L".exe";
  std::filesystem::copy_file(std::filesystem::path(test::BinDir() + L"\\" + exe + L".exe"),
                             std::filesystem::path(copy));
  WriteSettings(dir.Path() + L"\\" + exe + L".ini", withSnippets, sequence);
  return copy;
}

void AddFormRows(std::vector<Row>& rows, const FormFigure& f) {
  std::vector<double> filled;
  for (const double ms : f.ms) {
    if (ms >= 0) {
      filled.push_back(ms);
    }
  }
  const double median = filled.empty() ? -1 : SpreadOf(filled).median;
  rows.push_back({Format("form: key Tab key Tab key %d ms apart into %s, ms until filled, median (forms)",
                         kFormIntervalMs, f.target.c_str()),
                  median >= 0 ? Format("%.0f (%zu)", median, filled.size()) : "never filled", "-", "-", "",
                  "", ""});
  rows.push_back({Format("  every field held its own text, forms"), Format("%d of %d", f.exact, f.forms), "-",
                  "-", "", "every form", Met(f.exact == f.forms)});
}

void AddKindRows(std::vector<Row>& rows, const std::vector<KindFigure>& figures) {
  for (const KindFigure& f : figures) {
    const std::string figure = "one press into " + f.target + ", ms until the text arrived, median (presses)";
    std::vector<double> arrived;
    for (const double ms : f.ms) {
      if (ms >= 0) {
        arrived.push_back(ms);
      }
    }
    const double median = arrived.empty() ? -1 : SpreadOf(arrived).median;
    rows.push_back({figure, median >= 0 ? Format("%.1f (%zu)", median, arrived.size()) : "never arrived", "-",
                    "-", "", "", ""});
    std::string exact =
        Format("%d of %d (%d Ctrl+V, %d read nothing)", f.exact, f.presses, f.ctrlVs, f.emptyReads);
    if (f.plainLiveKeys > 0) {
      exact += Format("; %d live keys reached it", f.plainLiveKeys);
    }
    // A second Ctrl+V for a press is right only when the first one's read found
    // nothing (the clipboard held open by a clipboard reader, say).
    rows.push_back(
        {"  arrived exactly once, presses", exact, "-", "-", "", "every press",
         Met(f.exact == f.presses && f.ctrlVs - f.emptyReads == f.presses && f.plainLiveKeys == 0)});
  }
}

void AddGlanceRows(std::vector<Row>& rows, const GlanceFigure& f) {
  const auto median = [](const std::vector<double>& ms, size_t& count) {
    std::vector<double> arrived;
    for (const double m : ms) {
      if (m >= 0) {
        arrived.push_back(m);
      }
    }
    count = arrived.size();
    return arrived.empty() ? -1 : SpreadOf(arrived).median;
  };
  size_t withoutCount = 0;
  size_t besideCount = 0;
  const double without = median(f.without, withoutCount);
  const double beside = median(f.beside, besideCount);
  const double aim = kGlanceHoldMs + kPasteTickMs;
  rows.push_back(
      {Format("single paste beside a program holding the clipboard %d ms after each change "
              "(PasteTarget; without it in the bare window's column), ms, median (presses)",
              kGlanceHoldMs),
       beside >= 0 ? Format("%.1f (%zu)", beside, besideCount) : "never arrived", "-",
       without >= 0 ? Format("%.1f (%zu)", without, withoutCount) : "never arrived", Ratio(beside, without),
       Format("<= without + %.0f ms", aim),
       Met(beside >= 0 && without >= 0 && besideCount == f.beside.size() && beside <= without + aim)});
}

// `aim`: the sequence may take that many times the sum of single pastes.
void AddSequenceRows(std::vector<Row>& rows, const SequenceFigure& f, double aim = 1) {
  std::vector<double> arrived;
  for (const double ms : f.ms) {
    if (ms >= 0) {
      arrived.push_back(ms);
    }
  }
  const double median = arrived.empty() ? -1 : SpreadOf(arrived).median;
  const double sum = f.singleMedian * kSequencePresses;
  rows.push_back(
      {Format("%d presses of 3 keys %d ms apart into %s, ms, median (runs)", kSequencePresses,
              kSequenceIntervalMs, f.target.c_str()),
       median >= 0 ? Format("%.0f (%zu)", median, arrived.size()) : "never arrived", "-",
       f.singleMedian >= 0 ? Format("%.0f = %d x %.1f", sum, kSequencePresses, f.singleMedian) : "-",
       median >= 0 && sum > 0 ? Ratio(median, sum) : "-",
       aim == 1 ? std::string("<= sum of single pastes") : Format("<= %.0f x sum of single pastes", aim),
       Met(median >= 0 && median <= aim * sum)});
  rows.push_back({Format("  sequence arrived exactly, runs"), Format("%d of %d", f.exact, f.runs), "-", "-",
                  "", "every run", Met(f.exact == f.runs)});
}

// With a clipboard manager watching the display: the form and the sequence
// figures alone, the sequence against single pastes without it.
int RunWithClipboardManager(const Options& options) {
  const test::TempDir sequenceDir;
  Subject sequence{"Moyuan.exe, three live keys",
                   CopyWithSettings(sequenceDir, L"Moyuan", true, true),
                   kMoyuanCaption,
                   bench::kSnippetLength,
                   VK_F1 + bench::kPastedSlot - 1,
                   SnippetText(bench::kPastedSlot)};
  const std::string with = " with " + options.clipboardManager;
  const FormFigure forms = MeasureForms(sequence, "FormTarget" + with, options.forms);
  SequenceFigure intoPasteTarget = MeasureSequences(sequence, "PasteTarget" + with, L"", options.sequences);
  const std::vector<KindFigure> kinds = MeasureTargetKinds(sequence, with, options.presses);
  const double singleWith = intoPasteTarget.singleMedian;
  if (options.singleMs > 0) {
    intoPasteTarget.singleMedian = options.singleMs;
  }
  std::vector<Row> rows;
  AddFormRows(rows, forms);
  AddSequenceRows(rows, intoPasteTarget, 2);
  AddKindRows(rows, kinds);
  std::printf("\n");
  PrintTable(rows);
  std::printf(
      "\nThe sequence is compared with single pastes without %s (%s ms, from the run without it); "
      "a single paste with it took %.1f ms.\n",
      options.clipboardManager.c_str(),
      options.singleMs > 0 ? Format("%.1f", options.singleMs).c_str() : "not given, so with it", singleWith);
  return 0;
}

int Run(const Options& options) {
  if (!options.clipboardManager.empty()) {
    return RunWithClipboardManager(options);
  }
  const std::wstring bin = test::BinDir();
  const test::TempDir moyuanDir, moyuanEmptyDir, floorDir, floorEmptyDir, baselineDir;
  const std::wstring baselineExe = baselineDir.Path() + L"\\Baseline.exe";
  std::filesystem::copy_file(std::filesystem::path(bin + L"\\Baseline.exe"),
                             std::filesystem::path(baselineExe));
  const std::wstring pasted = SnippetText(bench::kPastedSlot);
  const int length = bench::kSnippetLength;

  Subject moyuan{"Moyuan.exe",
                 CopyWithSettings(moyuanDir, L"Moyuan", true),
                 kMoyuanCaption,
                 length,
                 VK_F1 + bench::kPastedSlot - 1,
                 pasted};
  Subject floor{"floor", CopyWithSettings(floorDir, L"Floor", true), kMoyuanCaption, length, 0, L""};
  // Both windows with empty slots: what they cost without the texts.
  Subject moyuanEmpty{"Moyuan.exe, empty slots",
                      CopyWithSettings(moyuanEmptyDir, L"Moyuan", false),
                      kMoyuanCaption,
                      0,
                      0,
                      L""};
  Subject floorEmpty{
      "floor, empty slots", CopyWithSettings(floorEmptyDir, L"Floor", false), kMoyuanCaption, 0, 0, L""};
  Subject bare{"bare window", baselineExe, kBaselineCaption, -1, VK_F1 + bench::kBaselineFunctionKey - 1,
               pasted};
  Subject hookedBare{"bare window with a hook",
                     baselineExe,
                     kBaselineCaption,
                     -1,
                     VK_F1 + bench::kHookedBaselineFunctionKey - 1,
                     pasted,
                     L"--hook"};

  const test::TempDir sequenceDir;
  Subject sequence{"Moyuan.exe, three live keys",
                   CopyWithSettings(sequenceDir, L"Moyuan", true, true),
                   kMoyuanCaption,
                   length,
                   VK_F1 + bench::kPastedSlot - 1,
                   pasted};

  const double began = NowMs();
  const double loadBefore = LoadAverage();
  MeasureColdStarts({&moyuan, &floor, &moyuanEmpty, &floorEmpty, &bare}, options.starts);
  MeasurePastes(moyuan, {&hookedBare, &bare}, options.pastes);
  const SequenceFigure intoPasteTarget = MeasureSequences(sequence, "PasteTarget", L"", options.sequences);
  const SequenceFigure intoSlowTarget =
      MeasureSequences(sequence, "a slow target (150 ms a paste)", L"--slow 150", options.sequences);
  const FormFigure forms = MeasureForms(sequence, "FormTarget", options.forms);
  const std::vector<KindFigure> kinds = MeasureTargetKinds(sequence, "", options.presses);
  const GlanceFigure glance = MeasureGlance(sequence, options.presses);
  const double loadAfter = LoadAverage();

  const Spread startM = SpreadOf(moyuan.coldStartMs), startF = SpreadOf(floor.coldStartMs),
               startB = SpreadOf(bare.coldStartMs);
  const Spread pasteM = SpreadOf(moyuan.pasteMs), pasteB = SpreadOf(bare.pasteMs),
               pasteH = SpreadOf(hookedBare.pasteMs);
  const double privateM = SpreadOf(moyuan.privateAfterStart).median;
  const double privateF = SpreadOf(floor.privateAfterStart).median;

  std::vector<Row> rows;
  AddSpreadRows(rows, "cold start, ms", startM, startF, startB, Reference::Floor, kStartTarget);
  AddSpreadRows(rows, "cold start, empty slots, ms", SpreadOf(moyuanEmpty.coldStartMs),
                SpreadOf(floorEmpty.coldStartMs), startB, Reference::Floor, 0);
  AddSpreadRows(rows, "paste latency against the bare window with a hook, ms", pasteM, Spread{}, pasteH,
                Reference::HookedBare, kPasteTarget);
  AddSpreadRows(rows, "paste latency against the bare window, ms", pasteM, Spread{}, pasteB, Reference::Bare,
                0);
  AddSequenceRows(rows, intoPasteTarget);
  AddSequenceRows(rows, intoSlowTarget);
  AddFormRows(rows, forms);
  AddKindRows(rows, kinds);
  AddGlanceRows(rows, glance);
  AddMemoryRow(rows, "private bytes after start, KiB", privateM, privateF,
               SpreadOf(bare.privateAfterStart).median, Reference::Floor, kMemoryTarget);
  AddMemoryRow(rows, "peak working set after start, KiB", SpreadOf(moyuan.peakAfterStart).median,
               SpreadOf(floor.peakAfterStart).median, SpreadOf(bare.peakAfterStart).median);
  AddMemoryRow(rows, "private bytes after start, empty slots, KiB",
               SpreadOf(moyuanEmpty.privateAfterStart).median, SpreadOf(floorEmpty.privateAfterStart).median,
               SpreadOf(bare.privateAfterStart).median);
  AddMemoryRow(rows, "peak working set after start, empty slots, KiB",
               SpreadOf(moyuanEmpty.peakAfterStart).median, SpreadOf(floorEmpty.peakAfterStart).median,
               SpreadOf(bare.peakAfterStart).median);
  const auto memoryAt = [](const Subject& s, int made) {
    const auto found = s.memoryAfterPastes.find(made);
    return found == s.memoryAfterPastes.end() ? Memory{-1, -1} : found->second;
  };
  const std::string after = Format("after %d pastes", options.pastes);
  if (moyuan.pastes && bare.pastes) {
    const Memory m0 = memoryAt(moyuan, 0), b0 = memoryAt(bare, 0);
    const Memory m100 = memoryAt(moyuan, 100), b100 = memoryAt(bare, 100);
    const Memory mN = memoryAt(moyuan, options.pastes), bN = memoryAt(bare, options.pastes);
    AddMemoryRow(rows, "private bytes " + after + ", KiB", mN.privateKiB, -1, bN.privateKiB, Reference::Bare);
    AddMemoryRow(rows, "peak working set " + after + ", KiB", mN.peakWorkingSetKiB, -1, bN.peakWorkingSetKiB,
                 Reference::Bare);
    rows.push_back({"private bytes growth, start to " + after.substr(6) + ", KiB",
                    Format("%+.0f", mN.privateKiB - m0.privateKiB), "-",
                    Format("%+.0f", bN.privateKiB - b0.privateKiB), "", "", ""});
    if (options.pastes > 100) {
      // After a hundred pastes every cache is warm: what grows from there on leaks.
      const double growthM = mN.privateKiB - m100.privateKiB;
      const double growthB = bN.privateKiB - b100.privateKiB;
      rows.push_back({"private bytes growth, paste 100 to " + std::to_string(options.pastes) + ", KiB",
                      Format("%+.0f", growthM), "-", Format("%+.0f", growthB), "", "none beyond bare window",
                      Met(growthM <= std::max(growthB, 0.0) + 8)});
    }
  } else {
    rows.push_back({"memory " + after, moyuan.pastes ? "" : "no paste", "-", bare.pastes ? "" : "no paste",
                    "-", "no growth", "-"});
  }

  struct Build {
    const char* name;
    std::wstring dir;
  };
  for (const Build& build : {Build{"i686", options.i686Dir}, Build{"x64", bin}}) {
    if (build.dir.empty()) {
      continue;
    }
    const Executable m = ExamineExe(build.dir + L"\\Moyuan.exe");
    const Executable f = ExamineExe(build.dir + L"\\Floor.exe");
    const Executable b = ExamineExe(build.dir + L"\\Baseline.exe");
    const auto size = [](const Executable& e) { return e.found ? Format("%.1f", e.sizeKiB) : "missing"; };
    const bool i686 = std::string(build.name) == "i686";
    rows.push_back({Format("exe size %s, KiB", build.name), size(m), size(f), size(b),
                    m.found && f.found ? Ratio(m.sizeKiB, f.sizeKiB) : "-", i686 ? "<= 350 KiB" : "",
                    i686 ? Met(m.found && m.sizeKiB <= 350) : ""});
    const bool systemOnly = m.found && std::all_of(m.dlls.begin(), m.dlls.end(), SystemDll);
    rows.push_back({Format("DLL imports %s", build.name), Join(m.dlls), Join(f.dlls), Join(b.dlls), "",
                    "system DLLs only", Met(systemOnly)});
  }

  std::printf("\n");
  PrintTable(rows);
  std::printf("\n%d cold starts per program and %d pastes per pasting program, in turns; %.0f s in all",
              options.starts, options.pastes, (NowMs() - began) / 1000.0);
  if (loadBefore >= 0 && loadAfter >= 0) {
    std::printf("; load average %.2f before, %.2f after", loadBefore, loadAfter);
  }
  std::printf(".\n");
  for (const Subject* s : {&moyuan, &floor}) {
    if (!s->filled) {
      std::printf("%s showed its window WITHOUT the snippets of its settings file.\n", s->name.c_str());
    }
  }
  for (const Subject* s : {&moyuan, &hookedBare, &bare}) {
    if (!s->pastes) {
      std::printf("%s stopped pasting: no paste arrived.\n", s->name.c_str());
    }
    if (s->wrongPastes > 0) {
      std::printf("%s: %d pastes delivered a wrong text.\n", s->name.c_str(), s->wrongPastes);
    }
  }
  // For the run with a clipboard manager (scripts/bench.sh), which compares its
  // sequence with these single pastes.
  std::printf("single paste into PasteTarget, ms: %.1f\n", intoPasteTarget.singleMedian);
  std::printf("ratios: start=%s memory=%s paste=%s\n", Ratio(startM.median, startF.median).c_str(),
              Ratio(privateM, privateF).c_str(), Ratio(pasteM.median, pasteH.median).c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nbenchmark failed: %s\n", e.what());
    return 1;
  }
}
