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

  // Reads the file at `path` (of any length). A missing file gives an empty text;
  // false when the file is there but cannot be read whole (a folder in its place,
  // no access, a read error); no memory mapping is used, so a read error on a
  // network share is a failed read and never an exception.
  bool Read(const std::wstring& path);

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
};

// The form of `path` that the file functions accept at any length.
[[nodiscard]] std::wstring LongPathForm(const std::wstring& path);

// Where the file at `path` lies once symbolic links are followed, in the form
// the file functions accept at any length; `path` itself (in that form) when
// there is no file or it cannot be asked.
[[nodiscard]] std::wstring FinalPathOf(const std::wstring& path);

// Writes the pieces one after the other as the whole content of the file at
// `path` (created, or taken over when left from before, hidden or read-only as it
// may be), waits until they are on the disk and reads them back: a full disk can
// cut a write short without a word, so only what reads back from the disk counts.
// `created` tells whether the file was made by this call, also when it fails.
bool WriteVerified(const std::wstring& path, const std::vector<std::wstring_view>& pieces, bool& created);

// True when `file`, read back from its start, holds exactly the pieces one after
// the other.
bool FileHoldsExactly(HANDLE file, const std::vector<std::wstring_view>& pieces);

enum class ReplaceResult : std::uint8_t { Replaced, InUse, Failed };

// Puts the file `replacement` in the place of `target` in one rename, after
// giving it the permissions, attributes and creation time of an existing target.
// While another program holds the target without letting it be deleted, tries
// again until `patience` has passed.
ReplaceResult ReplaceWithNewFile(const std::wstring& target, const std::wstring& replacement,
                                 std::chrono::milliseconds patience);

}  // namespace profile
