// A window on the windowing layer alone. Its buttons throw the message given on
// the command line, as a forms::Exception, a std::runtime_error or a
// forms::EUserMessage, or throw what brings no message: std::bad_alloc, an int.
#include <windows.h>
#include <shellapi.h>

#include <array>
#include <new>
#include <stdexcept>
#include <string>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Exception.h"
#include "forms/Form.h"

namespace {

constexpr std::array<forms::TControlDesign, 6> kControls{{
    {L"Throw", nullptr, 1001, 8, 8, 120, 25, L"Throw", 0},
    {L"ThrowStd", nullptr, 1002, 8, 40, 120, 25, L"ThrowStd", 1},
    {L"Clicks", nullptr, 1003, 8, 72, 120, 21, L"0", 2},
    {L"ThrowUserMessage", nullptr, 1004, 136, 8, 120, 25, L"ThrowUserMessage", 3},
    {L"ThrowBadAlloc", nullptr, 1005, 136, 40, 120, 25, L"ThrowBadAlloc", 4},
    {L"ThrowUnknown", nullptr, 1006, 136, 72, 120, 25, L"ThrowUnknown", 5},
}};
const forms::TFormDesign kDesign{L"FormsDemo", 264, 120, L"Tahoma", -11, kControls};

class TDemoForm : public forms::TForm {
 public:
  TDemoForm() : TForm(kDesign) {
    Throw.OnClick = [this] { Count(), throw forms::Exception(Message()); };
    ThrowStd.OnClick = [this] {
      Count();
      const std::wstring wide = Message();
      const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
      std::string narrow(static_cast<size_t>(size), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, narrow.data(), size, nullptr, nullptr);
      narrow.resize(static_cast<size_t>(size) - 1);
      throw std::runtime_error(narrow);
    };
    ThrowUserMessage.OnClick = [this] { Count(), throw forms::EUserMessage(Message()); };
    ThrowBadAlloc.OnClick = [this] { Count(), throw std::bad_alloc(); };
    ThrowUnknown.OnClick = [this] { Count(), throw 42; };
  }

  forms::TButton Throw{*this, L"Throw"};
  forms::TButton ThrowStd{*this, L"ThrowStd"};
  forms::TEdit Clicks{*this, L"Clicks"};
  forms::TButton ThrowUserMessage{*this, L"ThrowUserMessage"};
  forms::TButton ThrowBadAlloc{*this, L"ThrowBadAlloc"};
  forms::TButton ThrowUnknown{*this, L"ThrowUnknown"};

 private:
  // The edit box itself holds the count, which lets a test read it from outside.
  void Count() { Clicks.SetText(std::to_wstring(std::stoi(Clicks.Text()) + 1)); }
  // Gives the first argument, or an empty text without one. It is copied into a std::wstring
  // before LocalFree releases the array it points into.
  static std::wstring Message() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring message = argc > 1 ? argv[1] : L"";
    LocalFree(argv);
    return message;
  }
};

TDemoForm* DemoForm = nullptr;

}  // namespace

// There is no try block here: exceptions from the buttons are left to the windowing layer, which
// is what the test examines.
int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  forms::Application.Initialize();
  forms::Application.MainFormOnTaskBar = true;
  forms::Application.SetTitle(L"FormsDemo");
  forms::Application.CreateForm(DemoForm);
  forms::Application.Run();
  return 0;
}
