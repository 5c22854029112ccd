// The floor Moyuan.exe's start and memory are measured against: the same window
// written as plainly as the Windows API allows. The same controls with the same
// classes, styles, ids, positions, texts and font, the same icon, manifest and
// version block, the ten texts and marks read from the same kind of settings file
// (UTF-16 INI beside the exe); then the window is shown and answers messages.
// Nothing else: no windowing layer, no C++ library, no hot keys, no paste.
// What Moyuan.exe needs beyond this is its own cost.
#include <windows.h>
#include <commctrl.h>

#include "Version.h"
#include "shell/ControlIds.h"
#include "shell/Publisher.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
constexpr int kClientWidth = 423;
constexpr int kClientHeight = 278;
constexpr wchar_t kCaption[] = L"墨鸢贴";
constexpr wchar_t kFormClass[] = L"MoyuanFloor";
constexpr wchar_t kGroupBoxClass[] = L"MoyuanFloorGroupBox";
constexpr wchar_t kSection[] = L"参数";

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

struct Control {
  const wchar_t* ClassName;
  DWORD Style;
  DWORD ExStyle;
  bool InGroup;  // a child of the group box; of the window otherwise
  int Id;
  int Left, Top, Width, Height;  // pixels at 96 dpi
  const wchar_t* Text;
  bool Hidden = false;
};

// In the order of creation, which is the order of the Tab key.
constexpr Control kControls[] = {
    {kGroupBoxClass, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, false, IdGroupBox1, 0, 0, 423, 193, L""},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1, 16, 24, 41, 17, L"F1"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 1, 16, 56, 97, 17, L"F2"},
    {L"BUTTON", kCheck, 0, false, IdCheckBoxAll, 16, 199, 289, 17,
     L"全选        启用快捷方式后，该键原有功能将被覆盖"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 2, 16, 88, 97, 17, L"F3"},
    {L"BUTTON", kButton | WS_DISABLED, 0, false, IdButtonStop, 178, 225, 75, 25, L"停用"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 3, 16, 120, 97, 17, L"F4"},
    {L"BUTTON", kButton, 0, false, IdButton2, 259, 225, 75, 25, L"升级"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 4, 16, 152, 97, 17, L"F5"},
    {L"BUTTON", kButton, 0, false, IdButton3, 340, 225, 75, 25, L"退出"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 5, 232, 24, 97, 17, L"F6"},
    {L"BUTTON", kButton, 0, false, IdButtonStart, 97, 225, 75, 25, L"启用"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 6, 232, 56, 97, 17, L"F7"},
    {L"BUTTON", kButton, 0, false, Id保存配置, 16, 225, 75, 25, L"保存配置"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 7, 232, 88, 97, 17, L"F8"},
    {L"BUTTON", kButton, 0, false, Id读取配置, 340, 194, 75, 25, L"读取配置", true},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 8, 232, 120, 97, 17, L"F9"},
    {L"BUTTON", kCheck, 0, true, IdCheckBox1 + 9, 232, 152, 97, 17, L"F10"},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, false, IdEditVer, 16, 247, 121, 21, L"" MOYUAN_UPDATE_VERSION_TEXT,
     true},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1, 56, 22, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 1, 56, 54, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 2, 56, 86, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 3, 56, 118, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 4, 56, 150, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 5, 272, 22, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 6, 272, 54, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 7, 272, 86, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 8, 272, 118, 121, 21, L""},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, true, IdEdit1 + 9, 272, 150, 121, 21, L""},
    {STATUSCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, false, IdStatusBar1, 0, 259, 423,
     19, L""},
};

// The settings file's keys, slot by slot.
constexpr const wchar_t* kTextKeys[] = {L"F1", L"F2", L"F3", L"F4", L"F5",
                                        L"F6", L"F7", L"F8", L"F9", L"F10"};
constexpr const wchar_t* kMarkKeys[] = {L"CF1", L"CF2", L"CF3", L"CF4", L"CF5",
                                        L"CF6", L"CF7", L"CF8", L"CF9", L"CF10"};

// One slot's text at a time: at least this many characters, and more when the
// settings file is larger (no value has more characters than its file has bytes).
constexpr DWORD kTextSize = 32768;

// An etched frame from half a line below the top edge, where a caption would sit.
LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  PAINTSTRUCT ps{};
  const HDC dc = BeginPaint(hwnd, &ps);
  RECT frame{};
  (void)GetClientRect(hwnd, &frame);
  TEXTMETRICW metrics{};
  (void)GetTextMetricsW(dc, &metrics);
  frame.top += metrics.tmHeight / 2;
  (void)DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  (void)EndPaint(hwnd, &ps);
  return 0;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ACTIVATE:
      // The keyboard focus on the first control, as in a dialog box.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
        const HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (first != nullptr) {
          (void)SetFocus(first);
        }
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

int Scale(int value, int dpi) { return MulDiv(value, dpi, USER_DEFAULT_SCREEN_DPI); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  INITCOMMONCONTROLSEX common{sizeof(common), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  (void)InitCommonControlsEx(&common);

  WNDCLASSW cls{};
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpfnWndProc = GroupBoxProc;
  cls.lpszClassName = kGroupBoxClass;
  (void)RegisterClassW(&cls);
  cls.style = CS_DBLCLKS;
  cls.hIcon = LoadIconW(instance, L"MAINICON");
  cls.lpfnWndProc = WindowProc;
  cls.lpszClassName = kFormClass;
  (void)RegisterClassW(&cls);

  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  (void)ReleaseDC(nullptr, screen);
  RECT rect{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  (void)AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const HWND form = CreateWindowExW(
      kFormExStyle, kFormClass, kCaption, kFormStyle, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
      (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr, instance, nullptr);
  if (form == nullptr) {
    return 1;
  }
  const HFONT font = CreateFontW(Scale(-11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  HWND group = nullptr;
  for (const Control& c : kControls) {
    const DWORD style = WS_CHILD | c.Style | (c.Hidden ? 0 : WS_VISIBLE);
    const HWND control =
        CreateWindowExW(c.ExStyle, c.ClassName, c.Text, style, Scale(c.Left, dpi), Scale(c.Top, dpi),
                        Scale(c.Width, dpi), Scale(c.Height, dpi), c.InGroup ? group : form,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.Id)), instance, nullptr);
    (void)SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.Id == IdGroupBox1) {
      group = control;
    }
  }
  for (int i = 0; i < 10; ++i) {
    // 0 lifts the edit control's limit of 30,000 characters to its maximum.
    (void)SendDlgItemMessageW(group, IdEdit1 + i, EM_SETLIMITTEXT, 0, 0);
  }
  (void)SendDlgItemMessageW(form, IdEditVer, EM_SETLIMITTEXT, 0, 0);
  // The settings file: the exe's path with .ini for its extension.
  wchar_t ini[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, ini, MAX_PATH - 4);
  wchar_t* dot = ini + length;
  while (dot > ini && *dot != L'.' && *dot != L'\\') {
    --dot;
  }
  lstrcpyW(*dot == L'.' ? dot : ini + length, L".ini");
  DWORD textSize = kTextSize;
  WIN32_FILE_ATTRIBUTE_DATA iniData{};
  if (GetFileAttributesExW(ini, GetFileExInfoStandard, &iniData) != FALSE && iniData.nFileSizeHigh == 0 &&
      iniData.nFileSizeLow >= kTextSize) {
    textSize = iniData.nFileSizeLow + 1;
  }
  // From the heap, not a global: MinGW places even a zeroed global array in the
  // image's data, which Wine reads whole into the process's private memory.
  auto* text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, textSize * sizeof(wchar_t)));
  if (text == nullptr) {
    return 1;
  }
  const HWND status = GetDlgItem(form, IdStatusBar1);
  int edges[] = {-1};
  (void)SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(edges));
  lstrcpyW(text, PublisherName);
  lstrcatW(text, L" ");
  lstrcatW(text, PublisherHost);
  (void)SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text));

  for (int i = 0; i < 10; ++i) {
    (void)GetPrivateProfileStringW(kSection, kTextKeys[i], L"", text, textSize, ini);
    (void)SetDlgItemTextW(group, IdEdit1 + i, text);
  }
  for (int i = 0; i < 10; ++i) {
    const bool checked = GetPrivateProfileIntW(kSection, kMarkKeys[i], 0, ini) != 0;
    (void)CheckDlgButton(group, IdCheckBox1 + i, checked ? BST_CHECKED : BST_UNCHECKED);
  }

  (void)ShowWindow(form, SW_SHOWNORMAL);
  (void)UpdateWindow(form);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(form, &msg) == FALSE) {
      (void)TranslateMessage(&msg);
      (void)DispatchMessageW(&msg);
    }
  }
  return 0;
}
