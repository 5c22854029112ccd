// A top-level window described by data: its caption, client size and font, and a
// table of controls laid out in 96-dpi pixels. Control clicks arrive as calls of
// the controls' OnClick; other window messages go to the virtual WndProc.
#pragma once

#include <windows.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace forms {

class TControl;

// One control of a form's layout. Positions are relative to the parent's client
// area in pixels at 96 dpi. A negative TabOrder means the control takes no part in
// keyboard navigation.
struct TControlDesign {
  const wchar_t* Name = nullptr;
  const wchar_t* Parent = nullptr;  // nullptr: the form itself
  int Id = 0;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  const wchar_t* Caption = nullptr;
  int TabOrder = -1;
  bool Visible = true;
  bool Enabled = true;
};

struct TFormDesign {
  const wchar_t* Caption = nullptr;
  int ClientWidth = 0;
  int ClientHeight = 0;
  const wchar_t* FontName = nullptr;
  int FontHeight = 0;  // negative: character height in pixels at 96 dpi
  std::span<const TControlDesign> Controls;
};

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

class TForm {
 public:
  explicit TForm(const TFormDesign& design);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  [[nodiscard]] HWND Handle() const { return handle_; }
  [[nodiscard]] int Dpi() const { return dpi_; }

  // Closes the window; closing the main form ends the application's message loop.
  void Close();

  // Runs once the window and its controls exist, before the window is first shown.
  std::function<void()> OnCreate;

  // Creates the window and its controls, then runs OnCreate (an exception from it
  // goes to the error box). Called by the application object.
  void CreateWnd();

  // Scales every control and the font to `dpi` pixels per inch; at 96 the layout
  // table holds as it is. The window itself is sized by its creation and by
  // WM_DPICHANGED, which follows a move to a monitor of another dpi.
  void ApplyDpi(int dpi);

  [[nodiscard]] HWND FirstTabStop() const;

 protected:
  // Messages not handled by the form itself; return true when handled, with
  // msg.Result set.
  virtual bool WndProc(TMessage& msg);
  // Runs once every control's window exists, before OnCreate.
  virtual void Loaded() {}

 private:
  friend class TControl;
  void Register(TControl* control);
  TControl* FindControl(const wchar_t* name) const;
  TControl* FindControl(HWND handle) const;
  LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  // The layout's font at `dpi`.
  [[nodiscard]] HFONT CreateFontFor(int dpi) const;
  // The window's size for the layout's client area at `dpi`.
  [[nodiscard]] SIZE ScaledWindowSize(int dpi) const;
  [[nodiscard]] SIZE ScaledWindowSize() const { return ScaledWindowSize(dpi_); }
  // Sizes the window for the current dpi and centres it on the primary monitor.
  void PlaceWindow();
  // Where two visible controls of one parent overlap, the one later in the layout
  // lies in front, as in the form designer the layout comes from: the earlier one
  // gets a window region without that part, so it neither draws over the later
  // one nor takes its clicks there. `redraw`: the controls are already shown.
  void ClipOverlaps(bool redraw) const;
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  const TFormDesign& design_;
  std::vector<TControl*> controls_;  // owned by the derived form as fields
  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  HWND lastFocus_ = nullptr;
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
};

}  // namespace forms
