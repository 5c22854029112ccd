// The settings file beside the executable: the ten snippet texts and check marks,
// loaded when the main window is created and saved when the user asks for it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "profile/IniFile.h"

// Full path of the settings file; set once while the main window is created.
extern std::wstring IniPath;
// The profile object for IniPath, created right after it.
extern std::unique_ptr<profile::TIniFile> IniFile;

// The one section of the settings file.
inline constexpr wchar_t SettingsSection[] = L"参数";

// The settings path for an executable: its extension, if the last of ".", "\" and
// ":" in the path is a ".", replaced by ".ini"; ".ini" appended otherwise.
[[nodiscard]] std::wstring IniPathFor(std::wstring_view exePath);

// The full path of the running executable, however long; the buffer starts at
// `firstBufferSize` characters and grows as needed.
[[nodiscard]] std::wstring ExecutablePath(size_t firstBufferSize = MAX_PATH + 1);
