// A program's view of its profile (INI) file. The object holds nothing but the
// file's name. A reading (TIniFileReading) reads the whole file once and takes it
// apart with the same code an update writes through (ProfileText), so what the
// program shows and what a save keeps come from one reader; the Windows profile
// functions are not called, though every file stays one they read alike.
//
// Where the profile functions lose data on their own, this is what is done
// instead, and where:
// - they rewrite the whole file for every key they write, report success on a
//   full disk and leave a cut file when the process ends in the middle: an update
//   writes the whole new text once, beside the file, checks it and only then puts
//   it in place (TIniFileUpdate, ProfileFile);
// - a file they create is in the ANSI code page, which destroys every character
//   it lacks: an update writes UTF-16LE with its byte order mark, which they keep;
// - they strip blanks and one pair of quotes around a value: such a value is
//   written inside double quotes (ProfileValueToWrite);
// - they cut a value to the caller's buffer without saying so, and cannot open a
//   path of MAX_PATH characters or more: the file is read whole, by any path
//   (ProfileFile).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "profile/ProfileFile.h"
#include "profile/ProfileText.h"

namespace profile {

// A read or a write of the profile file failed; the message names the file and
// says why where that is known.
class EIniFileException : public std::exception {
 public:
  explicit EIniFileException(std::wstring message, bool worded = false)
      : message_(std::move(message)), worded_(worded) {}
  [[nodiscard]] const std::wstring& Message() const noexcept { return message_; }
  // Whether the message ends in a reason in whole sentences, with their own full
  // stop.
  [[nodiscard]] bool Worded() const noexcept { return worded_; }
  [[nodiscard]] const char* what() const noexcept override { return "profile::EIniFileException"; }

 private:
  std::wstring message_;
  bool worded_;
};

class TIniFile {
 public:
  explicit TIniFile(std::wstring fileName) : fileName_(std::move(fileName)) {}

  [[nodiscard]] const std::wstring& FileName() const { return fileName_; }

 private:
  std::wstring fileName_;
};

// How long a reading and an update wait for another program to let go of the
// file: an editor, a virus scanner or a backup may hold it for a moment.
inline constexpr std::chrono::milliseconds IniFilePatience{1000};

// What a reading found.
enum class TIniFileFound : std::uint8_t {
  Text,        // the file, read whole
  NoFile,      // no file: it holds nothing, and that is no failure
  Unreadable,  // a file that could not be read whole: it holds nothing
};

// Why a file could not be read.
enum class TIniFileUnread : std::uint8_t {
  Held,          // another program held it beyond IniFilePatience
  Folder,        // a folder lies where the file belongs
  AccessDenied,  // this user may not read it
  Other,         // any other error: TIniFileReading::Error says which
};

// The system's words for `error`, as it ends them (with its full stop, in the
// system's language), without the line break after them; "错误代码 N。" where it
// has none.
[[nodiscard]] std::wstring SystemErrorText(DWORD error);

// What a profile file held when it was read: read once, taken apart once. While
// another program holds the file (opened without sharing, or locked), the read is
// tried again every 20 ms until IniFilePatience has passed.
class TIniFileReading {
 public:
  explicit TIniFileReading(const TIniFile& file) : TIniFileReading(file.FileName()) {}
  explicit TIniFileReading(const std::wstring& fileName);
  TIniFileReading(const TIniFileReading&) = delete;
  TIniFileReading& operator=(const TIniFileReading&) = delete;

  [[nodiscard]] TIniFileFound Found() const { return found_; }
  // Why the file could not be read (for Unreadable), and the system's error code.
  [[nodiscard]] TIniFileUnread Unread() const;
  [[nodiscard]] DWORD Error() const { return file_.Error(); }

  // The value of `ident` in `section`, whole; `defaultValue` when the section,
  // the key or its value is missing.
  [[nodiscard]] std::wstring ReadString(const std::wstring& section, const std::wstring& ident,
                                        const std::wstring& defaultValue) const;
  // True for a value that stands for a non-zero integer (see ProfileInteger);
  // `defaultValue` when the value is missing or no integer.
  [[nodiscard]] bool ReadBool(const std::wstring& section, const std::wstring& ident,
                              bool defaultValue) const;

  [[nodiscard]] const TProfileFileText& File() const { return file_; }
  [[nodiscard]] const TProfileText& Text() const { return text_; }

 private:
  std::wstring fileName_;
  TProfileFileText file_;
  TIniFileFound found_;
  TProfileText text_;
};

// Why a save's write of the new file `newFileName` failed with the Windows error
// `error` (ERROR_SUCCESS: it read back other than written), as the save's error
// box says it after "Unable to write to <file name>：": a full disk, write
// protection, no right to create a file in the folder, the new file held by
// another program, or the system's own words with their own full stop.
[[nodiscard]] std::wstring WriteFailureReason(DWORD error, const std::wstring& newFileName);

// What a start found of a save that was cut off on a file system whose rename is
// no single step (FAT, exFAT): no file, and a whole new file beside it.
enum class TIniRecovery : std::uint8_t {
  Nothing,      // nothing of the kind: the file is as the last save left it
  Recovered,    // the new file has been put in the file's place
  OnlyNewFile,  // the new file could not be put in its place: it is the only copy
};

struct TIniRecoveryResult {
  TIniRecovery recovery = TIniRecovery::Nothing;
  std::wstring newFileName;  // the new file beside the file, links followed
};

// Puts back the new file of a save that was cut off after it had written it
// whole and before the file stood in its place again. A new file cut off before
// it was whole (it does not yet begin with its byte order mark) is left alone.
TIniRecoveryResult RecoverIniFile(const TIniFile& file);

// Writes to a profile file that reach it all together or not at all. An update
// reads the file first (a TIniFileReading of the file itself, links followed) and
// gathers the values; Commit writes the file's text with them written into it
// (TProfileText::AppendWith: every other line as it was) once, in UTF-16LE with
// its byte order mark, into a new file beside the old one (its name + ".new"),
// flushes it, reads it again through the same handle and compares it with what
// was meant, and only then gives it the old one's permissions, attributes and
// creation time and puts it in the old one's place in one rename
// (ReplaceWithNewFile). A settings path that is a symbolic link is followed: the
// file it points to is the one replaced, and the link keeps pointing at it. Any
// failure throws EIniFileException "Unable to write to <file name>：" and the
// reason, in Chinese, leaves the old file as it was and removes the new one. The
// new file's byte order mark is written last (see WriteVerified), and an update
// that finds no file but a whole new file puts that back first (RecoverIniFile):
// it is never written over while it may be the only copy.
//
// What is not tried again: a file with the read-only attribute is refused before
// anything is written, and a rename refused because this user may not replace the
// file ends the save at once. A file held by another program (the settings file,
// or a new file left from before) is waited for as long as a reading waits.
//
// An encrypted (EFS) old file gets an encrypted new one: the new file is made
// encrypted before a byte of it is written, or the save fails.
//
// The new file's name is always the same, so a file left over by a process ended
// during a save is taken over by the next update (hidden or read-only as it may
// be) and never piles up. An update that fails removes the new file once it has
// opened it (made or taken over: either way it holds the update's bytes), never
// one it has not.
//
// Where the old file was not in UTF-16 and some of its bytes could not be carried
// into UTF-16 exactly (bytes not valid in its encoding), it is kept beside the new
// one as <file name>.bak.
class TIniFileUpdate {
 public:
  // Reads the old file. Throws when it is there but cannot be read (held by
  // another program beyond IniFilePatience, a folder in its place, no access, a
  // read error).
  explicit TIniFileUpdate(const TIniFile& file);
  // Removes the new file unless it was committed.
  ~TIniFileUpdate();
  TIniFileUpdate(const TIniFileUpdate&) = delete;
  TIniFileUpdate& operator=(const TIniFileUpdate&) = delete;

  // What the file held when the update read it; the values are written into it.
  [[nodiscard]] const TIniFileReading& Before() const { return before_; }

  // Throws when the profile functions could not read the value back as it is:
  // a line break or a NUL in any of the three, an empty or blank-edged name, "="
  // in the key's name or "]" in the section's.
  void WriteString(const std::wstring& section, const std::wstring& ident, std::wstring value);
  void WriteBool(const std::wstring& section, const std::wstring& ident, bool value);
  void Commit();

  // The name of the new file beside `fileName`, and of the copy of an old file
  // that could not be converted exactly.
  [[nodiscard]] static std::wstring NewFileName(const std::wstring& fileName);
  [[nodiscard]] static std::wstring BackupFileName(const std::wstring& fileName);

 private:
  void RemoveNewFile() const;
  [[noreturn]] void Fail(std::wstring_view why = {}) const;

  // Before target_: its initialisation sets them.
  TIniRecovery recovery_ = TIniRecovery::Nothing;
  DWORD recoveryError_ = ERROR_SUCCESS;
  std::wstring fileName_;
  std::wstring target_;  // the file itself, links followed
  std::wstring newFileName_;
  TIniFileReading before_;
  std::vector<TProfileValue> written_;
  NewFileState newFile_ = NewFileState::NotOpened;
  bool committed_ = false;
};

}  // namespace profile
