/*
 * Ties each function key to its controls through pointers to members of TForm1, so the constant
 * table needs no form to exist. IdIndex is one below Number: slot 10 uses entry 9 of HotKeyIds.
 */
#include "hotkeys/SlotTable.h"

#include "shell/MainForm.h"

// clang-format off
const std::array<TSnippetSlot, 10> SnippetSlots{{
    {1, L"F1", VK_F1, &TForm1::CheckBox1, &TForm1::Edit1, L"F1", L"CF1", 0},
    {2, L"F2", VK_F2, &TForm1::CheckBox2, &TForm1::Edit2, L"F2", L"CF2", 1},
    {3, L"F3", VK_F3, &TForm1::CheckBox3, &TForm1::Edit3, L"F3", L"CF3", 2},
    {4, L"F4", VK_F4, &TForm1::CheckBox4, &TForm1::Edit4, L"F4", L"CF4", 3},
    {5, L"F5", VK_F5, &TForm1::CheckBox5, &TForm1::Edit5, L"F5", L"CF5", 4},
    {6, L"F6", VK_F6, &TForm1::CheckBox6, &TForm1::Edit6, L"F6", L"CF6", 5},
    {7, L"F7", VK_F7, &TForm1::CheckBox7, &TForm1::Edit7, L"F7", L"CF7", 6},
    {8, L"F8", VK_F8, &TForm1::CheckBox8, &TForm1::Edit8, L"F8", L"CF8", 7},
    {9, L"F9", VK_F9, &TForm1::CheckBox9, &TForm1::Edit9, L"F9", L"CF9", 8},
    {10, L"F10", VK_F10, &TForm1::CheckBox10, &TForm1::Edit10, L"F10", L"CF10", 9},
}};
// clang-format on

std::array<std::int32_t, HotKeyIdCount> HotKeyIds{};

// Applies the row's member pointer to `form`: slot 3 gives form.CheckBox3 itself, valid only while
// that form lives.
forms::TCheckBox& TSnippetSlot::EnableBoxIn(TForm1& form) const { return form.*EnableBox; }

// Returns the form's own control, so changes through the reference show there.
forms::TEdit& TSnippetSlot::TextBoxIn(TForm1& form) const { return form.*TextBox; }
