#include "forms/Exception.h"

namespace forms {

EUserMessage WindowNotCreated(const std::wstring& control) {
  std::wstring text = L"未能创建窗口";
  if (!control.empty()) {
    text += L"中的控件 ";
    text += control;
  }
  // The system runs out of windows only when it is short of resources.
  text += L"，系统资源可能不足。请关闭一些程序后重新启动本程序。";
  return EUserMessage(std::move(text));
}

std::wstring ExceptionBoxText(std::wstring_view message) {
  std::wstring text(message);
  // Emptiness is tested first because back() needs a character.
  if (!text.empty() && text.back() > L'.') {
    text.push_back(L'.');
  }
  return text;
}

}  // namespace forms
