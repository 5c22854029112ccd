// A live key was pressed: its slot's text goes into the focused application
// through the clipboard and an injected Ctrl+V.
//
// The clipboard holds one text at a time and the target reads it whenever it gets
// round to the Ctrl+V, while the person goes on typing. So the pastes are served
// one at a time, in the order the keys were pressed, and while one is under way
// the keys typed after it are held back (forms::TKeyHold) and go on once it is
// over: text and typing arrive in the order they were pressed.
//
// 1. The text is placed with delayed rendering: nothing is copied until a program
//    asks, and the asking tells who read. Beside it go the marks that keep it out
//    of clipboard histories. While another program holds the clipboard open,
//    placing is tried again until kPlaceBound; then the press is given up, with a
//    beep and the key named in the status bar.
// 2. Where a program reads every new text (a clipboard manager that ignores the
//    marks), the Ctrl+V waits until it has read this one and closed the clipboard:
//    a target opening it meanwhile would paste nothing. Such a reader is looked
//    for at the first paste after 启用 and remembered.
// 3. Ctrl+V is injected. The paste is over at the first read by a process that is
//    not a known reader. Where a reader took the text first the target's read
//    cannot be heard: after kReadBound the target is asked whether it is still
//    busy (a message it answers once it is back in its message loop) and the
//    paste is over when it answers, or when it has not answered for as long as
//    Windows takes to call a window hung. A text nobody read by then was not
//    pasted (a window that ignores Ctrl+V, an elevated one): beep and status bar.
// 4. Another program that empties the clipboard before the target has read gets
//    our text placed again, once; a second time the press is given up.
// 5. The held keys go on, and the next press starts.
//
// docs/paste.md tells what was measured to choose each bound.
#include "hotkeys/Paste.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "forms/Application.h"
#include "forms/Clipboard.h"
#include "forms/KeyHold.h"
#include "forms/Timer.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a clipboard that another program holds open is tried before the press
// is given up.
constexpr milliseconds kPlaceBound{400};
// How often the paste looks at the clock, the clipboard and the target.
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
// How often our text is placed again when another program empties the clipboard
// before the target has read.
constexpr int kMostPlacings = 2;
// The longest one paste lasts, and so the longest the keys after it are held: two
// placings and two Ctrl+V, each waited for to the end.
constexpr milliseconds kMostAPasteLasts =
    2 * (kPlaceBound + kReaderGrace + kReaderPatience + kHungBound) + milliseconds{500};
// Presses that may wait behind the paste under way when nothing holds the keys
// back (the hook could not be installed): more are ignored, as a full keyboard
// buffer ignores keys.
constexpr size_t kMostWaiting = 64;
// Processes remembered as clipboard readers.
constexpr size_t kMostReaders = 16;

enum class TFailure { ClipboardBusy, NotPasted };

// Shown in the status bar when a press was given up.
std::wstring PasteFailedText(const wchar_t* key, TFailure failure) {
  return std::wstring(key) + (failure == TFailure::ClipboardBusy ? L" 未能粘贴：剪贴板被其他程序占用"
                                                                 : L" 未能粘贴：目标程序没有粘贴");
}

// Ctrl down, V down, V up, Ctrl up, in one call: the system inserts the four
// events together, so a key pressed meanwhile is never taken as Ctrl+key. They
// carry the mark that lets them pass the keys held back, and go after the keys
// the hold let go before.
void InjectCtrlV(forms::TKeyHold& hold) {
  constexpr WORD kV = 0x56;
  const auto key = [](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    input.ki.dwExtraInfo = forms::TKeyHold::OwnInput;
    return input;
  };
  hold.Send({key(VK_CONTROL, 0), key(kV, 0), key(kV, KEYEVENTF_KEYUP), key(VK_CONTROL, KEYEVENTF_KEYUP)});
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  if (window != nullptr) {
    (void)GetWindowThreadProcessId(window, &process);
  }
  return process;
}

// The process that reads what the foreground window pastes. The window of a store
// app belongs to a frame host; the app's own window inside it belongs to the app.
DWORD TargetProcess(HWND foreground) {
  wchar_t name[32] = {};
  if (foreground != nullptr && GetClassNameW(foreground, name, static_cast<int>(std::size(name))) > 0 &&
      std::wstring_view(name) == L"ApplicationFrameWindow") {
    if (const HWND app = FindWindowExW(foreground, nullptr, L"Windows.UI.Core.CoreWindow", nullptr)) {
      return ProcessOf(app);
    }
  }
  return ProcessOf(foreground);
}

class TPasteQueue {
 public:
  TPasteQueue() {
    clipboard_.MayRender = [this](DWORD reader) { return MayRender(reader); };
    clipboard_.OnRead = [this](DWORD reader, bool rendered) { Read(reader, rendered); };
    clipboard_.OnLost = [this] { Lost(); };
    // The target that has just read holds the clipboard open while it inserts the
    // text: the next text goes on as soon as it lets go, rather than at the next tick.
    clipboard_.OnClosed = [this] {
      if (stage_ == TStage::Placing) {
        TryPlace();
      }
    };
    ticks_.OnTimer = [this] { Tick(); };
  }

  void Begin(const std::bitset<256>& liveKeys) {
    probing_ = true;
    (void)hold_.Start(liveKeys, kMostAPasteLasts);
  }

  void End() {
    waiting_.clear();
    // A Ctrl+V already sent is followed to its end; one not yet sent is not sent.
    if (stage_ == TStage::Placing || stage_ == TStage::Settling) {
      clipboard_.Watch(false);
      ticks_.Stop();
      stage_ = TStage::Idle;
    }
    hold_.Stop();
    probing_ = true;
    failureShown_ = false;
  }

  void Press(TForm1& form, const TSnippetSlot& slot) {
    form_ = &form;
    if (waiting_.size() >= kMostWaiting) {
      hold_.Release();
      return;
    }
    waiting_.push_back(&slot);
    Next();
  }

 private:
  // Placing: the clipboard was busy; Settling: placed, waiting for a clipboard
  // reader to read it; Reading: Ctrl+V injected, waiting for the target.
  enum class TStage { Idle, Placing, Settling, Reading };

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
      injected_ = false;
      resent_ = false;
      StartPlacing();
      // After the Ctrl+V, which does not wait for it.
      box.SelectAll();
    }
  }

  void StartPlacing() {
    stage_ = TStage::Placing;
    placeUntil_ = steady_clock::now() + kPlaceBound;
    ++placings_;
    TryPlace();
  }

  void TryPlace() {
    if (!clipboard_.Place(text_)) {
      if (steady_clock::now() >= placeUntil_) {
        GiveUp(TFailure::ClipboardBusy);
        return;
      }
      if (!clipboard_.Watching()) {
        // Told when the program holding the clipboard lets it go.
        clipboard_.Watch(true);
      }
      if (!ticks_.Running()) {
        // Tried again at every tick until the bound.
        ticks_.Start(kTick);
      }
      return;
    }
    if (injected_) {
      // Placed again after another program took the clipboard: the Ctrl+V sent
      // before is still on its way to the target.
      clipboard_.Watch(true);
      stage_ = TStage::Reading;
      ticks_.Start(kTick);
    } else if (readerSeen_ || probing_) {
      // Who opens the clipboard from now on is looked at: the reader taking the
      // text, and how long it keeps at it.
      clipboard_.Watch(true);
      stage_ = TStage::Settling;
      readerDone_ = false;
      settleUntil_ = steady_clock::now() + (readerSeen_ ? kReaderGrace : kProbeGrace);
      ticks_.Start(kTick);
    } else {
      // No clipboard reader is known: the Ctrl+V goes at once.
      Inject();
    }
  }

  // The Ctrl+V goes first; what a paste needs to know of it is found out while it
  // is on its way. The target's read reaches this thread only through its message
  // loop, which it is not back in before all of that is set.
  void Inject() {
    InjectCtrlV(hold_);
    const auto now = steady_clock::now();
    target_ = GetForegroundWindow();
    stage_ = TStage::Reading;
    injected_ = true;
    asked_ = false;
    answered_ = false;
    ++question_;  // an answer to the question about an earlier Ctrl+V is late
    askAt_ = now + kReadBound;
    hungAt_ = now + kHungBound;
    targetProcess_ = TargetProcess(target_);
    // Who opens the clipboard matters from here on only beside a clipboard reader
    // (the quiet time before a second Ctrl+V): otherwise the look every millisecond
    // is not taken, and the target does not share the machine with it.
    if (!readerSeen_ && !probing_) {
      clipboard_.Watch(false);
    }
    ticks_.Start(kTick);
  }

  [[nodiscard]] bool IsReader(DWORD process) const {
    return std::find(readers_.begin(), readers_.end(), process) != readers_.end();
  }

  void SeeReader(DWORD process) {
    readerSeen_ = true;
    probing_ = false;
    misses_ = 0;
    // The foreground program checking what it could paste is not a reader.
    if (!IsReader(process) && process != TargetProcess(GetForegroundWindow())) {
      if (readers_.size() >= kMostReaders) {
        readers_.erase(readers_.begin());
      }
      readers_.push_back(process);
    }
  }

  // While a paste is under way the text is for its target alone: a clipboard
  // reader asking for it gets nothing and the text stays owed, so the target's
  // read is always heard, and the snippet stays out of the reader's history. The
  // target is the process that reads for the foreground window of the Ctrl+V, or
  // a process that opens the clipboard without naming a window and is not known
  // as a reader. Between pastes everybody gets the text.
  [[nodiscard]] bool MayRender(DWORD reader) const {
    if (stage_ == TStage::Idle) {
      return true;
    }
    const bool sent = stage_ == TStage::Reading || (stage_ == TStage::Settling && injected_);
    return sent && (reader == targetProcess_ || (reader == 0 && !IsReader(0)));
  }

  void Read(DWORD reader, bool rendered) {
    if (rendered && (stage_ == TStage::Reading || stage_ == TStage::Settling)) {
      // The target read (waiting to send the Ctrl+V again, it may take the first one after all).
      Finish();
    } else if (stage_ == TStage::Settling) {
      const auto now = steady_clock::now();
      if (!readerDone_) {
        patienceUntil_ = now + kReaderPatience;
      }
      settleUntil_ = std::min(now + kReaderQuiet + kReaderGrace, patienceUntil_);
      readerDone_ = true;
      SeeReader(reader);
      InjectOnceFree();
    } else if (stage_ == TStage::Reading) {
      if (!clipboard_.Watching()) {
        clipboard_.Watch(true);
      }
      SeeReader(reader);
    }
  }

  // The reader has read the text; the Ctrl+V goes once it has let the clipboard
  // be for a moment. A clipboard manager opens it again and again for one text
  // (through Wine's bridge, once for every format the X side asks for, about
  // 10 ms apart), and a target that opens it meanwhile pastes nothing. A reader
  // that keeps at it past the grace is not waited for.
  void InjectOnceFree() {
    const bool quiet =
        !clipboard_.SeenOpen() || (clipboard_.SinceOpened() >= kReaderQuiet && clipboard_.Free());
    if (quiet || steady_clock::now() >= settleUntil_) {
      Inject();
    }
  }

  void Lost() {
    if (stage_ != TStage::Settling && stage_ != TStage::Reading) {
      return;
    }
    if (placings_ >= kMostPlacings) {
      GiveUp(TFailure::ClipboardBusy);
    } else {
      StartPlacing();
    }
  }

  void Tick() {
    const auto now = steady_clock::now();
    switch (stage_) {
      case TStage::Placing:
        TryPlace();
        break;
      case TStage::Settling:
        if (readerDone_) {
          InjectOnceFree();
        } else if (now >= settleUntil_) {
          // No reader this time.
          probing_ = false;
          if (readerSeen_ && ++misses_ >= kReaderMisses) {
            readerSeen_ = false;
          }
          Inject();
        }
        break;
      case TStage::Reading:
        if (now >= hungAt_) {
          TargetDone(false);
        } else if (answered_ && now >= answeredAt_ + kAfterAnswer) {
          TargetDone(true);
        } else if (now >= askAt_ && !asked_) {
          AskTarget();
        }
        break;
      case TStage::Idle:
        ticks_.Stop();
        break;
    }
  }

  // The target answers once it is back in its message loop, its Ctrl+V handled.
  void AskTarget() {
    asked_ = true;
    if (target_ == nullptr ||
        SendMessageCallbackW(target_, WM_NULL, 0, 0, &TPasteQueue::Answered, question_) == FALSE) {
      TargetDone(true);
    }
  }

  static void CALLBACK Answered(HWND /*window*/, UINT /*msg*/, ULONG_PTR question, LRESULT /*result*/);

  // The target answered, or did not answer for so long that it is taken as hung,
  // and did not read: nothing was pasted. It may have found the clipboard held open
  // by a reader at its Ctrl+V, so the Ctrl+V goes once more, unless the person has
  // gone to another window meanwhile.
  void TargetDone(bool answered) {
    if (clipboard_.Read()) {
      Finish();
    } else if (answered && !resent_ && GetForegroundWindow() == target_) {
      resent_ = true;
      if (!clipboard_.Watching()) {
        clipboard_.Watch(true);
      }
      stage_ = TStage::Settling;
      readerDone_ = true;
      settleUntil_ = steady_clock::now() + kReaderGrace;
      patienceUntil_ = steady_clock::now() + kReaderPatience;
      InjectOnceFree();
    } else {
      GiveUp(TFailure::NotPasted);
    }
  }

  void Finish() {
    clipboard_.Watch(false);
    ticks_.Stop();
    stage_ = TStage::Idle;
    ClearFailure();
    hold_.Release();
    Next();
  }

  void GiveUp(TFailure failure) {
    clipboard_.Watch(false);
    ticks_.Stop();
    stage_ = TStage::Idle;
    (void)MessageBeep(MB_ICONERROR);
    if (!failureShown_) {
      statusBefore_ = form_->StatusBar1.PanelText();
      failureShown_ = true;
    }
    form_->StatusBar1.SetPanelText(PasteFailedText(slot_->KeyLabel, failure));
    hold_.Release();
    Next();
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
  const TSnippetSlot* slot_ = nullptr;
  std::wstring text_;
  int placings_ = 0;       // of this text: the first, and again after another program took the clipboard
  bool injected_ = false;  // the Ctrl+V of this text has been sent
  bool resent_ = false;    // ... and sent again after nobody read the text
  steady_clock::time_point placeUntil_;     // a busy clipboard is tried until then
  steady_clock::time_point settleUntil_;    // a reader is waited for until then
  steady_clock::time_point patienceUntil_;  // ... and never past this, set at its first read
  // The target: the foreground window when the Ctrl+V went, and the process that reads for it.
  HWND target_ = nullptr;
  DWORD targetProcess_ = 0;
  steady_clock::time_point askAt_;   // the target is asked then whether it is busy
  steady_clock::time_point hungAt_;  // a target silent until then is not waited for
  ULONG_PTR question_ = 0;           // the question about this Ctrl+V
  bool asked_ = false;
  bool answered_ = false;
  steady_clock::time_point answeredAt_;
  // The Ctrl+V waits for a clipboard reader at the first paste after 启用 (probing)
  // and from a paste where a reader read the text (seen) until it missed
  // kReaderMisses texts in a row.
  bool probing_ = true;
  bool readerSeen_ = false;
  int misses_ = 0;
  bool readerDone_ = false;     // while settling: it has read this one
  std::vector<DWORD> readers_;  // processes that read one of our texts before its Ctrl+V
  bool failureShown_ = false;
  std::wstring statusBefore_;
  forms::TClipboardText clipboard_;
  forms::TTimer ticks_;
  forms::TKeyHold hold_;
};

TPasteQueue Pastes;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void CALLBACK TPasteQueue::Answered(HWND /*window*/, UINT /*msg*/, ULONG_PTR question, LRESULT /*result*/) {
  // Called from this thread's message loop: the exception wall is needed here too.
  try {
    if (Pastes.stage_ == TStage::Reading && question == Pastes.question_) {
      Pastes.answered_ = true;
      Pastes.answeredAt_ = steady_clock::now();
    }
  } catch (...) {
    forms::Application.HandleException();
  }
}

}  // namespace

void BeginPastes(const std::bitset<256>& liveKeys) { Pastes.Begin(liveKeys); }

void EndPastes() { Pastes.End(); }

void Paste(TForm1& form, const TSnippetSlot& slot) { Pastes.Press(form, slot); }
