// The texts both programs of the benchmark paste: 2,000 characters per slot,
// Chinese and Latin mixed, with no blanks, quotes or line breaks (which a
// single-line edit box or the settings file would change).
#pragma once

namespace bench {

inline constexpr int kSnippetLength = 2000;

// Moyuan.exe pastes slot 3 on F3; the baseline pastes slot 4 on F4, so both can
// run side by side and be measured in turns.
inline constexpr int kMoyuanSlot = 3;
inline constexpr int kBaselineSlot = 4;

inline constexpr wchar_t kSnippetAlphabet[] =
    L"墨鸢贴粘贴文本片段abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr int kSnippetAlphabetLength =
    static_cast<int>(sizeof(kSnippetAlphabet) / sizeof(wchar_t)) - 1;

// Character `index` of slot `slot`'s text.
constexpr wchar_t SnippetChar(int slot, int index) {
  return kSnippetAlphabet[(index + slot * 7) % kSnippetAlphabetLength];
}

}  // namespace bench
