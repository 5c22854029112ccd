#include "forms/Form.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <iterator>
#include <vector>

#include "forms/Application.h"
#include "forms/WindowProc.h"
#include "forms/Controls.h"
#include "forms/Exception.h"

namespace forms {

namespace {

constexpr wchar_t kFormClass[] = L"FormsForm";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;
// Sent by Windows 10 (1703) and later; the headers declare it only for that target.
constexpr UINT kWmGetDpiScaledSize = 0x02E4;

void RegisterFormClass(WNDPROC proc) {
  static bool registered = false;
  if (registered) {
    return;
  }
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.style = CS_DBLCLKS;
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hIcon = LoadIconW(cls.hInstance, L"MAINICON");
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kFormClass;
  registered = RegisterClassExW(&cls) != 0;
}

// The window size for a client area of the given size, at the given dpi.
SIZE WindowSizeFor(int clientWidth, int clientHeight, int dpi) {
  RECT rect{0, 0, clientWidth, clientHeight};
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjustForDpi != nullptr) {
    (void)adjustForDpi(&rect, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(dpi));
  } else {
    (void)AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

int ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  (void)ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The dpi of the monitor the window is on. Windows before 10 (1607) have one dpi
// for every monitor, which is the screen's.
int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = getDpiForWindow != nullptr ? static_cast<int>(getDpiForWindow(window)) : 0;
  return dpi > 0 ? dpi : ScreenDpi();
}

// Where a window of the given size sits centred on the primary monitor.
POINT CentredOnScreen(SIZE size) {
  return {(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
}

}  // namespace

TForm::TForm(const TFormDesign& design) : design_(design) {}

TForm::~TForm() {
  if (handle_ != nullptr) {
    (void)DestroyWindow(handle_);
  }
  if (font_ != nullptr) {
    (void)DeleteObject(font_);
  }
}

void TForm::Register(TControl* control) { controls_.push_back(control); }

TControl* TForm::FindControl(const wchar_t* name) const {
  if (name == nullptr) {
    return nullptr;
  }
  const auto found = std::find_if(controls_.begin(), controls_.end(),
                                  [name](const TControl* c) { return c->Name() == name; });
  return found == controls_.end() ? nullptr : *found;
}

TControl* TForm::FindControl(HWND handle) const {
  const auto found = std::find_if(controls_.begin(), controls_.end(),
                                  [handle](const TControl* c) { return c->Handle() == handle; });
  return found == controls_.end() ? nullptr : *found;
}

void TForm::CreateWnd() {
  RegisterFormClass(&TForm::StaticWndProc);
  const bool ownsTaskBarButton = Application.MainForm() == this && Application.MainFormOnTaskBar;
  const HWND owner = ownsTaskBarButton ? nullptr : Application.Handle();
  const DWORD exStyle = kFormExStyle | (ownsTaskBarButton ? WS_EX_APPWINDOW : 0);
  // Created where it will be shown, so that it is born on the monitor whose dpi it
  // is laid out for and no dpi change is needed when it is centred.
  dpi_ = ScreenDpi();
  const int createdFor = dpi_;
  const SIZE size = ScaledWindowSize();
  const POINT at = CentredOnScreen(size);
  handle_ = CreateWindowExW(exStyle, kFormClass, design_.Caption, kFormStyle, at.x, at.y, size.cx, size.cy,
                            owner, nullptr, GetModuleHandleW(nullptr), this);
  if (handle_ == nullptr) {
    throw WindowNotCreated();
  }
  dpi_ = WindowDpi(handle_);
  // The controls are created in place, with their font: laying them out a second
  // time would cost every start a message round for each of them.
  font_ = CreateFontFor(dpi_);

  // Children are created in tab order, so that the z-order Windows navigates by
  // is the tab order; controls without a tab stop come last.
  std::vector<const TControlDesign*> rows;
  rows.reserve(design_.Controls.size());
  for (const TControlDesign& row : design_.Controls) {
    rows.push_back(&row);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TControlDesign* a, const TControlDesign* b) {
    const int ka = a->TabOrder < 0 ? INT_MAX : a->TabOrder;
    const int kb = b->TabOrder < 0 ? INT_MAX : b->TabOrder;
    return ka < kb;
  });
  // Parents before their children: a row waits until its parent exists.
  std::vector<const TControlDesign*> pending = rows;
  while (!pending.empty()) {
    const size_t before = pending.size();
    std::erase_if(pending, [this](const TControlDesign* row) {
      HWND parent = handle_;
      if (row->Parent != nullptr) {
        const TControl* parentControl = FindControl(row->Parent);
        if (parentControl == nullptr) {
          throw Exception(std::wstring(L"Layout names an unknown parent: ") + row->Parent);
        }
        if (parentControl->Handle() == nullptr) {
          return false;
        }
        parent = parentControl->Handle();
      }
      TControl* control = FindControl(row->Name);
      if (control == nullptr) {
        throw Exception(std::wstring(L"Layout names an unknown control: ") + row->Name);
      }
      control->CreateWnd(*row, parent, dpi_, font_);
      return true;
    });
    if (pending.size() == before) {
      throw Exception(L"Layout has a cycle of parents");
    }
  }
  ClipOverlaps(false);
  // On a monitor of another dpi than the screen's, the window needs its size for that one.
  if (dpi_ != createdFor) {
    PlaceWindow();
  }
  Loaded();
  if (OnCreate) {
    try {
      OnCreate();
    } catch (...) {
      Application.HandleException();
    }
  }
}

void TForm::ApplyDpi(int dpi) {
  dpi_ = dpi;
  const HFONT old = font_;
  font_ = CreateFontFor(dpi);
  for (const TControl* control : controls_) {
    control->Place(dpi, font_);
  }
  ClipOverlaps(true);
  if (old != nullptr) {
    (void)DeleteObject(old);
  }
}

void TForm::ClipOverlaps(bool redraw) const {
  // The visible controls in layout order, each with its place on the screen.
  struct TPlaced {
    const TControlDesign* row;
    HWND handle;
    RECT rect;
  };
  std::vector<TPlaced> placed;
  placed.reserve(design_.Controls.size());
  for (const TControlDesign& row : design_.Controls) {
    const TControl* control = FindControl(row.Name);
    if (row.Visible && control != nullptr && control->Handle() != nullptr) {
      TPlaced entry{&row, control->Handle(), {}};
      (void)GetWindowRect(entry.handle, &entry.rect);
      placed.push_back(entry);
    }
  }
  const auto sameParent = [](const wchar_t* a, const wchar_t* b) {
    return a == b || (a != nullptr && b != nullptr && std::wcscmp(a, b) == 0);
  };
  for (auto behind = placed.begin(); behind != placed.end(); ++behind) {
    const RECT& own = behind->rect;
    HRGN region = nullptr;
    for (auto front = std::next(behind); front != placed.end(); ++front) {
      RECT overlap{};
      if (!sameParent(behind->row->Parent, front->row->Parent) ||
          IntersectRect(&overlap, &own, &front->rect) == FALSE) {
        continue;
      }
      // A window region is in the window's own coordinates.
      (void)OffsetRect(&overlap, -own.left, -own.top);
      if (region == nullptr) {
        region = CreateRectRgn(0, 0, own.right - own.left, own.bottom - own.top);
      }
      const HRGN covered = CreateRectRgnIndirect(&overlap);
      (void)CombineRgn(region, region, covered, RGN_DIFF);
      (void)DeleteObject(covered);
    }
    // A button draws through its parent's device context (class style
    // CS_PARENTDC), which a window region does not clip: its class gives that up
    // (it saves time only), for this program's buttons alone.
    if (region != nullptr) {
      const ULONG_PTR classStyle = GetClassLongPtrW(behind->handle, GCL_STYLE);
      if ((classStyle & CS_PARENTDC) != 0) {
        (void)SetClassLongPtrW(behind->handle, GCL_STYLE,
                               static_cast<LONG_PTR>(classStyle & ~static_cast<ULONG_PTR>(CS_PARENTDC)));
      }
    }
    // The system keeps the region (none: the whole window) and frees it. At the
    // first layout a control without overlaps has no region to lose.
    if (region != nullptr || redraw) {
      (void)SetWindowRgn(behind->handle, region, redraw ? TRUE : FALSE);
    }
  }
}

HFONT TForm::CreateFontFor(int dpi) const {
  return CreateFontW(MulDiv(design_.FontHeight, dpi, USER_DEFAULT_SCREEN_DPI), 0, 0, 0, FW_NORMAL, FALSE,
                     FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, design_.FontName);
}

SIZE TForm::ScaledWindowSize(int dpi) const {
  return WindowSizeFor(MulDiv(design_.ClientWidth, dpi, USER_DEFAULT_SCREEN_DPI),
                       MulDiv(design_.ClientHeight, dpi, USER_DEFAULT_SCREEN_DPI), dpi);
}

void TForm::PlaceWindow() {
  const SIZE size = ScaledWindowSize();
  const POINT at = CentredOnScreen(size);
  (void)SetWindowPos(handle_, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND TForm::FirstTabStop() const {
  return handle_ == nullptr ? nullptr : GetNextDlgTabItem(handle_, nullptr, FALSE);
}

void TForm::Close() {
  if (handle_ != nullptr) {
    (void)PostMessageW(handle_, WM_CLOSE, 0, 0);
  }
}

bool TForm::WndProc(TMessage& /*msg*/) { return false; }

LRESULT TForm::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  if (WndProc(message)) {
    return message.Result;
  }
  switch (msg) {
    case WM_COMMAND:
      if (lParam != 0) {
        if (TControl* control = FindControl(reinterpret_cast<HWND>(lParam))) {
          control->Command(HIWORD(wParam));
        }
      }
      return 0;
    case WM_ACTIVATE:
      // Keep the keyboard focus on the control that had it when the window was
      // last deactivated, as a dialog box does.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(handle_, focus) != FALSE) {
          lastFocus_ = focus;
        }
      } else if (HIWORD(wParam) == 0) {
        const HWND target = lastFocus_ != nullptr && IsChild(handle_, lastFocus_) != FALSE &&
                                    IsWindowEnabled(lastFocus_) != FALSE &&
                                    IsWindowVisible(lastFocus_) != FALSE
                                ? lastFocus_
                                : FirstTabStop();
        if (target != nullptr) {
          (void)SetFocus(target);
        }
      }
      return 0;
    case kWmGetDpiScaledSize: {
      // Asked before a move to a monitor of another dpi: the client area scales
      // exactly as the layout, whatever the frame does.
      const SIZE size = ScaledWindowSize(static_cast<int>(wParam));
      *reinterpret_cast<SIZE*>(lParam) = size;
      return TRUE;
    }
    case WM_DPICHANGED: {
      // The window has moved to a monitor of another dpi (or the user changed it):
      // lay out again and take the rectangle the system proposes for the new dpi.
      ApplyDpi(HIWORD(wParam));
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      (void)SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      if (Application.MainForm() == this) {
        PostQuitMessage(0);
      }
      return 0;
    default:
      return DefWindowProcW(handle_, msg, wParam, lParam);
  }
}

LRESULT CALLBACK TForm::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return RouteToObject(hwnd, msg, wParam, lParam, &TForm::handle_, &TForm::Dispatch);
}

}  // namespace forms
