// The snippets of the benchmark: 2,000 Chinese characters per slot, with no
// blanks, quotes or line breaks (which a single-line edit box or the settings file
// would change). Chinese characters alone: Wine's edit control lays out a text that
// mixes in Latin letters or full-width punctuation three to seven times slower
// (measured here), which would leave both programs' figures mostly Wine's layout.
#pragma once

namespace bench {

inline constexpr int kSnippetLength = 2000;

// The programs paste the same text, slot 3's: Moyuan.exe on F3, the key of that
// slot; the baseline on F4, and with its hook (--hook) on F5, so that all three can
// run side by side and be measured in turns.
inline constexpr int kPastedSlot = 3;
inline constexpr int kBaselineFunctionKey = 4;
inline constexpr int kHookedBaselineFunctionKey = 5;

inline constexpr wchar_t kSnippetAlphabet[] =
    L"墨鸢贴把十段常用文字放在功能键上按一下就粘贴到正在输入的程序里";
inline constexpr int kSnippetAlphabetLength =
    static_cast<int>(sizeof(kSnippetAlphabet) / sizeof(wchar_t)) - 1;

// Character `index` of slot `slot`'s text.
constexpr wchar_t SnippetChar(int slot, int index) {
  return kSnippetAlphabet[(index + slot * 7) % kSnippetAlphabetLength];
}

}  // namespace bench
