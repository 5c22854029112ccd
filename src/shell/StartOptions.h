// The switches a start may be given, as a shortcut in the Startup folder gives
// them: "Moyuan.exe /live /min". Reading them is text in, structure out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct StartOptions {
  bool Live = false;       // /live: once the window is up, the ticked keys go live as with 启用
  bool Minimised = false;  // /min: the window starts minimised to the task bar
  // Arguments that are no switch of this program, as they were given.
  std::vector<std::wstring> NotUnderstood;
};

// Reads the arguments after the program's name in `commandLine`, the whole line as
// GetCommandLineW gives it, split as Windows programs split theirs. A switch starts
// with / or - and may be written in any case.
StartOptions ReadStartOptions(std::wstring_view commandLine);

// The text of the box for arguments not understood: it names them and lists the switches.
std::wstring NotUnderstoodText(const std::vector<std::wstring>& arguments);

// How the main window is first shown, given the show command the start was given
// (wWinMain's last argument: a shortcut's "Run: Minimised" arrives there).
int MainWindowShowCommand(const StartOptions& options, int startShowCommand);
