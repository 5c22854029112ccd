// The settings file beside the executable: the ten snippet texts and check marks,
// loaded when the main window is created and saved when the user asks for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "profile/IniFile.h"

// Full path of the settings file; set once while the main window is created.
extern std::wstring IniPath;
// The profile object for IniPath, created right after it.
extern std::unique_ptr<profile::TIniFile> IniFile;

// What the window has shown of the values stored in the settings file. A save
// writes all twenty keys from the window, so it may do so only over values the
// window has shown.
enum class TStoredValues : std::uint8_t {
  Shown,   // the load read them, or a save wrote or refused to write over them
  NoFile,  // there was no file at the load: a file a save finds was written by another program
  Unread,  // the load could not read the file
};
extern TStoredValues StoredValues;

// Posted to the main window by a load that could not read the settings file, or
// by a start from a temporary folder, so that the box shows over the window once
// it is on the screen; the first parameter says which.
inline constexpr UINT WM_SETTINGSUNREAD = WM_APP + 0x3E1;
inline constexpr WPARAM SettingsNoticeUnread = 0;
inline constexpr WPARAM SettingsNoticeTemporaryFolder = 1;

// The one section of the settings file.
inline constexpr wchar_t SettingsSection[] = L"参数";

// The settings path for an executable: its extension, if the last of ".", "\" and
// ":" in the path is a ".", replaced by ".ini"; ".ini" appended otherwise.
[[nodiscard]] std::wstring IniPathFor(std::wstring_view exePath);

// The full path of the running executable, however long; the buffer starts at
// `firstBufferSize` characters and grows as needed.
[[nodiscard]] std::wstring ExecutablePath(size_t firstBufferSize = MAX_PATH + 1);
