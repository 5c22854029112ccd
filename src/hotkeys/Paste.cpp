// A live key was pressed: its slot's text goes into the focused application
// through the clipboard and an injected Ctrl+V.
//
// The clipboard holds one text at a time and the target reads it whenever it gets
// round to the Ctrl+V, while the person goes on typing. So the pastes are served
// one at a time, in the order the keys were pressed, and while one is under way
// the keys typed and the buttons clicked after it are held back (sys::TKeyHold)
// and go on once it is over: text and typing arrive in the order they were pressed.
//
// The stages of one paste (TStage), what ends each and its bound:
//   Idle      No paste under way; the first waiting press starts Placing.
//   Placing   The text goes on the clipboard with delayed rendering: nothing is
//             copied until a program asks, and the asking tells who read. Beside it
//             go the marks that keep it out of clipboard histories. While another
//             program holds the clipboard open, placing is tried again when it lets
//             go and every kTick, until kPlaceBound: then the press is given up,
//             with a beep and the key named in the status bar. Placed: Settling when
//             a clipboard reader is expected, Yielding when a program that glances
//             at the clipboard is known, otherwise the Ctrl+V goes (Reading).
//   Yielding  A program that opens the clipboard for a moment after every change
//             and reads no text (the shell's drop-target code, a remote-desktop
//             clipboard, a data-loss-prevention tool: a glancer) is known; a target
//             whose Ctrl+V meets it holding the clipboard pastes nothing. The Ctrl+V
//             goes as soon as it has opened the clipboard and let it go again, or
//             when it has not come within kGlanceGrace, or at kPlaceBound. It is no
//             clipboard reader: no later paste waits for readers because of it. A
//             glancer that missed kReaderMisses texts in a row is forgotten.
//   Settling  A clipboard reader (a program that reads every new text, such as a
//             clipboard manager that ignores the marks) reads first; the Ctrl+V waits
//             until it has read and left the clipboard alone for kReaderQuiet, since a
//             target opening the clipboard meanwhile would paste nothing. It waits at
//             most kReaderGrace for the first read and kReaderPatience from it. A
//             reader is looked for at the first paste after 启用 (kProbeGrace).
//   Reading   The Ctrl+V went; the paste is over when the target has read. Who may
//             read is decided at each read (MayRender):
//             - the target: the process of the foreground window or of its focus
//               window, of a window inside it (a browser runtime's, a store app's
//               CoreWindow), or one the target's process started (a console host):
//               gets the text, and the paste is over;
//             - a known reader (seen reading a text before any Ctrl+V could have
//               caused it): gets nothing, the text stays owed, and the target's read
//               is still heard;
//             - anyone else, and a reader without a window (process 0), may be the
//               target: gets the text, and the target's answer ends the paste
//               (later rather than wrong).
//             The target is asked at kReadBound whether it is busy (a message it
//             answers once back in its message loop). Answered and not read, it is
//             waited for until kLateRead after the Ctrl+V: many targets answer at
//             once and read later (a browser's renderer, a Java program). Not
//             answered, it is waited for until kHungBound. Not read by then, the
//             Ctrl+V goes once more (Settling first) only on a sign that the first
//             could not be read (another program was seen with the clipboard open
//             after it, where the target would have opened it) and while the same
//             window is in front; the second time, the press is given up. Without
//             a sign, a target that answered and has not read by kLateRead: Unread.
//             A program that opened the clipboard during the paste and read no
//             text is a glancer from then on (Yielding); so is one seen at the
//             first paste after 启用, which waits for whoever holds the clipboard.
//   Unread    The press has ended with the beep and the status text, and the keys
//             typed after it go; the text stays owed to the target, so a read that
//             comes later still gets it, once, and the next press waits for that
//             read until kHungBound after the Ctrl+V, or until another window is in
//             front. A second Ctrl+V would paste the text twice into a target that
//             only reads late (a remote desktop on a slow link, a busy IDE).
//   Inserting The target has read; the paste is over once the reader has let the
//             clipboard go and the target's window has answered (a program that
//             reads on another thread inserts the text after its read), or after
//             kHungBound. A reader on a thread or in a process of its own is asked
//             first, through the window it read with, so that the text it hands to
//             the target's window is on its way before the window is asked; one that
//             has not answered within kReaderAnswer is not waited for.
// Another program that empties the clipboard before the target has read gets our
// text placed again (Placing), once; the Ctrl+V sent is still on its way. Each
// paste's end lets the held keys go and starts the next press.
//
// Each stage moves on at the event that ends it (the render's read, the target's
// answer, the clipboard let go, the next press), handled as it arrives; one
// one-shot timer keeps the bounds and the end of a reader's quiet time, set to the
// exact time that remains (Arm). Only what no event tells is looked at every kTick.
//
// docs/paste.md tells what was measured to choose each bound.
#include "hotkeys/Paste.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "forms/Application.h"
#include "forms/PostedCall.h"
#include "system/Clipboard.h"
#include "system/KeyHold.h"
#include "forms/SystemWindows.h"
#include "forms/Timer.h"
#include "hotkeys/PasteTrace.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

namespace {

using forms::ProcessOf;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a clipboard that another program holds open is tried before the press
// is given up.
constexpr milliseconds kPlaceBound{400};
// How often the paste looks again at what no event tells: a clipboard held by a
// program that names no window, the window in front while a text stays owed. Every
// other stage ends at its event (a read, an answer, the clipboard let go, a press)
// or at the exact end of its bound, kept by a one-shot timer.
constexpr milliseconds kTick{10};
// How long the first Ctrl+V after 启用 looks for a clipboard reader, and how long a
// Ctrl+V waits for a reader that has been seen (a clipboard manager reads within a
// few milliseconds, through Wine's bridge to the X clipboard within about 60).
constexpr milliseconds kProbeGrace{50};
constexpr milliseconds kReaderGrace{150};
// How long a clipboard reader must have left the clipboard alone before the Ctrl+V.
constexpr milliseconds kReaderQuiet{120};
// The longest a Ctrl+V waits for a reader from its first read of the text: a
// reader refused the text asks again (Wine's bridge for a clipboard manager on X
// does, every 50 to 135 ms), and one that never stops would hold it for good.
constexpr milliseconds kReaderPatience{2000};
// A reader that did not read this many texts in a row is not waited for again
// until it is seen once more.
constexpr int kReaderMisses = 3;
// After the Ctrl+V: how long the target may take to read before it is asked
// whether it is still busy, and how long a target that does not answer is waited
// for (Windows calls a window hung after five seconds without an answer).
constexpr milliseconds kReadBound{400};
constexpr milliseconds kHungBound{5000};
// A target answers a message sent to it before it takes the input waiting in its
// queue: the Ctrl+V may still be handled right after the answer.
constexpr milliseconds kAfterAnswer{150};
// How long a reader on a thread or in a process of its own is waited for to
// answer, after its read, before the target's window is asked anyway.
constexpr milliseconds kReaderAnswer{150};
// How long a known glancer (a program that opens the clipboard for a moment after
// every change, reading nothing) is waited for after a placing before the Ctrl+V.
constexpr milliseconds kGlanceGrace{50};
// How long after the Ctrl+V a target that answered is still waited for: a browser
// hands the paste to its renderer, a Java program to its event thread, and they
// read up to about two seconds later.
constexpr milliseconds kLateRead{2500};
// How often our text is placed, and the Ctrl+V sent, for one press at most.
constexpr int kMostPlacings = 2;
constexpr int kMostCtrlVs = 2;
// The longest each stage lasts, and so the longest one paste lasts: the bound of
// the key hold, which keeps the keys typed after the press no longer than that.
// Every placing may be followed by a Settling (or a Yielding, which is shorter:
// kPlaceBound) before the Ctrl+V, and every Ctrl+V
// by one (the one before it) and by a Reading waited for to the end; the read
// ends with an Inserting, waited for as long as a target that does not answer.
constexpr milliseconds kMostSettling = kReaderGrace + kReaderPatience;
constexpr milliseconds kMostReading = kHungBound + kAfterAnswer;
constexpr milliseconds kMostAPasteLasts =
    kMostPlacings * (kPlaceBound + kMostSettling) + kMostCtrlVs * (kMostSettling + kMostReading) + kHungBound;
// Presses that may wait behind the paste under way when nothing holds the keys
// back (the hook could not be installed): more are ignored, as a full keyboard
// buffer ignores keys.
constexpr size_t kMostWaiting = 64;
// Processes remembered as clipboard readers.
constexpr size_t kMostReaders = 16;
// How far up from a reader its parents are followed to find the target's process.
constexpr int kMostGenerations = 8;

enum class TFailure { ClipboardBusy, NotPasted, Elevated };

// Shown in the status bar when a press was given up.
std::wstring PasteFailedText(const wchar_t* key, TFailure failure) {
  const wchar_t* why = failure == TFailure::ClipboardBusy ? L" 未能粘贴：剪贴板被其他程序占用"
                       : failure == TFailure::NotPasted
                           ? L" 未能粘贴：当前窗口没有接收文字"
                           : L" 未能粘贴：当前窗口以管理员身份运行，请按 Ctrl+V 粘贴";
  return std::wstring(key) + why;
}

// Shown in the status bar when kept keys and clicks could not be sent.
std::wstring UnsentText(int keys, int clicks) {
  std::wstring text = L"有 ";
  if (keys > 0) {
    text += DecimalText(keys) + L" 个按键";
  }
  if (clicks > 0) {
    text += (keys > 0 ? L"和 " : L"") + DecimalText(clicks) + L" 次点击";
  }
  return text + L"未能送出";
}

// The mandatory integrity level of a process (the last part of its token's label);
// -1 when it cannot be read (a process of another account).
long IntegrityOf(HANDLE process) {
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token) == FALSE) {
    return -1;
  }
  long level = -1;
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE] = {};
  DWORD size = 0;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof(buffer), &size) != FALSE) {
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    const UCHAR parts = *GetSidSubAuthorityCount(sid);
    if (parts > 0) {
      level = static_cast<long>(*GetSidSubAuthority(sid, parts - 1U));
    }
  }
  (void)CloseHandle(token);
  return level;
}

// Whether `window` belongs to a program running at a higher integrity level than
// this one (run as administrator): the system drops the keys this program sends
// it, and its hooks do not see the keys typed into it.
bool RunsAboveUs(HWND window) {
  const DWORD pid = ProcessOf(window);
  if (pid == 0 || pid == GetCurrentProcessId()) {
    return false;
  }
  // Most presses go to the window the one before went to. A window stays its
  // process's, and a running process's level can be lowered but not raised (not
  // without the right to act as the system): a window found not above this program
  // stays so while it lives, and is not looked at again (its token read costs a
  // paste more than the rest of the check). One found above is looked at every
  // time, since it may have lowered itself.
  static HWND notAboveWindow = nullptr;
  static DWORD notAboveProcess = 0;
  if (window == notAboveWindow && pid == notAboveProcess) {
    return false;
  }
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    return false;
  }
  const long theirs = IntegrityOf(process);
  (void)CloseHandle(process);
  static const long ours = IntegrityOf(GetCurrentProcess());
  const bool above = theirs >= 0 && ours >= 0 && theirs > ours;
  if (!above) {
    notAboveWindow = window;
    notAboveProcess = pid;
  }
  return above;
}

// Ctrl down, V down, V up, Ctrl up, in one call: the system inserts the four
// events together, so a key pressed meanwhile is never taken as Ctrl+key. They
// carry the mark that lets them pass the keys held back, and go after the keys
// the hold let go before.
void InjectCtrlV(sys::TKeyHold& hold) {
  constexpr WORD kV = 0x56;
  const auto key = [](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    input.ki.dwExtraInfo = sys::TKeyHold::OwnInput;
    return input;
  };
  hold.Send({key(VK_CONTROL, 0), key(kV, 0), key(kV, KEYEVENTF_KEYUP), key(VK_CONTROL, KEYEVENTF_KEYUP)});
}

// The processes that read what the foreground window pastes, as far as they can be
// told from its windows: its own, its focus window's (a window of another process
// inside it has the focus), and for a store app the app's own window inside the
// frame host's.
std::vector<DWORD> TargetProcesses(HWND foreground) {
  std::vector<DWORD> processes;
  const auto add = [&processes](DWORD process) {
    if (process != 0 && std::find(processes.begin(), processes.end(), process) == processes.end()) {
      processes.push_back(process);
    }
  };
  if (foreground == nullptr) {
    return processes;
  }
  add(ProcessOf(foreground));
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  if (GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &gui) != FALSE) {
    add(ProcessOf(gui.hwndFocus));
  }
  wchar_t name[32] = {};
  if (GetClassNameW(foreground, name, static_cast<int>(std::size(name))) > 0 &&
      std::wstring_view(name) == L"ApplicationFrameWindow") {
    add(ProcessOf(FindWindowExW(foreground, nullptr, L"Windows.UI.Core.CoreWindow", nullptr)));
  }
  return processes;
}

// Whether `process` owns a window inside `window` (a browser runtime draws a web
// app's page in its own windows there).
struct TWindowSearch {
  DWORD process;
  bool found;
};

BOOL CALLBACK FindWindowOfProcess(HWND child, LPARAM data) {
  auto& search = *reinterpret_cast<TWindowSearch*>(data);
  search.found = ProcessOf(child) == search.process;
  return search.found ? FALSE : TRUE;
}

bool OwnsAWindowInside(HWND window, DWORD process) {
  TWindowSearch search{process, false};
  (void)EnumChildWindows(window, FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Whether `process` was started by one of `ancestors`, or by a process they started
// (a console host, a browser's renderer).
bool DescendsFrom(DWORD process, const std::vector<DWORD>& ancestors) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::unordered_map<DWORD, DWORD> parents;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE;
       more = Process32NextW(snapshot, &entry)) {
    parents[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  (void)CloseHandle(snapshot);
  for (int generation = 0; generation < kMostGenerations; ++generation) {
    const auto parent = parents.find(process);
    if (parent == parents.end() || parent->second == 0 || parent->second == process) {
      return false;
    }
    process = parent->second;
    if (std::find(ancestors.begin(), ancestors.end(), process) != ancestors.end()) {
      return true;
    }
  }
  return false;
}

// Whether `process` is the shell's: it owns the shell's desktop window or a taskbar.
bool IsShell(DWORD process) {
  if (process == ProcessOf(GetShellWindow())) {
    return true;
  }
  HWND taskbar = nullptr;
  while ((taskbar = FindWindowExW(nullptr, taskbar, L"Shell_TrayWnd", nullptr)) != nullptr) {
    if (ProcessOf(taskbar) == process) {
      return true;
    }
  }
  return false;
}

class TPasteQueue {
 public:
  TPasteQueue() {
    clipboard_.MayRender = [this](DWORD reader) { return MayRender(reader); };
    // Every event, and the bound's timer, ends with the timer set to what the stage
    // waits for now.
    clipboard_.OnRead = [this](DWORD reader, bool rendered) {
      Read(reader, rendered);
      Arm();
    };
    clipboard_.OnLost = [this] {
      Lost();
      Arm();
    };
    clipboard_.OnClosed = [this] {
      Closed();
      Arm();
    };
    // An opening changes what the stage waits for only in Yielding (a reader's
    // quiet time is looked at again when it would have ended): the reader that
    // opened the clipboard is about to ask for the render, and is not kept waiting.
    clipboard_.OnOpened = [this](DWORD opener) {
      Opened(opener);
      if (stage_ == TStage::Yielding) {
        Arm();
      }
    };
    bound_.OnTimer = [this] {
      bound_.Stop();
      Trace("bound");
      Advance();
      Arm();
    };
    answer_.OnCall = [this] {
      Trace("answered");
      Advance();
      Arm();
    };
    hold_.OnUnsent = [this](int keys, int clicks) { Unsent(keys, clicks); };
  }

  void Begin(const std::bitset<256>& liveKeys) {
    readers_.clear();
    lookout_ = TLookout::Probe;
    glancer_ = 0;
    opener_ = 0;
    reader_ = 0;
    (void)hold_.Start(liveKeys, kMostAPasteLasts);
    answer_.Prepare();
  }

  void End() {
    waiting_.clear();
    // A Ctrl+V already sent is followed to its end; one not yet sent is not sent.
    if (stage_ == TStage::Placing || stage_ == TStage::Yielding || stage_ == TStage::Settling) {
      clipboard_.Watch(false);
      bound_.Stop();
      stage_ = TStage::Idle;
    }
    hold_.Stop();
    lookout_ = TLookout::Probe;
    failureShown_ = false;
  }

  void Close() {
    // The window goes with the program: nobody to tell of keys that could not go.
    hold_.OnUnsent = nullptr;
    End();
    clipboard_.Keep();
  }

  void Press(TForm1& form, const TSnippetSlot& slot) {
    form_ = &form;
    // The press the key hold saw is the program's: its hold lasts the paste.
    hold_.Confirm();
    if (waiting_.size() >= kMostWaiting) {
      hold_.Release();
      return;
    }
    waiting_.push_back(&slot);
    Trace("press");
    Next();
    Arm();
  }

 private:
  enum class TStage { Idle, Placing, Yielding, Settling, Reading, Inserting, Unread };
  // Whether a clipboard reader is looked for before the Ctrl+V: at the first paste
  // after 启用 (Probe), from a paste where one read the text until it missed
  // kReaderMisses texts in a row (Expected), or not (None).
  enum class TLookout { Probe, Expected, None };

  // Starts the first waiting paste unless one is under way.
  void Next() {
    while (stage_ == TStage::Idle && !waiting_.empty()) {
      const TSnippetSlot& slot = *waiting_.front();
      waiting_.pop_front();
      forms::TEdit& box = slot.TextBoxIn(*form_);
      text_ = box.Text();
      // An empty slot pastes nothing: a Ctrl+V would paste whatever the user
      // copied last.
      if (text_.empty()) {
        hold_.Release();
        continue;
      }
      slot_ = &slot;
      placings_ = 0;
      ctrlVs_ = 0;
      StartPlacing();
      // After the Ctrl+V, which does not wait for it.
      box.SelectAll();
    }
  }

  void StartPlacing() {
    stage_ = TStage::Placing;
    placeUntil_ = steady_clock::now() + kPlaceBound;
    ++placings_;
    if (glancer_ != 0 && ctrlVs_ == 0 && lookout_ == TLookout::None) {
      // Its opening follows the placing within milliseconds: looked at from before.
      clipboard_.Watch(true);
    }
    glanceSeen_ = false;
    TryPlace();
  }

  void TryPlace() {
    if (!clipboard_.Place(text_)) {
      if (steady_clock::now() >= placeUntil_) {
        GiveUp(TFailure::ClipboardBusy);
        return;
      }
      if (!clipboard_.Watching()) {
        // Told when the program holding the clipboard lets it go; tried again
        // every kTick too, for a program that holds it naming no window.
        clipboard_.Watch(true);
      }
      return;
    }
    if (ctrlVs_ > 0) {
      // Placed again after another program took the clipboard: the Ctrl+V sent
      // before is still on its way to the target.
      clipboard_.Watch(true);
      stage_ = TStage::Reading;
      Trace("placed again");
    } else if (lookout_ != TLookout::None) {
      // Who opens the clipboard from now on is looked at: the reader taking the
      // text, and how long it keeps at it.
      StartSettling(std::nullopt, lookout_ == TLookout::Expected ? kReaderGrace : kProbeGrace);
    } else if (glancer_ != 0) {
      // The Ctrl+V goes once the glancer has had its look.
      stage_ = TStage::Yielding;
      yieldFrom_ = steady_clock::now();
      Trace("placed");
    } else {
      // No clipboard reader is known: the Ctrl+V goes at once.
      Inject();
    }
  }

  // Another program opened the clipboard while it was watched. One that is none
  // of the target's, and reads nothing during the paste, is a glancer: from the
  // next paste on, the Ctrl+V waits for its look (Yielding).
  void Opened(DWORD opener) {
    if (stage_ == TStage::Yielding) {
      glanceSeen_ = true;
    }
    if (stage_ == TStage::Idle || opener == 0 || IsReader(opener) ||
        std::find(targetProcesses_.begin(), targetProcesses_.end(), opener) != targetProcesses_.end()) {
      return;
    }
    if (stage_ == TStage::Reading && heldBy_ == 0) {
      // The target may have found the clipboard held: a reason for a second Ctrl+V.
      heldBy_ = opener;
    }
    if (opener_ == 0) {
      opener_ = opener;
    }
  }

  // At the end of a paste: the program that opened the clipboard during it and
  // read nothing is the glancer.
  void LearnGlancer() {
    if (opener_ != 0 && opener_ != reader_ && !IsReader(opener_)) {
      glancer_ = opener_;
      glanceMisses_ = 0;
    }
    opener_ = 0;
    reader_ = 0;
  }

  // Waits for a reader's read and quiet: `firstRead` when it has read already.
  void StartSettling(std::optional<steady_clock::time_point> firstRead, milliseconds grace) {
    clipboard_.Watch(true);
    stage_ = TStage::Settling;
    firstRead_ = firstRead;
    settleUntil_ = steady_clock::now() + grace;
    Trace("placed");
    if (firstRead_) {
      InjectOnceFree();
    }
  }

  // The Ctrl+V goes first; what a paste needs to know of it is found out while it
  // is on its way. The target's read reaches this thread only through its message
  // loop, which it is not back in before all of that is set.
  void Inject() {
    if (RunsAboveUs(GetForegroundWindow())) {
      // Its Ctrl+V would be dropped: said at once, and the text stays on the
      // clipboard to be pasted by hand. The keys kept behind the press go now.
      GiveUp(TFailure::Elevated);
      return;
    }
    InjectCtrlV(hold_);
    const auto now = steady_clock::now();
    ++ctrlVs_;
    targetReader_ = 0;
    target_ = GetForegroundWindow();
    targetProcesses_ = TargetProcesses(target_);
    stage_ = TStage::Reading;
    sentAt_ = now;
    heldAfterCtrlV_ = false;
    heldBy_ = 0;
    asked_ = false;
    answeredAt_.reset();
    ++question_;  // an answer to the question about an earlier Ctrl+V is late
    // Who opens the clipboard is looked at until the target has read: another
    // program holding it after the Ctrl+V is the sign that the target may have
    // found it held, and the only reason for a second Ctrl+V.
    if (!clipboard_.Watching()) {
      clipboard_.Watch(true);
    }
    Trace("ctrl+v");
  }

  [[nodiscard]] bool IsReader(DWORD process) const {
    return std::find(readers_.begin(), readers_.end(), process) != readers_.end();
  }

  // Whether `reader` reads for the window the Ctrl+V went to.
  [[nodiscard]] bool ReadsForTarget(DWORD reader) const {
    if (reader == 0) {
      return false;
    }
    if (std::find(targetProcesses_.begin(), targetProcesses_.end(), reader) != targetProcesses_.end()) {
      return true;
    }
    if (target_ != nullptr && OwnsAWindowInside(target_, reader)) {
      return true;
    }
    // The shell started nearly every program the user runs: a clipboard manager
    // that reads late is none of a rename box's or the address bar's helpers.
    std::vector<DWORD> parents = targetProcesses_;
    parents.erase(std::remove_if(parents.begin(), parents.end(), IsShell), parents.end());
    return DescendsFrom(reader, parents);
  }

  // A program other than the target read, or asked for, the text: one is waited for
  // before the Ctrl+V from now on. It is remembered as a reader when it read before
  // any Ctrl+V of this text could have made it read, unless it reads for the window
  // in front (checking what it could paste) or has no window, which cannot be told
  // from the target.
  void SeeReader(DWORD process) {
    lookout_ = TLookout::Expected;
    misses_ = 0;
    if (process == glancer_) {
      glancer_ = 0;
    }
    if (ctrlVs_ > 0 || process == 0 || IsReader(process)) {
      return;
    }
    const std::vector<DWORD> front = TargetProcesses(GetForegroundWindow());
    if (std::find(front.begin(), front.end(), process) != front.end()) {
      return;
    }
    if (readers_.size() >= kMostReaders) {
      readers_.erase(readers_.begin());
    }
    readers_.push_back(process);
  }

  // While a paste is under way the text is for its target. Before any Ctrl+V of it
  // nobody gets it: whoever reads is a clipboard reader, whose look is heard, and
  // the text stays owed. After the Ctrl+V:
  // - the target's processes get it;
  // - a known reader does not;
  // - a reader without a window may be the target (a helper it started to read for
  //   it), and gets it;
  // - a program with a window of its own that is none of the target's is a
  //   clipboard manager that came late, as far as can be told: refused at the first
  //   Ctrl+V, so the target's read is still heard, and served at the second, so a
  //   target of a kind not foreseen gets its text once, late rather than never.
  // Between pastes everybody gets the text.
  [[nodiscard]] bool MayRender(DWORD reader) {
    readByTarget_ = false;
    if (stage_ == TStage::Idle) {
      return true;
    }
    if (ctrlVs_ == 0) {
      return false;
    }
    if (reader != 0 && IsReader(reader)) {
      readByTarget_ =
          std::find(targetProcesses_.begin(), targetProcesses_.end(), reader) != targetProcesses_.end();
      if (readByTarget_) {
        targetReader_ = reader;
      }
      return readByTarget_;
    }
    readByTarget_ = ReadsForTarget(reader);
    if (readByTarget_) {
      targetReader_ = reader;
    }
    return readByTarget_ || reader == 0 || ctrlVs_ >= kMostCtrlVs;
  }

  void Read(DWORD reader, bool rendered) {
    if (reader != 0 && stage_ != TStage::Idle) {
      reader_ = reader;
    }
    if (rendered && (stage_ == TStage::Reading || stage_ == TStage::Settling)) {
      if (readByTarget_ || stage_ == TStage::Settling) {
        // The target read (waiting to send the Ctrl+V again, it may take the first one after all).
        StartInserting();
      } else if (!asked_) {
        // Whoever read may be the target: its answer ends the paste.
        AskTarget();
      }
    } else if (stage_ == TStage::Settling) {
      Trace("read by a reader");
      const auto now = steady_clock::now();
      if (!firstRead_) {
        firstRead_ = now;
      }
      settleUntil_ = std::min(now + kReaderQuiet + kReaderGrace, *firstRead_ + kReaderPatience);
      SeeReader(reader);
      InjectOnceFree();
    } else if (stage_ == TStage::Reading) {
      if (!clipboard_.Watching()) {
        clipboard_.Watch(true);
      }
      // Another program had the clipboard open after the Ctrl+V: the target may
      // have found it held.
      heldAfterCtrlV_ = true;
      SeeReader(reader);
    }
    if (rendered && stage_ == TStage::Unread) {
      // The late read got the text, once: the paste got through after all.
      ClearFailure();
      EndUnread();
    }
  }

  // The reader has read the text; the Ctrl+V goes once it has let the clipboard
  // be for a moment. A clipboard manager opens it again and again for one text
  // (through Wine's bridge, once for every format the X side asks for, about
  // 10 ms apart), and a target that opens it meanwhile pastes nothing. A reader
  // that keeps at it past the grace is not waited for.
  void InjectOnceFree() {
    // Free() also finds a reader that opened the clipboard naming no window, which
    // the look at who opens it cannot see: a Ctrl+V meeting it would be lost,
    // since nothing then shows that the target found the clipboard held.
    const bool quiet =
        (!clipboard_.SeenOpen() || clipboard_.SinceOpened() >= kReaderQuiet) && clipboard_.Free();
    if (quiet || steady_clock::now() >= settleUntil_) {
      Inject();
    }
  }

  void Lost() {
    if (stage_ == TStage::Unread) {
      // Another program replaced the text: nothing is owed any more.
      EndUnread();
      return;
    }
    if (stage_ != TStage::Yielding && stage_ != TStage::Settling && stage_ != TStage::Reading) {
      return;
    }
    if (placings_ >= kMostPlacings) {
      GiveUp(TFailure::ClipboardBusy);
    } else {
      StartPlacing();
    }
  }

  // The clipboard held by another program was let go.
  void Closed() {
    if (stage_ == TStage::Placing) {
      // The target that has just read held it while it inserted the text: the next
      // text goes on now.
      TryPlace();
    } else if (stage_ == TStage::Yielding && glanceSeen_) {
      Inject();
    } else if (stage_ == TStage::Settling && !firstRead_ && steady_clock::now() >= settleUntil_) {
      Advance();
    } else if (stage_ == TStage::Inserting && !TargetHoldsTheClipboard()) {
      Trace("let go by the target");
      if (!asked_) {
        AskAfterTheRead();
      } else if (answeredAt_) {
        Advance();
      }
    }
  }

  // Looks whether the stage under way has come to its end, and moves on if so.
  void Advance() {
    const auto now = steady_clock::now();
    switch (stage_) {
      case TStage::Placing:
        TryPlace();
        break;
      case TStage::Yielding:
        if (glanceSeen_ ? !clipboard_.HeldNow() || now >= yieldFrom_ + kPlaceBound
                        : now >= yieldFrom_ + kGlanceGrace) {
          if (!glanceSeen_ && ++glanceMisses_ >= kReaderMisses) {
            glancer_ = 0;
          } else if (glanceSeen_) {
            glanceMisses_ = 0;
          }
          Inject();
        }
        break;
      case TStage::Settling:
        if (firstRead_) {
          InjectOnceFree();
        } else if (now >= settleUntil_ && (!clipboard_.HeldNow() || now >= settleUntil_ + kPlaceBound)) {
          // No reader this time. A program holding the clipboard for a moment
          // (a glancer) is waited for: the Ctrl+V goes while it is free.
          if (lookout_ == TLookout::Probe || (lookout_ == TLookout::Expected && ++misses_ >= kReaderMisses)) {
            lookout_ = TLookout::None;
          }
          Inject();
        }
        break;
      case TStage::Reading:
        Waiting(now);
        break;
      case TStage::Inserting:
        if ((answeredAt_ && !(askedInRead_ && TargetHoldsTheClipboard())) || now >= insertUntil_) {
          Finish();
        } else if (!asked_ && !TargetHoldsTheClipboard()) {
          AskAfterTheRead();
        }
        break;
      case TStage::Unread:
        if (clipboard_.Read() || now >= sentAt_ + kHungBound || GetForegroundWindow() != target_) {
          EndUnread();
        }
        break;
      case TStage::Idle:
        break;
    }
  }

  // Sets the bound's timer to the moment the stage under way next needs a look:
  // the exact end of its bound or of a reader's quiet time, or kTick from now where
  // it waits for something no event tells.
  void Arm() {
    if (stage_ == TStage::Idle) {
      bound_.Stop();
      return;
    }
    const auto now = steady_clock::now();
    const auto next = NextLook(now);
    if (bound_.Running() && next == armedFor_) {
      return;
    }
    armedFor_ = next;
    bound_.Start(std::max(std::chrono::ceil<milliseconds>(next - now), milliseconds{1}));
  }

  [[nodiscard]] steady_clock::time_point NextLook(steady_clock::time_point now) const {
    const auto poll = now + kTick;
    switch (stage_) {
      case TStage::Placing:
        return std::min(poll, placeUntil_);
      case TStage::Yielding:
        return glanceSeen_ ? std::min(poll, yieldFrom_ + kPlaceBound) : yieldFrom_ + kGlanceGrace;
      case TStage::Settling:
        if (firstRead_) {
          // The quiet time ends kReaderQuiet after the reader was last seen with the
          // clipboard open (the look counts whole milliseconds: one more); past it,
          // the clipboard was held naming no window, and is looked at again.
          auto quietAt =
              clipboard_.SeenOpen() ? now + kReaderQuiet - clipboard_.SinceOpened() + milliseconds{1} : now;
          if (quietAt <= now) {
            quietAt = poll;
          }
          return std::min(quietAt, settleUntil_);
        }
        return now < settleUntil_ ? settleUntil_ : std::min(poll, settleUntil_ + kPlaceBound);
      case TStage::Reading: {
        auto next = sentAt_ + kHungBound;
        if (answeredAt_) {
          const auto answered = *answeredAt_ + kAfterAnswer;
          next = std::min(next, clipboard_.Read() ? answered : std::max(answered, sentAt_ + kLateRead));
        }
        if (!asked_ && !clipboard_.Read()) {
          next = std::min(next, sentAt_ + kReadBound);
        }
        return next;
      }
      case TStage::Inserting:
        if (!asked_ && readerAskedAt_) {
          // Waiting for the reader's answer, or for the end of the wait for it.
          return std::min(*readerAskedAt_ + kReaderAnswer, insertUntil_);
        }
        // Waiting for the clipboard to be let go: looked at, as the watcher may miss it.
        return asked_ && !answeredAt_ ? insertUntil_ : std::min(poll, insertUntil_);
      case TStage::Unread:
        return std::min(poll, sentAt_ + kHungBound);
      case TStage::Idle:
        break;
    }
    return poll;
  }

  // A row of the paste's trace (a build of its own, hotkeys/PasteTrace.h).
  void Trace(const char* step) const {
    static constexpr const char* kNames[] = {"Idle",    "Placing",   "Yielding", "Settling",
                                             "Reading", "Inserting", "Unread"};
    hotkeys::TraceStep(kNames[static_cast<int>(stage_)], step);
  }

  // Reading: the target is asked, waited for, and when nothing was read in time,
  // the Ctrl+V goes once more or the press is given up.
  void Waiting(steady_clock::time_point now) {
    const bool answered = answeredAt_ && now >= *answeredAt_ + kAfterAnswer;
    if (clipboard_.Read()) {
      // Read by a process that may be the target: over once it has answered.
      if (answered || now >= sentAt_ + kHungBound) {
        Finish();
      }
      return;
    }
    if (!asked_ && now >= sentAt_ + kReadBound) {
      AskTarget();
    }
    if ((answered && now >= sentAt_ + kLateRead) || now >= sentAt_ + kHungBound) {
      NotRead(now);
    }
  }

  // The target answers once it is back in its message loop, its Ctrl+V handled.
  void AskTarget() {
    Trace("asked");
    asked_ = true;
    if (target_ == nullptr ||
        SendMessageCallbackW(target_, WM_NULL, 0, 0, &TPasteQueue::Answered, question_) == FALSE) {
      answeredAt_ = steady_clock::now();
    }
  }

  static void CALLBACK Answered(HWND /*window*/, UINT /*msg*/, ULONG_PTR question, LRESULT /*result*/);

  // The target has read. It may still be inserting the text: a program that reads
  // on another thread hands the text to its window afterwards. The keys typed
  // after the press go once the reader has let the clipboard go and the window
  // has answered, so they come after the text.
  void StartInserting() {
    stage_ = TStage::Inserting;
    insertUntil_ = steady_clock::now() + kHungBound;
    asked_ = false;
    answeredAt_.reset();
    ++question_;
    Trace("read by the target");
    // A read by the thread of the window in front: that thread answers once it is
    // back in its message loop, its read over, so it is asked at once, and its
    // answer counts once the clipboard is let go too. Another reader (a thread of
    // its own, another process) hands the text to the window after its read: the
    // window is asked once the reader has let the clipboard go.
    // (Looked up here, not while the reader waits for the render.)
    const HWND open = GetOpenClipboardWindow();
    const bool held = TargetHolds(open);
    askedInRead_ = held && target_ != nullptr &&
                   GetWindowThreadProcessId(open, nullptr) == GetWindowThreadProcessId(target_, nullptr);
    // The window the read came with, when it is not of the target window's thread
    // (the reader may have let the clipboard go already).
    const HWND readWith = clipboard_.ReadWith();
    const bool otherThread =
        readWith != nullptr && target_ != nullptr &&
        GetWindowThreadProcessId(readWith, nullptr) != GetWindowThreadProcessId(target_, nullptr);
    readerWindow_ = !askedInRead_ && otherThread && TargetHolds(readWith) ? readWith : nullptr;
    readerAskedAt_.reset();
    readerAnswered_ = false;
    if (askedInRead_) {
      AskTarget();
    } else if (!held) {
      AskAfterTheRead();
    }
  }

  // The reader has let the clipboard go. One on a thread or in a process of its
  // own hands the text to the target's window now, and that window answers sent
  // messages before it takes what was posted or typed: asked at once, it could
  // answer before the text is on its way, and the keys typed after the press
  // would come first (a reading thread that lost the processor between letting
  // the clipboard go and sending the text, on a busy machine). So the reader is
  // asked first, through the window it read with: it answers once back in its
  // message loop, or while it waits for the target's window to take the text
  // (a thread inside SendMessage answers what it is sent meanwhile), and the
  // question to the target's window then comes behind the text.
  void AskAfterTheRead() {
    const auto now = steady_clock::now();
    if (readerWindow_ != nullptr && !readerAskedAt_) {
      readerAskedAt_ = now;
      Trace("asked the reader");
      if (SendMessageCallbackW(readerWindow_, WM_NULL, 0, 0, &TPasteQueue::ReaderAnswered, question_) !=
          FALSE) {
        return;
      }
      readerAnswered_ = true;
    }
    if (readerWindow_ == nullptr || readerAnswered_ || now >= *readerAskedAt_ + kReaderAnswer) {
      AskTarget();
    }
  }

  static void CALLBACK ReaderAnswered(HWND /*window*/, UINT /*msg*/, ULONG_PTR question, LRESULT /*result*/);

  // Whether the process that read, or another of the target's, has the clipboard
  // open. A clipboard manager reading after it does not count.
  [[nodiscard]] bool TargetHoldsTheClipboard() const { return TargetHolds(GetOpenClipboardWindow()); }

  // Whether `open`, the window that has the clipboard open, is the reader's or the target's.
  [[nodiscard]] bool TargetHolds(HWND open) const {
    const DWORD holder = ProcessOf(open);
    return holder != 0 &&
           (holder == targetReader_ ||
            std::find(targetProcesses_.begin(), targetProcesses_.end(), holder) != targetProcesses_.end());
  }

  // Whether the target may have found the clipboard held by another program when
  // it would have opened it: one was heard reading, or seen with it open, after
  // the Ctrl+V.
  [[nodiscard]] bool HeldAfterCtrlV() const { return heldAfterCtrlV_ || heldBy_ != 0; }

  // Nobody read the text in time. On a sign that the target found the clipboard
  // held, the Ctrl+V goes once more, unless the person has gone to another window
  // meanwhile. Without one, the target may still read: the press ends, and the
  // text stays owed to it (Unread) while it answered and the bound lasts.
  void NotRead(steady_clock::time_point now) {
    const bool sameWindow = GetForegroundWindow() == target_;
    if (ctrlVs_ < kMostCtrlVs && sameWindow && HeldAfterCtrlV()) {
      StartSettling(now, kReaderGrace);
    } else if (sameWindow && now < sentAt_ + kHungBound) {
      Fail(TFailure::NotPasted);
      stage_ = TStage::Unread;
    } else {
      GiveUp(TFailure::NotPasted);
    }
  }

  // Unread is over: the late read came, the bound passed, or the person went on.
  void EndUnread() {
    LearnGlancer();
    clipboard_.Watch(false);
    bound_.Stop();
    stage_ = TStage::Idle;
    Next();
  }

  void Finish() {
    LearnGlancer();
    clipboard_.Watch(false);
    bound_.Stop();
    stage_ = TStage::Idle;
    ClearFailure();
    hold_.Release();
    Next();
  }

  void GiveUp(TFailure failure) {
    LearnGlancer();
    clipboard_.Watch(false);
    bound_.Stop();
    stage_ = TStage::Idle;
    Fail(failure);
    Next();
  }

  // The press has ended without a paste: a beep, the key named in the status bar,
  // and the keys typed after it go.
  void Fail(TFailure failure) {
    (void)MessageBeep(MB_ICONERROR);
    if (!failureShown_) {
      statusBefore_ = form_->StatusBar1.PanelText();
      failureShown_ = true;
    }
    form_->StatusBar1.SetPanelText(PasteFailedText(slot_->KeyLabel, failure));
    hold_.Release();
  }

  // Kept input the system would not take (the secure desktop, a window run as
  // administrator) could not be sent within its bound: the status bar says how much.
  void Unsent(int keys, int clicks) {
    if (form_ == nullptr) {
      return;
    }
    if (!failureShown_) {
      statusBefore_ = form_->StatusBar1.PanelText();
      failureShown_ = true;
    }
    form_->StatusBar1.SetPanelText(UnsentText(keys, clicks));
  }

  // A paste got through: the status bar shows again what it showed before a
  // failed one.
  void ClearFailure() {
    if (failureShown_) {
      failureShown_ = false;
      form_->StatusBar1.SetPanelText(statusBefore_);
    }
  }

  TForm1* form_ = nullptr;
  std::deque<const TSnippetSlot*> waiting_;
  TStage stage_ = TStage::Idle;
  // The press under way.
  const TSnippetSlot* slot_ = nullptr;
  std::wstring text_;
  int placings_ = 0;  // of this text: the first, and again after another program took the clipboard
  int ctrlVs_ = 0;    // Ctrl+V sent for this text
  // Placing: a busy clipboard is tried until then.
  steady_clock::time_point placeUntil_;
  // Settling: the reader's first read of this text, and the end of the wait for it.
  std::optional<steady_clock::time_point> firstRead_;
  steady_clock::time_point settleUntil_;
  // Reading: the foreground window the Ctrl+V went to, the processes that read for
  // it, when it went, and what the target answered.
  HWND target_ = nullptr;
  std::vector<DWORD> targetProcesses_;
  steady_clock::time_point sentAt_;
  bool heldAfterCtrlV_ = false;  // another program was heard reading after the Ctrl+V
  DWORD heldBy_ = 0;             // ... or seen with the clipboard open: this process
  ULONG_PTR question_ = 0;       // the question about this Ctrl+V
  bool asked_ = false;
  std::optional<steady_clock::time_point> answeredAt_;
  bool readByTarget_ = false;  // the latest render went to the target
  DWORD targetReader_ = 0;     // ... to this process
  // Inserting: a target that does not answer is not waited for after this.
  steady_clock::time_point insertUntil_;
  bool askedInRead_ = false;  // the target's window was asked while its thread read
  // ... or a reader on a thread or in a process of its own read with this window,
  // which is asked first, and when, and whether it answered.
  HWND readerWindow_ = nullptr;
  std::optional<steady_clock::time_point> readerAskedAt_;
  bool readerAnswered_ = false;
  // Clipboard readers: whether one is looked for, and the processes seen reading a
  // text before its Ctrl+V.
  TLookout lookout_ = TLookout::Probe;
  int misses_ = 0;
  // The known glancer (0: none), the texts in a row it missed, and Yielding: when
  // the wait for it began and whether it has opened the clipboard since the placing.
  DWORD glancer_ = 0;
  int glanceMisses_ = 0;
  // The first program other than the target's seen opening the clipboard during
  // the paste under way, and the last that asked for its text.
  DWORD opener_ = 0;
  DWORD reader_ = 0;
  steady_clock::time_point yieldFrom_;
  bool glanceSeen_ = false;
  std::vector<DWORD> readers_;
  bool failureShown_ = false;
  std::wstring statusBefore_;
  sys::TClipboardText clipboard_;
  // The end of the stage's bound, or its next look (Arm), and the target's answer
  // handled from the message loop.
  forms::TTimer bound_;
  steady_clock::time_point armedFor_;
  forms::TPostedCall answer_;
  sys::TKeyHold hold_;
};

TPasteQueue Pastes;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void CALLBACK TPasteQueue::Answered(HWND /*window*/, UINT /*msg*/, ULONG_PTR question, LRESULT /*result*/) {
  // Called from this thread's message loop: the exception wall is needed here too.
  try {
    if ((Pastes.stage_ == TStage::Reading || Pastes.stage_ == TStage::Inserting) &&
        question == Pastes.question_) {
      Pastes.answeredAt_ = steady_clock::now();
      // The system may call this from inside a call of this thread (at once, when
      // the target is this program's own window): the paste moves on from the
      // message loop.
      if (!Pastes.answer_.Post()) {
        Pastes.bound_.Start(kTick);
      }
    }
  } catch (...) {
    forms::Application.HandleException();
  }
}

void CALLBACK TPasteQueue::ReaderAnswered(HWND /*window*/, UINT /*msg*/, ULONG_PTR question,
                                          LRESULT /*result*/) {
  // Called from this thread's message loop: the exception wall is needed here too.
  try {
    if (Pastes.stage_ == TStage::Inserting && question == Pastes.question_ && !Pastes.readerAnswered_) {
      Pastes.readerAnswered_ = true;
      Pastes.Trace("the reader answered");
      // Moves on from the message loop, as the target's answer does.
      if (!Pastes.answer_.Post()) {
        Pastes.bound_.Start(kTick);
      }
    }
  } catch (...) {
    forms::Application.HandleException();
  }
}

}  // namespace

void BeginPastes(const std::bitset<256>& liveKeys) { Pastes.Begin(liveKeys); }

void EndPastes() { Pastes.End(); }

void ClosePastes() { Pastes.Close(); }

void Paste(TForm1& form, const TSnippetSlot& slot) { Pastes.Press(form, slot); }
