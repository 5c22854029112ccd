#include "forms/Controls.h"

#include <commctrl.h>

#include "forms/Application.h"
#include "forms/Exception.h"

namespace forms {

namespace {

constexpr wchar_t kGroupBoxClass[] = L"FormsGroupBox";

int Scale(int value, int dpi) { return MulDiv(value, dpi, USER_DEFAULT_SCREEN_DPI); }

struct Bounds {
  int left;
  int top;
  int width;
  int height;
};

// The control's place at `dpi`. The edges are scaled, not the sizes: rounded
// apart, a control laid out flush with the form's edge (the status bar) would end
// a pixel beyond it at 144 dpi.
Bounds ScaledBounds(const TControlDesign& d, int dpi) {
  const int left = Scale(d.Left, dpi);
  const int top = Scale(d.Top, dpi);
  return {left, top, Scale(d.Left + d.Width, dpi) - left, Scale(d.Top + d.Height, dpi) - top};
}

// A container that draws an etched frame and passes its children's notifications
// on to the form, where the controls' handlers are found.
LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
      return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      const HDC dc = BeginPaint(hwnd, &ps);
      RECT frame{};
      (void)GetClientRect(hwnd, &frame);
      // The frame starts half a line below the top edge, where a caption would sit.
      TEXTMETRICW metrics{};
      const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
      const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
      (void)GetTextMetricsW(dc, &metrics);
      if (old != nullptr) {
        (void)SelectObject(dc, old);
      }
      frame.top += metrics.tmHeight / 2;
      (void)DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      (void)EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

TControl::TControl(TForm& owner, std::wstring name) : name_(std::move(name)) { owner.Register(this); }

void TControl::CreateWnd(const TControlDesign& design, HWND parent, int dpi, HFONT font) {
  design_ = &design;
  DWORD style = WS_CHILD | Style();
  if (design.Visible) {
    style |= WS_VISIBLE;
  }
  if (!design.Enabled) {
    style |= WS_DISABLED;
  }
  if (design.TabOrder < 0) {
    style &= ~static_cast<DWORD>(WS_TABSTOP);
  }
  const Bounds bounds = ScaledBounds(design, dpi);
  handle_ = CreateWindowExW(ExStyle(), ClassName(), design.Caption != nullptr ? design.Caption : L"", style,
                            bounds.left, bounds.top, bounds.width, bounds.height, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.Id)),
                            GetModuleHandleW(nullptr), nullptr);
  if (handle_ == nullptr) {
    throw WindowNotCreated(name_);
  }
  // Not shown yet: nothing to redraw.
  (void)SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  AfterCreate();
}

void TControl::Place(int dpi, HFONT font) const {
  if (handle_ == nullptr) {
    return;
  }
  const Bounds bounds = ScaledBounds(*design_, dpi);
  (void)SetWindowPos(handle_, nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
  (void)SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

bool TControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }

void TControl::SetEnabled(bool enabled) {
  const HWND focus = GetFocus();
  const bool hadFocus = focus != nullptr && (focus == handle_ || IsChild(handle_, focus) != FALSE);
  (void)EnableWindow(handle_, enabled ? TRUE : FALSE);
  // A disabled control takes no keys: hand the focus on, or the keyboard would be
  // stuck on a control that ignores it.
  if (!enabled && hadFocus) {
    const HWND next = GetNextDlgTabItem(GetAncestor(handle_, GA_ROOT), handle_, FALSE);
    if (next != nullptr) {
      (void)SetFocus(next);
    }
  }
}

bool TControl::Visible() const { return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) { (void)ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE); }

std::wstring TControl::Text() const {
  const int length = GetWindowTextLengthW(handle_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(handle_, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied));
  return text;
}

void TControl::SetText(const std::wstring& text) { (void)SetWindowTextW(handle_, text.c_str()); }

void TButton::Click() {
  if (OnClick) {
    OnClick();
  }
}

void TButton::Command(WORD code) {
  if (code == BN_CLICKED) {
    Click();
  }
}

bool TCheckBox::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
  (void)SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TCheckBox::Command(WORD code) {
  if (code == BN_CLICKED && OnClick) {
    OnClick();
  }
}

void TEdit::AfterCreate() {
  // 0 lifts the control's default limit of 30,000 characters to its maximum.
  (void)SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
}

void TEdit::SelectAll() { (void)SendMessageW(Handle(), EM_SETSEL, 0, -1); }

const wchar_t* TGroupBox::ClassName() const {
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = GroupBoxProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kGroupBoxClass;
    return RegisterClassExW(&cls) != 0;
  }();
  (void)registered;
  return kGroupBoxClass;
}

const wchar_t* TStatusBar::ClassName() const { return STATUSCLASSNAMEW; }

void TStatusBar::AfterCreate() {
  // One panel; as the last panel it reaches to the right edge.
  int edges[] = {-1};
  (void)SendMessageW(Handle(), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(edges));
  const TControlDesign& d = Design();
  if (d.Caption != nullptr) {
    SetPanelText(d.Caption);
  }
}

void TStatusBar::SetPanelText(const std::wstring& text) {
  (void)SendMessageW(Handle(), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (OnChange) {
    OnChange();
  }
}

std::wstring TStatusBar::PanelText() const {
  const auto length = LOWORD(SendMessageW(Handle(), SB_GETTEXTLENGTHW, 0, 0));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  (void)SendMessageW(Handle(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

}  // namespace forms
