/*
 * Copies a message and punctuates its end.
 */
#include "forms/Exception.h"

namespace forms {

std::wstring ExceptionBoxText(std::wstring_view message) {
  std::wstring text(message);
  // Emptiness is tested first because back() needs a character.
  if (!text.empty() && text.back() > L'.') {
    text.push_back(L'.');
  }
  return text;
}

}  // namespace forms
