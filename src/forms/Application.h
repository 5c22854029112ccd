// The application object: title, main window, message loop and the error box for
// exceptions that escape an event handler.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace forms {

class TForm;

class TApplication {
 public:
  TApplication();

  // Registers the common controls. The application's own hidden window is created
  // when it is first asked for (Handle).
  void Initialize();

  // When true the main form owns the task-bar button; the hidden application
  // window never shows one.
  bool MainFormOnTaskBar = false;

  // Caption of message boxes and of the hidden application window. Until it is set
  // it is the executable's name without its extension.
  [[nodiscard]] const std::wstring& Title() const { return title_; }
  void SetTitle(std::wstring title);

  // Constructs a form, hands it to `reference` before its window exists (so its
  // creation handler can use the reference), then creates the window. The first
  // form created becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    Adopt(std::move(form));
  }

  // Shows the main form as `showCommand` says (ShowWindow's) and runs the message
  // loop until the main form is destroyed.
  void Run(int showCommand = SW_SHOWNORMAL);

  // The application's hidden window, created on the first call: a top-level window
  // costs a noticeable part of the start under Wine, and this one is seldom needed.
  [[nodiscard]] HWND Handle();
  [[nodiscard]] TForm* MainForm() const { return mainForm_; }

  // Call from inside a catch block: shows the current exception in the error box.
  void HandleException() noexcept;
  // The error box for an exception's message (ExceptionBoxText).
  void ShowException(const std::wstring& message) noexcept;
  // The error box with `text` as written.
  void ShowError(const std::wstring& text) noexcept;

 private:
  void Adopt(std::unique_ptr<TForm> form);
  bool PreTranslate(MSG& msg);

  std::wstring title_;
  HWND handle_ = nullptr;
  TForm* mainForm_ = nullptr;
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication Application;

// A modal box with the text and one OK button, titled with the application title.
void ShowMessage(const std::wstring& text);

}  // namespace forms
