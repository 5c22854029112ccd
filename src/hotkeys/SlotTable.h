// The ten snippet slots, one for each of the keys F1 to F10, and the table of
// hot-key identifiers. A slot's text and check mark live in its controls only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

namespace forms {
class TCheckBox;
class TEdit;
}  // namespace forms
class TForm1;

struct TSnippetSlot {
  int Number;  // 1 to 10
  const wchar_t* KeyLabel;
  UINT VirtualKey;
  forms::TCheckBox TForm1::*EnableBox;
  forms::TEdit TForm1::*TextBox;
  const wchar_t* TextKey;  // settings key of the snippet text
  const wchar_t* MarkKey;  // settings key of the check mark
  int IdIndex;             // entry of HotKeyIds

  [[nodiscard]] forms::TCheckBox& EnableBoxIn(TForm1& form) const;
  [[nodiscard]] forms::TEdit& TextBoxIn(TForm1& form) const;
};

// In ascending order, slot 1 first.
extern const std::array<TSnippetSlot, 10> SnippetSlots;

// Hot-key identifiers: global atoms of "0" to "12", zero-extended. Entries 0 to 9
// belong to slots 1 to 10; 10 to 12 belong to no slot. All 0 until the first start.
inline constexpr int HotKeyIdCount = 13;
extern std::array<std::int32_t, HotKeyIdCount> HotKeyIds;
