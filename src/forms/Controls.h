// Thin wrappers over the standard Windows controls, with the properties the
// program uses. A control is a field of its form: it registers itself with the form
// when constructed, and its window is created from the row of the form's layout
// that carries its name.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "forms/Form.h"

namespace forms {

class TControl {
 public:
  TControl(TForm& owner, std::wstring name);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  [[nodiscard]] HWND Handle() const { return handle_; }
  [[nodiscard]] const std::wstring& Name() const { return name_; }
  [[nodiscard]] const TControlDesign& Design() const { return *design_; }

  [[nodiscard]] bool Enabled() const;
  void SetEnabled(bool enabled);
  [[nodiscard]] bool Visible() const;
  void SetVisible(bool visible);
  [[nodiscard]] std::wstring Text() const;
  void SetText(const std::wstring& text);

 protected:
  [[nodiscard]] virtual const wchar_t* ClassName() const = 0;
  [[nodiscard]] virtual DWORD Style() const = 0;
  [[nodiscard]] virtual DWORD ExStyle() const { return 0; }
  virtual void AfterCreate() {}
  // A WM_COMMAND notification sent by this control.
  virtual void Command(WORD /*code*/) {}

 private:
  friend class TForm;
  // Creates the window where the layout puts it at `dpi`, drawing with `font`.
  void CreateWnd(const TControlDesign& design, HWND parent, int dpi, HFONT font);
  void Place(int dpi, HFONT font) const;

  std::wstring name_;
  const TControlDesign* design_ = nullptr;
  HWND handle_ = nullptr;
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  std::function<void()> OnClick;
  // Runs OnClick as a user's click would, even when the button is hidden.
  void Click();

 protected:
  [[nodiscard]] const wchar_t* ClassName() const override { return L"BUTTON"; }
  [[nodiscard]] DWORD Style() const override { return BS_PUSHBUTTON | WS_TABSTOP; }
  void Command(WORD code) override;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  // Runs after a user's click has toggled the box; setting Checked does not run it.
  std::function<void()> OnClick;
  [[nodiscard]] bool Checked() const;
  void SetChecked(bool checked);

 protected:
  [[nodiscard]] const wchar_t* ClassName() const override { return L"BUTTON"; }
  [[nodiscard]] DWORD Style() const override { return BS_AUTOCHECKBOX | WS_TABSTOP; }
  void Command(WORD code) override;
};

// A single-line text box with no length limit of its own.
class TEdit : public TControl {
 public:
  using TControl::TControl;
  void SelectAll();

 protected:
  [[nodiscard]] const wchar_t* ClassName() const override { return L"EDIT"; }
  [[nodiscard]] DWORD Style() const override { return ES_AUTOHSCROLL | WS_TABSTOP; }
  [[nodiscard]] DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
  void AfterCreate() override;
};

// A framed container. Disabling it locks every control inside against input.
class TGroupBox : public TControl {
 public:
  using TControl::TControl;

 protected:
  [[nodiscard]] const wchar_t* ClassName() const override;
  [[nodiscard]] DWORD Style() const override { return WS_CLIPSIBLINGS; }
  [[nodiscard]] DWORD ExStyle() const override { return WS_EX_CONTROLPARENT; }
};

// A status bar with one panel that fills its width.
class TStatusBar : public TControl {
 public:
  using TControl::TControl;
  void SetPanelText(const std::wstring& text);
  [[nodiscard]] std::wstring PanelText() const;
  // After every SetPanelText.
  std::function<void()> OnChange;

 protected:
  [[nodiscard]] const wchar_t* ClassName() const override;
  [[nodiscard]] DWORD Style() const override { return CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER; }
  void AfterCreate() override;
};

}  // namespace forms
