#include "forms/Application.h"

#include <commctrl.h>

#include <new>

#include "forms/Exception.h"
#include "forms/Form.h"

namespace forms {

TApplication Application;

namespace {

constexpr wchar_t kApplicationClass[] = L"FormsApplication";

// The error box's own words for a failure that brings none.
constexpr wchar_t kOutOfMemory[] = L"内存不足，刚才的操作没有完成。请关闭一些程序后再试。";
constexpr wchar_t kUnknownFailure[] = L"发生了未知错误，刚才的操作没有完成。如果再次出现，请重新启动程序。";

std::wstring ExecutableBaseName() {
  std::wstring path(MAX_PATH, L'\0');
  // A result equal to the buffer size means the path was cut off, so the buffer doubles and the
  // call repeats. A failed call gives 0, which ends the loop with an empty name.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/:");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of(L'.');
  // Only the last extension goes: "C:\a\tool.v2.exe" gives "tool.v2". A leading dot stays, so
  // ".exe" does not become empty.
  if (dot != std::wstring::npos && dot != 0) {
    name.resize(dot);
  }
  return name;
}

std::wstring Widen(const char* text) {
  // The -1 makes the count include the terminating null: "abc" gives 4, trimmed to 3 below. 0 is a
  // failure and 1 an empty text.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) {
    return {};
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

HWND MessageOwner() {
  TForm* main = Application.MainForm();
  return main != nullptr ? main->Handle() : nullptr;
}

}  // namespace

TApplication::TApplication() : title_(ExecutableBaseName()) {}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  (void)InitCommonControlsEx(&controls);
}

HWND TApplication::Handle() {
  if (handle_ != nullptr) {
    return handle_;
  }
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hIcon = LoadIconW(cls.hInstance, L"MAINICON");
  cls.lpszClassName = kApplicationClass;
  (void)RegisterClassExW(&cls);
  // Never shown: it carries the title and serves as the owner of windows that
  // belong to the application rather than to one form.
  handle_ = CreateWindowExW(WS_EX_TOOLWINDOW, kApplicationClass, title_.c_str(), WS_POPUP, 0, 0, 0, 0,
                            nullptr, nullptr, cls.hInstance, nullptr);
  return handle_;
}

void TApplication::SetTitle(std::wstring title) {
  title_ = std::move(title);
  if (handle_ != nullptr) {
    (void)SetWindowTextW(handle_, title_.c_str());
  }
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  TForm* created = form.get();
  forms_.push_back(std::move(form));
  // Set before CreateWnd, so code that runs during window creation already finds MainForm().
  if (mainForm_ == nullptr) {
    mainForm_ = created;
  }
  created->CreateWnd();
}

// True means the message has been handled and Run must not dispatch it again.
bool TApplication::PreTranslate(MSG& msg) {
  if (mainForm_ == nullptr || mainForm_->Handle() == nullptr) {
    return false;
  }
  const HWND form = mainForm_->Handle();
  if (msg.hwnd != form && IsChild(form, msg.hwnd) == FALSE) {
    return false;
  }
  // Enter presses the focused push button, as in a dialog box.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    const HWND focus = GetFocus();
    wchar_t cls[16] = {};
    // Push buttons have types 0 and 1; check boxes and radio buttons have higher ones and fall
    // through to the dialog handling.
    if (focus != nullptr && GetClassNameW(focus, cls, 16) > 0 && lstrcmpiW(cls, L"BUTTON") == 0 &&
        (GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
      (void)SendMessageW(focus, BM_CLICK, 0, 0);
      return true;
    }
  }
  return IsDialogMessageW(form, &msg) != FALSE;
}

void TApplication::Run(int showCommand) {
  if (mainForm_ == nullptr || mainForm_->Handle() == nullptr) {
    return;
  }
  (void)ShowWindow(mainForm_->Handle(), showCommand);
  (void)UpdateWindow(mainForm_->Handle());
  MSG msg{};
  // Stops on WM_QUIT (0) and on an error (-1) alike.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!PreTranslate(msg)) {
      (void)TranslateMessage(&msg);
      (void)DispatchMessageW(&msg);
    }
  }
}

void TApplication::HandleException() noexcept {
  try {
    throw;
  } catch (const EUserMessage& e) {
    ShowError(e.Message());
  } catch (const Exception& e) {
    ShowException(e.Message());
  } catch (const std::bad_alloc&) {
    ShowError(kOutOfMemory);
  } catch (const std::exception& e) {
    ShowException(Widen(e.what()));
  } catch (...) {
    ShowError(kUnknownFailure);
  }
}

void TApplication::ShowException(const std::wstring& message) noexcept {
  try {
    ShowError(ExceptionBoxText(message));
  } catch (...) {
    ShowError(message);
  }
}

void TApplication::ShowError(const std::wstring& text) noexcept {
  (void)MessageBoxW(MessageOwner(), text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

void ShowMessage(const std::wstring& text) {
  (void)MessageBoxW(MessageOwner(), text.c_str(), Application.Title().c_str(), MB_OK);
}

}  // namespace forms
