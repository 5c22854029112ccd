// The paste of a slot's text into the focused application (hotkeys/Paste.cpp).
#pragma once

#include <windows.h>

#include <bitset>
#include <string>

class TForm1;
struct TSnippetSlot;

// The keys are live (启用): keys typed while a paste is under way wait for it from
// now on. `liveKeys` are the virtual keys registered as hot keys.
void BeginPastes(const std::bitset<256>& liveKeys);
// The keys' stop (停用): the presses still waiting are forgotten, a paste not yet
// sent is dropped, and every key held back goes on.
void EndPastes();
// The program is closing: the keys held back go (without a live key among them),
// and a text a target has not read yet is put on the clipboard whole, so that the
// target still gets it once the program has gone.
void ClosePastes();
// A live key was pressed: its slot's text is pasted once the pastes before it are done.
void Paste(TForm1& form, const TSnippetSlot& slot);

// The decimal text of a non-negative number (hotkeys/Activation.cpp). std::to_wstring
// would do, but it brings the C library's whole formatted-output machinery (some
// 20 KB) into the exe.
std::wstring DecimalText(int value);
