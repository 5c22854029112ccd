#include "shell/StartOptions.h"

#include <windows.h>

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The arguments after the program's name, split by the rules of the C runtime's
// own start-up: blanks separate them, quotes group blanks into one, a backslash
// escapes a quote only when it comes right before it, and "" inside quotes is a quote.
std::vector<std::wstring> Arguments(std::wstring_view line) {
  size_t i = 0;
  // The program's name knows no escapes: quoted up to the next quote, or up to a blank.
  if (!line.empty() && line[0] == L'"') {
    const size_t close = line.find(L'"', 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) {
      ++i;
    }
  }
  std::vector<std::wstring> arguments;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) {
      ++i;
    }
    if (i == line.size()) {
      return arguments;
    }
    std::wstring argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          argument += L'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, L'\\');
        if (backslashes == 0) {
          argument += line[i];
          ++i;
        }
      }
    }
    arguments.push_back(std::move(argument));
  }
}

// Whether `argument` is the switch `name`: /name or -name, in any case.
bool IsSwitch(std::wstring_view argument, std::wstring_view name) {
  if (argument.size() != name.size() + 1 || (argument[0] != L'/' && argument[0] != L'-')) {
    return false;
  }
  argument.remove_prefix(1);
  return CompareStringOrdinal(argument.data(), static_cast<int>(argument.size()), name.data(),
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

StartOptions ReadStartOptions(std::wstring_view commandLine) {
  StartOptions options;
  for (std::wstring& argument : Arguments(commandLine)) {
    if (IsSwitch(argument, L"live")) {
      options.Live = true;
    } else if (IsSwitch(argument, L"min")) {
      options.Minimised = true;
    } else {
      options.NotUnderstood.push_back(std::move(argument));
    }
  }
  return options;
}

std::wstring NotUnderstoodText(const std::vector<std::wstring>& arguments) {
  std::wstring text = L"无法识别的启动参数：";
  for (size_t i = 0; i < arguments.size(); ++i) {
    text += (i == 0 ? L"“" : L"、“") + arguments[i] + L"”";
  }
  text +=
      L"\n\n可用的参数（可以同时使用）：\n"
      L"/live：打开窗口后立即启用勾选的按键，如同点击“启用”\n"
      L"/min：启动时窗口最小化到任务栏\n\n"
      L"程序照常打开，无法识别的参数不起作用。";
  return text;
}

int MainWindowShowCommand(const StartOptions& options, int startShowCommand) {
  // Not activated: a start at log-on leaves the keyboard where the user is typing.
  if (options.Minimised) {
    return SW_SHOWMINNOACTIVE;
  }
  switch (startShowCommand) {
    case SW_HIDE:           // a hidden window would leave the user no way to the program
    case SW_SHOWMAXIMIZED:  // the window has a fixed size
    case SW_SHOWDEFAULT:    // the start said nothing
      return SW_SHOWNORMAL;
    default:
      return startShowCommand;
  }
}
