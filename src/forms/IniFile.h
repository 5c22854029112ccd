// A profile (INI) file read and written through the Windows profile functions. The
// object holds nothing but the file's name: every read goes straight to the file,
// and every write reaches it whole or not at all (see TIniFileUpdate), so there is
// nothing to flush and nothing to get out of date.
//
// Where the profile functions lose data on their own, this class works around
// them and keeps the file readable by them:
// - they rewrite the whole file for every key they write, and a file they create
//   is in the ANSI code page, which destroys every character it lacks; so they only
//   read, and an update writes the file itself, once, in UTF-16LE with its byte
//   order mark (which they keep), the keys where they would put them;
// - they strip blanks and one pair of quotes around a value, so such a value is
//   written inside double quotes;
// - they cut a value to the caller's buffer without saying so, so the buffer is as
//   large as the file, and grows should the value still not fit;
// - they cannot open a path of MAX_PATH characters or more, so such a file is
//   handed to them under its short name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/Exception.h"

namespace forms {

// A write to the profile file failed; the message names the file.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  explicit TIniFile(std::wstring fileName) : fileName_(std::move(fileName)) {}

  [[nodiscard]] const std::wstring& FileName() const { return fileName_; }

  // The value of `ident` in `section`, whole; `defaultValue` when the file, the
  // section or the key is missing.
  [[nodiscard]] std::wstring ReadString(const std::wstring& section, const std::wstring& ident,
                                        const std::wstring& defaultValue) const;
  // Creates the file, the section and the key as needed, as an update of one key
  // (TIniFileUpdate). Throws EIniFileException "Unable to write to <file name>"
  // when the file cannot be written; the file is then as it was.
  void WriteString(const std::wstring& section, const std::wstring& ident, const std::wstring& value);

  // True for a value that stands for a non-zero integer (see ProfileInteger);
  // `defaultValue` when the value is missing or no integer.
  [[nodiscard]] bool ReadBool(const std::wstring& section, const std::wstring& ident,
                              bool defaultValue) const;
  // Writes "1" or "0".
  void WriteBool(const std::wstring& section, const std::wstring& ident, bool value);

 private:
  std::wstring fileName_;
};

// One key's value as written to a profile file.
struct TProfileValue {
  std::wstring section;
  std::wstring ident;
  std::wstring value;  // as the profile functions are to read it back
};

// The text of a profile file with `values` written into it as the profile
// functions write them key by key, in one pass: a key already in the first
// section of its name (names match without regard to case) gets its new value in
// its own line, under the name as the file spells it; a missing key is added after
// the last line of that section that is not blank; a missing section is added at
// the end of the text. Every other line stays as it was, byte for byte.
[[nodiscard]] std::wstring ProfileTextWith(std::wstring_view text, const std::vector<TProfileValue>& values);

// Writes to a profile file that reach it all together or not at all. The profile
// functions rewrite the whole file for every key, so a save of many long values
// costs the file's size times the number of keys; they also report success when
// the disk is full, so writing into the file itself can leave it cut short, and a
// process ended in the middle can leave it empty. An update therefore gathers the
// values and Commit writes the whole new text once (see ProfileTextWith), in
// UTF-16LE with its byte order mark, into a new file beside the old one (its name
// + ".new"), flushes it, reads its bytes back from the disk and compares them with
// what was meant, and only then puts it in the old one's place in one step. Any
// failure throws EIniFileException "Unable to write to <file name>", leaves the
// old file as it was and removes the new one.
//
// The new file's name is always the same, so a file left over by a process ended
// during a save is overwritten by the next update and never piles up.
class ProfileText;

class TIniFileUpdate {
 public:
  // Reads the old file. Throws when it is there but cannot be read (a folder in
  // its place, no access).
  explicit TIniFileUpdate(const TIniFile& file);
  // Removes the new file unless it was committed.
  ~TIniFileUpdate();
  TIniFileUpdate(const TIniFileUpdate&) = delete;
  TIniFileUpdate& operator=(const TIniFileUpdate&) = delete;

  // Throws when the profile functions could not read the value back as it is:
  // a line break in any of the three, an empty or blank-edged name, "=" in the
  // key's name or "]" in the section's.
  void WriteString(const std::wstring& section, const std::wstring& ident, std::wstring value);
  void WriteBool(const std::wstring& section, const std::wstring& ident, bool value);
  void Commit();

  // The name of the new file beside `fileName`.
  [[nodiscard]] static std::wstring NewFileName(const std::wstring& fileName);

 private:
  void RemoveNewFile() const;
  [[noreturn]] void Fail() const;

  std::wstring fileName_;
  std::wstring newFileName_;
  std::unique_ptr<ProfileText> oldText_;  // the old file's text, as the profile functions read it
  std::vector<TProfileValue> written_;
  bool committed_ = false;
};

// The integer a profile value stands for, or nothing when it stands for none. A
// text of more than two characters that begins with "0x" or "0X" is hexadecimal
// from its third character on. Otherwise: leading spaces, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case), and
// nothing after them. Decimal values must fit a signed 32-bit integer; hexadecimal
// ones 32 bits, read as signed ("$FFFFFFFF" is -1).
[[nodiscard]] std::optional<std::int32_t> ProfileInteger(std::wstring_view text);

// The form in which `value` is written so that the profile functions read it back
// unchanged: inside double quotes when it begins or ends with a blank or a quote,
// as it is otherwise.
[[nodiscard]] std::wstring ProfileValueToWrite(std::wstring_view value);

}  // namespace forms
