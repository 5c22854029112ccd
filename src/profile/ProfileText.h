// The text of a profile (INI) file taken apart as the Windows profile functions
// take it apart, and written into with the values of some keys. No file is
// touched here: text in, text out. The program shows what this reader finds and a
// save writes through it, so what a start shows and what a save keeps can never
// disagree.
//
// How the profile functions read a file, and so how it is read here:
// - a line ends at a carriage return or a line feed, and a run of them is one
//   break; blanks around a line do not count;
// - a line whose first character is "[" and that holds a "]" starts a section,
//   named by what lies between the "[" and the LAST "]" on the line, blanks
//   around it left out;
// - any other line that is not blank is a key, named by what comes before its
//   first "=" (or by the whole line), blanks around it left out; its value is
//   what comes after the "=", blanks around it left out, cut at a NUL, and with
//   one pair of matching quotes ('…' or "…") around it taken off; a key without
//   "=" has no value;
// - names match without regard to case; the first section of a name is the
//   only one searched, and in it the first key of a name is the one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// One key's value to be written into a profile text.
struct TProfileValue {
  std::wstring section;
  std::wstring ident;
  std::wstring value;  // as the profile functions are to read it back
};

class TProfileText {
 public:
  // Takes apart `text`, which must outlive this object.
  explicit TProfileText(std::wstring_view text);

  [[nodiscard]] std::wstring_view Text() const { return text_; }

  // The value of `ident` in `section` as GetPrivateProfileStringW returns it
  // (with a buffer large enough); nothing when the section, the key or its "="
  // is missing. (The profile functions find keys above the first section under
  // the section name ""; this reader finds none there, and the program asks for
  // no such section.)
  [[nodiscard]] std::optional<std::wstring_view> Value(std::wstring_view section,
                                                       std::wstring_view ident) const;

  // The text with `values` written into it, as pieces to be written one after
  // the other (slices of this text, of the values, and a few constants), appended
  // to `pieces`. As WritePrivateProfileStringW does key by key: a key already in
  // the first section of its name gets its new value in its own line, under the
  // name as the file spells it (the line stays as it is when it already reads as
  // the new value); a missing key is added after the last line of its section that
  // is not blank; a missing section is added at the end. Every other line stays as
  // it was, character for character.
  void AppendWith(const std::vector<TProfileValue>& values, std::vector<std::wstring_view>& pieces) const;

  // Whether the profile functions find `name` again as it is: not empty, no blank
  // at either end, no line break, no NUL, not beginning with "["; a key's name
  // holds no "=".
  [[nodiscard]] static bool IsSectionName(std::wstring_view name);
  [[nodiscard]] static bool IsKeyName(std::wstring_view name);
  // Whether a value reads back as it is once written (see ProfileValueToWrite):
  // no line break and no NUL.
  [[nodiscard]] static bool IsWritableValue(std::wstring_view value);

 private:
  struct Line {
    std::size_t begin = 0;  // the line's own characters are [begin, end),
    std::size_t end = 0;    // its line breaks [end, next)
    std::size_t next = 0;
    std::wstring_view name;                  // of the key; empty for other lines
    std::optional<std::wstring_view> value;  // of the key, as read
  };
  struct Section {
    std::wstring_view name;
    std::size_t lastFilled = 0;     // its last line that is not blank (its header if none)
    std::vector<std::size_t> keys;  // its key lines
  };

  void Parse();
  [[nodiscard]] const Section* FindSection(std::wstring_view name) const;
  [[nodiscard]] const Line* FindKey(const Section& section, std::wstring_view ident) const;

  std::wstring_view text_;
  std::vector<Line> lines_;
  std::vector<Section> sections_;
};

// Whether two section or key names are one to the profile functions: they match
// without regard to case.
[[nodiscard]] bool SameName(std::wstring_view a, std::wstring_view b);

// True when the profile functions would change `value` on its way back unless it
// were quoted: it begins or ends with a blank or a quote.
[[nodiscard]] bool ProfileValueNeedsQuotes(std::wstring_view value);

// The form in which `value` is written so that the profile functions read it back
// unchanged: inside double quotes when it needs them, as it is otherwise.
[[nodiscard]] std::wstring ProfileValueToWrite(std::wstring_view value);

// The integer a profile value stands for, or nothing when it stands for none. A
// text of more than two characters that begins with "0x" or "0X" is hexadecimal
// from its third character on. Otherwise: leading spaces, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case), and
// nothing after them. Decimal values must fit a signed 32-bit integer; hexadecimal
// ones 32 bits, read as signed ("$FFFFFFFF" is -1).
[[nodiscard]] std::optional<std::int32_t> ProfileInteger(std::wstring_view text);

}  // namespace profile
