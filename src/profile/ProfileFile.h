// A profile file on the disk: read whole and decoded as the profile functions
// decode it, and replaced by a new text that reaches the disk whole or not at all.
// What the text means is ProfileText's business; nothing here parses it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// The text of a profile file, read with one read into one buffer: a file in
// UTF-16LE with its byte order mark (the one the program writes) is its own text,
// with no copy. Any other is decoded as the profile functions decode it: UTF-8
// after its mark, UTF-16BE after its mark, the ANSI code page otherwise.
class TProfileFileText {
 public:
  TProfileFileText() = default;
  // Keeps the memory the bytes were read into for the next reading.
  ~TProfileFileText();
  TProfileFileText(const TProfileFileText&) = delete;
  TProfileFileText& operator=(const TProfileFileText&) = delete;

  [[nodiscard]] std::wstring_view Text() const { return text_; }
  // Whether there was a file.
  [[nodiscard]] bool Exists() const { return exists_; }
  // Whether the text holds every byte of the file exactly: false when a byte is
  // not valid in the file's encoding (it became "?" or U+FFFD) or a lone last
  // byte of a UTF-16 file was dropped.
  [[nodiscard]] bool Exact() const { return exact_; }

  // Reads the file at `path` (of any length), once. A missing file gives an empty
  // text; false when the file is there but cannot be read whole (held by another
  // program, a folder in its place, no access, a read error), and Error() tells
  // why. No memory mapping is used, so a read error on a network share is a failed
  // read and never an exception.
  bool Read(const std::wstring& path);
  // The Windows error code of the last failed read.
  [[nodiscard]] DWORD Error() const { return error_; }

 private:
  void KeepMemory();

  // The file's bytes, read into memory that is not cleared first; for a UTF-16LE
  // file they are the text.
  std::unique_ptr<wchar_t[]> read_;
  std::size_t readSize_ = 0;  // in characters
  std::wstring decoded_;      // the text of a file in any other encoding
  std::wstring_view text_;
  bool exists_ = false;
  bool exact_ = true;
  DWORD error_ = ERROR_SUCCESS;
};

// Whether a file operation failed with `error` because another program has the
// file open without sharing it as asked, as an editor or a virus scanner may for a
// moment: worth trying again.
[[nodiscard]] bool IsHeld(DWORD error);

// The form of `path` that the file functions accept at any length.
[[nodiscard]] std::wstring LongPathForm(const std::wstring& path);

// Where the file at `path` lies once symbolic links are followed, in the form
// the file functions accept at any length; `path` itself (in that form) when
// there is no file or it cannot be asked.
[[nodiscard]] std::wstring FinalPathOf(const std::wstring& path);

// What a write found at its path. A file left there by a save that was cut off is
// taken over, not made; either way, once it is opened it holds the write's bytes
// (or some of them) and nothing of anybody else's.
enum class NewFileState : std::uint8_t { NotOpened, Made, TakenOver };

enum class WriteResult : std::uint8_t { Written, NotEncrypted, Failed };

// Writes the pieces one after the other as the whole content of the file at
// `path` (made, or taken over when left from before, hidden or read-only as it may
// be), flushes them and reads them back through the same handle. The reading
// comes from the system's cache, not from the disk: it catches a write the file
// system cut short or refused without a word (a full disk can), not a disk that
// stores other bytes than it was given. With `encrypted`, the file is made
// encrypted (EFS) before a byte is written, or nothing is written (NotEncrypted).
// `state` tells what was found at `path`, also when the write fails, and `error`
// the Windows error code of a failure (ERROR_SUCCESS when the bytes read back
// differ from the bytes written).
//
// The first character of the pieces is written last, once the rest has been
// flushed and checked, and flushed on its own: a file that begins with it is
// whole (IsWholeNewFile), one cut off before that begins with a NUL. While another
// program holds a file left at `path`, it is tried again until `patience` has
// passed.
WriteResult WriteVerified(const std::wstring& path, const std::vector<std::wstring_view>& pieces,
                          bool encrypted, NewFileState& state, DWORD& error,
                          std::chrono::milliseconds patience);

// Whether the file at `path` begins with `first`, the first character of what
// WriteVerified wrote into it: it then holds all of it.
[[nodiscard]] bool IsWholeNewFile(const std::wstring& path, wchar_t first);

// True when `file`, read again from its start through the handle, holds exactly
// the pieces one after the other.
bool FileHoldsExactly(HANDLE file, const std::vector<std::wstring_view>& pieces);

// What stopped a replace: another program holding the target (InUse), its
// read-only attribute (ReadOnly), or rights that do not let this user write or
// delete it (Denied).
enum class ReplaceResult : std::uint8_t { Replaced, InUse, ReadOnly, Denied, Failed };

// Attributes this SDK may lack: OneDrive's "always keep on this device" and "free
// up space".
inline constexpr DWORD kAttributePinned = 0x00080000;
inline constexpr DWORD kAttributeUnpinned = 0x00100000;

// Puts the file `replacement` in the place of `target` in one rename, after
// giving it the permissions, attributes (the archive attribute set, as for any
// changed file) and creation time of an existing target.
// While another program holds the target, tries again until `patience` has
// passed; a target that may not be replaced is not tried again.
// `error` is the Windows error code of a Failed rename.
ReplaceResult ReplaceWithNewFile(const std::wstring& target, const std::wstring& replacement,
                                 std::chrono::milliseconds patience, DWORD& error);

}  // namespace profile
