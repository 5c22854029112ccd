// Exceptions that reach the user: an event handler that fails throws one, and the
// application shows its message in the error box.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace forms {

class Exception : public std::exception {
 public:
  explicit Exception(std::wstring message) : message_(std::move(message)) {}
  [[nodiscard]] const std::wstring& Message() const noexcept { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return "forms::Exception"; }

 private:
  std::wstring message_;
};

// A failure the program words itself, in whole sentences of its own language:
// the error box shows the message as written, without the full stop it adds to
// other exceptions' messages (which would follow a "。" as "。.").
class EUserMessage : public Exception {
 public:
  using Exception::Exception;
};

// A window the system did not create: a form's (`control` empty) or the named
// control's.
[[nodiscard]] EUserMessage WindowNotCreated(const std::wstring& control = {});

// The text of the error box: the message, with a full stop added when its last
// character sorts above the full stop (so "…!" and "…-" stay as they are).
std::wstring ExceptionBoxText(std::wstring_view message);

}  // namespace forms
