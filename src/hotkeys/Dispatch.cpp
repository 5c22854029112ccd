// A live key was pressed: paste its slot's text into the focused application.
//
// The paste goes through the clipboard, which holds one text at a time, and the
// target reads it whenever it gets round to the Ctrl+V. So the pastes are served
// one at a time, in the order the keys were pressed, and the next text goes on
// the clipboard only once the target has taken the one before:
//
// 1. The slot's text is placed on the clipboard with delayed rendering: nothing is
//    copied until a program asks for it, and the asking is what tells us who read.
//    While another program holds the clipboard open, placing is tried again until
//    the bound below; then the press is given up, with a beep and the key named in
//    the status bar.
// 2. Ctrl+V is injected. The window in the foreground at that moment is the target.
//    Where a program reads every new text (a clipboard manager), the Ctrl+V waits
//    until it has read this one and closed the clipboard again: a target that
//    tried to paste while the clipboard was open would paste nothing. A reader is
//    looked for, for a moment, at the first paste after 启用, and waited for from
//    a paste where a program other than the target read first.
// 3. The paste is over when the target's process reads the text. A read by any
//    other program (a clipboard manager, the bridge to another desktop's
//    clipboard) does not count; when such a reader took the text first, or the
//    target never pastes, the paste is over when the bound has passed.
// 4. The next waiting press starts.
#include <chrono>
#include <deque>
#include <iterator>
#include <string>
#include <utility>

#include "forms/Clipboard.h"
#include "forms/Timer.h"
#include "hotkeys/Paste.h"
#include "hotkeys/SlotTable.h"
#include "shell/MainForm.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The longest a paste holds the next one back: while the clipboard stays busy, and
// while waiting for a target whose read cannot be told from another program's.
// It must outlast a slow program's paste, with a clipboard manager reading every
// text first: into a program that takes 150 ms to handle Ctrl+V, 250 ms was the
// shortest bound that kept the order (200 ms did not), on a quiet machine and a
// busy one; 400 ms leaves room for slower programs.
constexpr milliseconds kPasteBound{400};
// How often a busy clipboard is tried again, after quick tries a millisecond
// apart.
constexpr milliseconds kRetryInterval{10};
constexpr int kQuickTries = 50;
// How long the first Ctrl+V after 启用 looks for a clipboard reader, and how long
// a Ctrl+V waits for a reader that has been seen (a clipboard manager reads
// within a few milliseconds, through Wine's bridge to the X clipboard within
// about 60). When none comes, the Ctrl+V goes anyway.
constexpr milliseconds kProbeGrace{50};
constexpr milliseconds kReaderGrace{150};
// A reader that did not read this many texts in a row is not waited for again
// until it is seen once more.
constexpr int kReaderMisses = 3;
// Presses that may wait behind the paste under way: a key held down repeats about
// thirty times a second, and what waits is pasted after the key is let go. Presses
// beyond this are ignored, as a full keyboard buffer ignores keys.
constexpr size_t kMostWaiting = 64;

// Ctrl down, V down, V up, Ctrl up, in one call: the system inserts the four
// events together, so a key the user presses meanwhile (the next snippet key) is
// never taken as Ctrl+key, nor a letter as part of the paste.
void InjectCtrlV() {
  constexpr WORD kV = 0x56;
  const auto key = [](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    return input;
  };
  INPUT inputs[] = {key(VK_CONTROL, 0), key(kV, 0), key(kV, KEYEVENTF_KEYUP),
                    key(VK_CONTROL, KEYEVENTF_KEYUP)};
  (void)SendInput(static_cast<UINT>(std::size(inputs)), inputs, sizeof(INPUT));
}

DWORD ForegroundProcess() {
  DWORD process = 0;
  if (const HWND foreground = GetForegroundWindow()) {
    (void)GetWindowThreadProcessId(foreground, &process);
  }
  return process;
}

// Shown in the status bar when a press was given up because the clipboard stayed busy.
std::wstring PasteFailedText(const wchar_t* key) {
  return std::wstring(key) + L" 未能粘贴：剪贴板被其他程序占用";
}

class TPasteQueue {
 public:
  TPasteQueue() {
    clipboard_.OnRead = [this](DWORD reader) { Read(reader); };
    timer_.OnTimer = [this] { Tick(); };
  }

  void Press(TForm1& form, const TSnippetSlot& slot) {
    form_ = &form;
    if (waiting_.size() >= kMostWaiting) {
      return;
    }
    waiting_.push_back(&slot);
    Next();
  }

  void DropWaiting() {
    waiting_.clear();
    probing_ = true;
    failureShown_ = false;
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
      box.SelectAll();
      text_ = box.Text();
      // An empty slot pastes nothing: a Ctrl+V would paste whatever the user
      // copied last.
      if (text_.empty()) {
        continue;
      }
      slot_ = &slot;
      stage_ = TStage::Placing;
      deadline_ = steady_clock::now() + kPasteBound;
      TryPlace();
    }
  }

  // The target that has just read the text holds the clipboard open while it
  // inserts it (an edit box does): tries a millisecond apart, for up to 50 ms, see
  // it let go sooner than the timer, whose ticks come no closer than 10 ms. Nobody
  // waits on this thread meanwhile: the text has been rendered.
  bool PlaceSoon() {
    for (int attempt = 0; attempt < kQuickTries; ++attempt) {
      if (clipboard_.Place(text_)) {
        return true;
      }
      Sleep(1);
    }
    return clipboard_.Place(text_);
  }

  void TryPlace() {
    if (PlaceSoon()) {
      ClearFailure();
      if (readerSeen_ || probing_) {
        stage_ = TStage::Settling;
        readerDone_ = false;
        deadline_ = steady_clock::now() + (readerSeen_ ? kReaderGrace : kProbeGrace);
        timer_.Start(kRetryInterval);
      } else {
        Inject();
      }
    } else if (steady_clock::now() >= deadline_) {
      GiveUp();
    } else {
      timer_.Start(kRetryInterval);
    }
  }

  void Inject() {
    target_ = ForegroundProcess();
    stage_ = TStage::Reading;
    deadline_ = steady_clock::now() + kPasteBound;
    InjectCtrlV();
    timer_.Start(kPasteBound);
  }

  // The reader has read the text; the Ctrl+V goes once it has closed
  // the clipboard again.
  void InjectOnceFree() {
    // A reader that keeps the clipboard open past the grace is not waited for.
    if (clipboard_.Free() || steady_clock::now() >= deadline_) {
      Inject();
    } else {
      timer_.Start(kRetryInterval);
    }
  }

  void Read(DWORD reader) {
    if (stage_ == TStage::Settling) {
      readerDone_ = true;
      SeeReader();
      deadline_ = steady_clock::now() + kReaderGrace;
      InjectOnceFree();
    } else if (stage_ == TStage::Reading && reader != 0 && reader == target_) {
      Finish();
    } else if (stage_ == TStage::Reading) {
      // Someone else read first: wait for it before the next Ctrl+V.
      SeeReader();
    }
  }

  void Tick() {
    switch (stage_) {
      case TStage::Placing:
        timer_.Stop();
        TryPlace();
        break;
      case TStage::Settling:
        timer_.Stop();
        if (readerDone_) {
          InjectOnceFree();
        } else if (steady_clock::now() >= deadline_) {
          // No reader this time.
          probing_ = false;
          if (readerSeen_ && ++misses_ >= kReaderMisses) {
            readerSeen_ = false;
          }
          Inject();
        } else {
          timer_.Start(kRetryInterval);
        }
        break;
      case TStage::Reading:
        if (steady_clock::now() >= deadline_) {
          Finish();
        }
        break;
      case TStage::Idle:
        timer_.Stop();
        break;
    }
  }

  void SeeReader() {
    readerSeen_ = true;
    probing_ = false;
    misses_ = 0;
  }

  void Finish() {
    timer_.Stop();
    stage_ = TStage::Idle;
    Next();
  }

  void GiveUp() {
    timer_.Stop();
    stage_ = TStage::Idle;
    (void)MessageBeep(MB_ICONERROR);
    if (!failureShown_) {
      statusBefore_ = form_->StatusBar1.PanelText();
      failureShown_ = true;
    }
    form_->StatusBar1.SetPanelText(PasteFailedText(slot_->KeyLabel));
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
  DWORD target_ = 0;
  steady_clock::time_point deadline_;
  // The Ctrl+V waits for a clipboard reader at the first paste after 启用 (probing)
  // and from a paste where a program other than the target read the text (seen)
  // until it missed kReaderMisses texts in a row.
  bool probing_ = true;
  bool readerSeen_ = false;
  int misses_ = 0;
  bool readerDone_ = false;  // while settling: it has read this one
  bool failureShown_ = false;
  std::wstring statusBefore_;
  forms::TClipboardText clipboard_;
  forms::TTimer timer_;
};

TPasteQueue Pastes;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

void DropWaitingPastes() { Pastes.DropWaiting(); }

void TForm1::WMHotKey(forms::TMessage& msg) {
  // Every slot is looked at, even after a match; the identifiers are distinct atoms.
  for (const TSnippetSlot& slot : SnippetSlots) {
    if (std::cmp_equal(msg.WParam, HotKeyIds[static_cast<size_t>(slot.IdIndex)])) {
      Pastes.Press(*this, slot);
    }
  }
  msg.Result = 0;
}
