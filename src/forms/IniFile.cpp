#include "forms/IniFile.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace forms {

namespace {

constexpr size_t kFirstBufferSize = 2048;
// Files from this size on are mapped rather than read; below it the calls a
// mapping takes cost more than the copy.
constexpr LONGLONG kMappedSize = LONGLONG{64} * 1024;
// Pieces of the new text shorter than this are gathered before they are written.
constexpr size_t kGatheredSize = size_t{64} * 1024;

// A file handle closed when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (Valid()) {
      (void)CloseHandle(handle_);
    }
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  [[nodiscard]] bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

// The form of `path` that the file functions accept at any length.
std::wstring LongPathForm(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.starts_with(kLongPrefix)) {
    return path;
  }
  if (path.starts_with(L"\\\\")) {
    return kLongUncPrefix + path.substr(2);
  }
  return kLongPrefix + path;
}

// The name under which the profile functions can reach the file; empty when they
// cannot (a long path whose file is missing or has no short name short enough).
std::wstring ProfilePathOf(const std::wstring& path) {
  if (path.size() < MAX_PATH) {
    return path;
  }
  const std::wstring longPath = LongPathForm(path);
  std::wstring shortPath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetShortPathNameW(longPath.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (length == 0) {
      return {};
    }
    if (length < shortPath.size()) {
      shortPath.resize(length);
      break;
    }
    shortPath.resize(length);
  }
  if (shortPath.starts_with(kLongUncPrefix)) {
    shortPath = L"\\\\" + shortPath.substr(std::size(kLongUncPrefix) - 1);
  } else if (shortPath.starts_with(kLongPrefix)) {
    shortPath.erase(0, std::size(kLongPrefix) - 1);
  }
  return shortPath.size() < MAX_PATH ? shortPath : std::wstring();
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (WriteFile(file, bytes, chunk, &written, nullptr) == FALSE || written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool ReadAll(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == FALSE || size.QuadPart > INT_MAX) {
    return false;
  }
  bytes.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr) ==
        FALSE) {
      return false;
    }
    if (read == 0) {
      break;
    }
    done += read;
  }
  bytes.resize(done);
  return true;
}

constexpr char kUtf16LeMark[] = "\xFF\xFE";
constexpr char kUtf16BeMark[] = "\xFE\xFF";
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

std::wstring Decode(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  if (length > 0) {
    (void)MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
  }
  return text;
}

// The text of a profile file as the profile functions read it: UTF-8 or UTF-16
// big-endian after their byte order marks, the ANSI code page otherwise.
std::wstring DecodeProfileText(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) {
    return Decode(CP_UTF8, bytes.substr(3));
  }
  if (bytes.starts_with(kUtf16BeMark)) {
    std::wstring text(bytes.size() / 2 - 1, L'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      const auto high = static_cast<unsigned char>(bytes[2 + 2 * i]);
      const auto low = static_cast<unsigned char>(bytes[3 + 2 * i]);
      text[i] = static_cast<wchar_t>(high << 8 | low);
    }
    return text;
  }
  return Decode(CP_ACP, bytes);
}

}  // namespace

// The text of a profile file as the profile functions read it, while an update
// needs it. A large UTF-16LE file with its byte order mark, the one an update
// writes, is mapped into memory and read where it lies: the operating system's
// cache already holds it, and a copy of many megabytes costs more than writing
// them. Any other file is read and, unless it is UTF-16LE, converted.
class ProfileText {
 public:
  ProfileText() = default;
  ~ProfileText() { Release(); }
  ProfileText(const ProfileText&) = delete;
  ProfileText& operator=(const ProfileText&) = delete;

  // Reads the file; an empty text when there is none, false when it is there but
  // cannot be read.
  bool Open(const std::wstring& fileName) {
    const FileHandle file(CreateFileW(LongPathForm(fileName).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      return GetLastError() == ERROR_FILE_NOT_FOUND;  // false: a folder in its place, no access
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.Get(), &size) == FALSE || size.QuadPart > INT_MAX) {
      return false;
    }
    if (size.QuadPart >= kMappedSize && MapUtf16(file.Get(), static_cast<size_t>(size.QuadPart))) {
      return true;
    }
    std::string bytes;
    if (!ReadAll(file.Get(), bytes)) {
      return false;
    }
    if (bytes.starts_with(std::string_view(kUtf16LeMark, 2))) {
      converted_.resize((bytes.size() - 2) / sizeof(wchar_t));
      std::memcpy(converted_.data(), bytes.data() + 2, converted_.size() * sizeof(wchar_t));
    } else {
      converted_ = DecodeProfileText(bytes);
    }
    text_ = converted_;
    return true;
  }

  [[nodiscard]] std::wstring_view Text() const { return text_; }

  // Lets go of the file, which cannot be replaced while it is mapped.
  void Release() {
    if (view_ != nullptr) {
      (void)UnmapViewOfFile(view_);
      view_ = nullptr;
    }
    text_ = {};
  }

 private:
  // Maps a file that starts with the UTF-16LE byte order mark; false for any other.
  bool MapUtf16(HANDLE file, size_t size) {
    char mark[2] = {};
    DWORD read = 0;
    if (ReadFile(file, mark, 2, &read, nullptr) == FALSE || read != 2 ||
        std::memcmp(mark, kUtf16LeMark, 2) != 0) {
      (void)SetFilePointer(file, 0, nullptr, FILE_BEGIN);
      return false;
    }
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
      (void)SetFilePointer(file, 0, nullptr, FILE_BEGIN);
      return false;
    }
    view_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    (void)CloseHandle(mapping);  // the view keeps it
    if (view_ == nullptr) {
      (void)SetFilePointer(file, 0, nullptr, FILE_BEGIN);
      return false;
    }
    // An odd last byte is no character.
    text_ = std::wstring_view(reinterpret_cast<const wchar_t*>(static_cast<const char*>(view_) + 2),
                              (size - 2) / sizeof(wchar_t));
    return true;
  }

  void* view_ = nullptr;
  std::wstring converted_;
  std::wstring_view text_;
};

namespace {

// True when the file, read back from its start, holds exactly the pieces one
// after the other, `meant` bytes in all.
bool HoldsExactly(HANDLE file, const std::vector<std::wstring_view>& pieces, size_t meant) {
  const LARGE_INTEGER start{};
  if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == FALSE) {
    return false;
  }
  // In chunks, into the same small buffer: a fresh buffer as large as the file
  // would cost more than the reading.
  std::string chunk(std::min<size_t>(meant + 1, 1 << 20), '\0');
  size_t index = 0;   // the piece compared next,
  size_t offset = 0;  // from this byte of it
  const auto skipDone = [&] {
    while (index < pieces.size() && offset == pieces[index].size() * sizeof(wchar_t)) {
      ++index;
      offset = 0;
    }
  };
  for (;;) {
    DWORD read = 0;
    if (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) == FALSE) {
      return false;
    }
    skipDone();
    if (read == 0) {
      return index == pieces.size();
    }
    std::string_view rest(chunk.data(), read);
    while (!rest.empty()) {
      if (index == pieces.size()) {
        return false;  // longer than meant
      }
      const char* piece = reinterpret_cast<const char*>(pieces[index].data());
      const size_t length = std::min(rest.size(), pieces[index].size() * sizeof(wchar_t) - offset);
      if (std::memcmp(rest.data(), piece + offset, length) != 0) {
        return false;
      }
      rest.remove_prefix(length);
      offset += length;
      skipDone();
    }
  }
}

// Writes the pieces one after the other as the whole content of a new file (or of
// the one already there), waits until they are on the disk and reads them back:
// a full disk can cut a write short without a word, so only what reads back from
// the disk counts. Short pieces are gathered first, so that the file sees a few
// large writes.
bool WriteToDiskAndCheck(const std::wstring& fileName, const std::vector<std::wstring_view>& pieces) {
  const FileHandle file(CreateFileW(LongPathForm(fileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    return false;
  }
  size_t meant = 0;
  for (const std::wstring_view piece : pieces) {
    meant += piece.size() * sizeof(wchar_t);
  }
  std::string gathered;
  gathered.reserve(std::min(meant, kGatheredSize));
  const auto writeGathered = [&] {
    const bool written = WriteAll(file.Get(), gathered.data(), gathered.size());
    gathered.clear();
    return written;
  };
  for (const std::wstring_view piece : pieces) {
    const std::string_view bytes(reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(wchar_t));
    if (gathered.size() + bytes.size() <= kGatheredSize) {
      gathered.append(bytes);
      continue;
    }
    if (!writeGathered() || !WriteAll(file.Get(), bytes.data(), bytes.size())) {
      return false;
    }
  }
  return writeGathered() && FlushFileBuffers(file.Get()) != FALSE && HoldsExactly(file.Get(), pieces, meant);
}

// The value of `ident` in `section` of the file the profile functions reach as
// `profilePath`, whole; `defaultValue` when the section or the key is missing.
std::wstring ReadProfileString(const std::wstring& profilePath, const std::wstring& section,
                               const std::wstring& ident, const std::wstring& defaultValue) {
  // No value has more characters than its file has bytes, so a buffer of that
  // size takes any value in one call: every call has the profile functions look
  // at the file again, and a value of a million characters would otherwise take
  // ten. The buffer is not filled beforehand; only what the value needs of it is
  // ever touched.
  size_t size = kFirstBufferSize;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(profilePath.c_str(), GetFileExInfoStandard, &data) != FALSE &&
      data.nFileSizeHigh == 0 && data.nFileSizeLow < INT_MAX / sizeof(wchar_t)) {
    size = std::max(size, static_cast<size_t>(data.nFileSizeLow) + defaultValue.size() + 3);
  }
  // A value that fills the buffer may have been cut (the file changed, or a long
  // default): try again with a bigger one. A cut quoted value also loses its last
  // character to the quote removal, so it comes back one shorter than a cut plain one.
  for (;;) {
    const auto buffer = std::make_unique_for_overwrite<wchar_t[]>(size);
    const DWORD length =
        GetPrivateProfileStringW(section.c_str(), ident.c_str(), defaultValue.c_str(), buffer.get(),
                                 static_cast<DWORD>(size), profilePath.c_str());
    if (length + 2 < size) {
      return std::wstring(buffer.get(), length);
    }
    size *= 2;
  }
}

bool IsBlank(wchar_t c) {
  WORD type = 0;
  return c <= L' ' || (GetStringTypeW(CT_CTYPE1, &c, 1, &type) != FALSE && (type & C1_SPACE) != 0);
}

// A blank as the profile functions see one when they take a line apart.
bool IsLineBlank(wchar_t c) {
  WORD type = 0;
  return c == L'\x1A' || (GetStringTypeW(CT_CTYPE1, &c, 1, &type) != FALSE && (type & C1_SPACE) != 0);
}

bool IsLineBreak(wchar_t c) { return c == L'\r' || c == L'\n'; }

// The position of the first line break in `text` from `from` on; its size when
// there is none. Values run to millions of characters, so the common case, a
// character above both, is tested first.
size_t FindLineBreak(std::wstring_view text, size_t from) {
  const wchar_t* const begin = text.data();
  const wchar_t* const end = begin + text.size();
  const wchar_t* p = begin + from;
  while (p != end && (*p > L'\r' || !IsLineBreak(*p))) {
    ++p;
  }
  return static_cast<size_t>(p - begin);
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring_view TrimLineBlanks(std::wstring_view text) {
  while (!text.empty() && IsLineBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsLineBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// One line of a profile file as the profile functions take it apart.
struct ProfileLine {
  enum Kind : std::uint8_t { Blank, Header, Key };
  size_t begin = 0;  // the line's own characters are [begin, end),
  size_t end = 0;    // its line breaks [end, next)
  size_t next = 0;
  Kind kind = Blank;
  std::wstring_view name;  // of the section or the key
  int section = -1;        // the section the line belongs to; -1 before the first
};

struct ProfileSection {
  std::wstring_view name;
  size_t header = 0;         // the line of its header
  size_t lastFilled = 0;     // its last line that is not blank (the header if none)
  std::vector<size_t> keys;  // its key lines
};

// Splits `text` into lines and sections: a line ends at a run of carriage
// returns and line feeds; blanks around a line do not count; a line whose first
// character is "[" and that holds a "]" starts a section named by what lies
// between them, blanks around it left out; any other line that is not blank is a
// key, named by what comes before its first "=" (or by the whole line), blanks
// around it left out.
void ParseProfile(std::wstring_view text, std::vector<ProfileLine>& lines,
                  std::vector<ProfileSection>& sections) {
  size_t pos = 0;
  while (pos < text.size()) {
    ProfileLine line;
    line.begin = pos;
    pos = FindLineBreak(text, pos);
    line.end = pos;
    while (pos < text.size() && IsLineBreak(text[pos])) {
      ++pos;
    }
    line.next = pos;
    const std::wstring_view content = TrimLineBlanks(text.substr(line.begin, line.end - line.begin));
    line.section = sections.empty() ? -1 : static_cast<int>(sections.size() - 1);
    if (content.empty()) {
      lines.push_back(line);
      continue;
    }
    const size_t close = content.front() == L'[' ? content.find(L']') : std::wstring_view::npos;
    if (close != std::wstring_view::npos) {
      line.kind = ProfileLine::Header;
      line.name = TrimLineBlanks(content.substr(1, close - 1));
      line.section = static_cast<int>(sections.size());
      sections.push_back({line.name, lines.size(), lines.size(), {}});
      lines.push_back(line);
      continue;
    }
    line.kind = ProfileLine::Key;
    line.name = TrimLineBlanks(content.substr(0, content.find(L'=')));
    if (line.section >= 0) {
      ProfileSection& section = sections[static_cast<size_t>(line.section)];
      section.lastFilled = lines.size();
      section.keys.push_back(lines.size());
    }
    lines.push_back(line);
  }
}

bool NeedsQuotes(wchar_t c) { return c == L'"' || c == L'\'' || IsBlank(c); }

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

unsigned HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') {
    return static_cast<unsigned>(c - L'0');
  }
  return static_cast<unsigned>((c | 0x20) - L'a' + 10);
}

// Digits only, all of them, up to `limit`; nothing when empty, not all digits or
// above the limit.
std::optional<std::uint64_t> Magnitude(std::wstring_view digits, bool hex, std::uint64_t limit) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const wchar_t c : digits) {
    if (hex ? !IsHexDigit(c) : (c < L'0' || c > L'9')) {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + (hex ? HexValue(c) : static_cast<unsigned>(c - L'0'));
    if (value > limit) {
      return std::nullopt;
    }
  }
  return value;
}

std::int32_t FromBits(std::uint64_t bits) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

}  // namespace

std::optional<std::int32_t> ProfileInteger(std::wstring_view text) {
  constexpr std::uint64_t kHexLimit = 0xFFFFFFFFu;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    const auto value = Magnitude(text.substr(2), true, kHexLimit);
    return value ? std::optional(FromBits(*value)) : std::nullopt;
  }
  size_t i = 0;
  while (i < text.size() && text[i] == L' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) {
    negative = text[i] == L'-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    hex = true;
    i += 2;
  }
  const std::uint64_t limit = hex ? kHexLimit : (negative ? 0x80000000u : 0x7FFFFFFFu);
  const auto value = Magnitude(text.substr(i), hex, limit);
  if (!value) {
    return std::nullopt;
  }
  return FromBits(negative ? (0 - *value) : *value);
}

std::wstring ProfileValueToWrite(std::wstring_view value) {
  if (!value.empty() && (NeedsQuotes(value.front()) || NeedsQuotes(value.back()))) {
    // The profile functions take off exactly one pair of surrounding quotes.
    return L"\"" + std::wstring(value) + L"\"";
  }
  return std::wstring(value);
}

namespace {

constexpr std::wstring_view kEquals = L"=";
constexpr std::wstring_view kQuote = L"\"";
constexpr std::wstring_view kLineBreak = L"\r\n";
constexpr std::wstring_view kOpenBracket = L"[";
constexpr std::wstring_view kCloseBracket = L"]";

// The new text as pieces that lie elsewhere (slices of the old text, the names
// and values, a few constant characters), appended to `pieces`.
void AppendProfilePieces(std::wstring_view text, const std::vector<TProfileValue>& values,
                         std::vector<std::wstring_view>& pieces) {
  std::vector<ProfileLine> lines;
  std::vector<ProfileSection> sections;
  ParseProfile(text, lines, sections);

  // Where each value goes: into a line it replaces, after the last filled line
  // of its section, or into a section added at the end.
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> replacing(lines.size(), kNone);
  std::vector<std::vector<size_t>> addedAfter(lines.size());
  std::vector<std::pair<std::wstring_view, std::vector<size_t>>> addedSections;
  for (size_t v = 0; v < values.size(); ++v) {
    const TProfileValue& value = values[v];
    const auto section = std::find_if(sections.begin(), sections.end(), [&](const ProfileSection& s) {
      return SameName(s.name, value.section);
    });
    if (section == sections.end()) {
      auto added = std::find_if(addedSections.begin(), addedSections.end(),
                                [&](const auto& s) { return SameName(s.first, value.section); });
      if (added == addedSections.end()) {
        added = addedSections.insert(addedSections.end(), {value.section, {}});
      }
      added->second.push_back(v);
      continue;
    }
    const auto key = std::find_if(section->keys.begin(), section->keys.end(),
                                  [&](size_t line) { return SameName(lines[line].name, value.ident); });
    if (key != section->keys.end()) {
      replacing[*key] = v;
    } else {
      addedAfter[section->lastFilled].push_back(v);
    }
  }

  // As ProfileValueToWrite writes it, without a copy of the value.
  const auto addKey = [&](std::wstring_view name, const TProfileValue& value) {
    const std::wstring_view v = value.value;
    const bool quoted = !v.empty() && (NeedsQuotes(v.front()) || NeedsQuotes(v.back()));
    pieces.insert(pieces.end(), {name, kEquals});
    if (quoted) {
      pieces.insert(pieces.end(), {kQuote, v, kQuote});
    } else {
      pieces.push_back(v);
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const ProfileLine& line = lines[i];
    if (replacing[i] != kNone) {
      addKey(line.name, values[replacing[i]]);
    } else {
      pieces.push_back(text.substr(line.begin, line.end - line.begin));
    }
    std::wstring_view lineBreaks = text.substr(line.end, line.next - line.end);
    if (!addedAfter[i].empty()) {
      // Added keys follow the line's own break, before any blank lines.
      const size_t own = lineBreaks.starts_with(L"\r\n") ? 2 : std::min<size_t>(lineBreaks.size(), 1);
      pieces.push_back(own > 0 ? lineBreaks.substr(0, own) : kLineBreak);
      lineBreaks.remove_prefix(own);
      for (const size_t v : addedAfter[i]) {
        addKey(values[v].ident, values[v]);
        pieces.push_back(kLineBreak);
      }
    }
    pieces.push_back(lineBreaks);
  }
  // An added section starts on a line of its own.
  if (!addedSections.empty() && !lines.empty() && lines.back().next == lines.back().end &&
      addedAfter.back().empty()) {
    pieces.push_back(kLineBreak);
  }
  for (const auto& [name, added] : addedSections) {
    pieces.insert(pieces.end(), {kOpenBracket, name, kCloseBracket, kLineBreak});
    for (const size_t v : added) {
      addKey(values[v].ident, values[v]);
      pieces.push_back(kLineBreak);
    }
  }
}

}  // namespace

std::wstring ProfileTextWith(std::wstring_view text, const std::vector<TProfileValue>& values) {
  std::vector<std::wstring_view> pieces;
  AppendProfilePieces(text, values, pieces);
  std::wstring result;
  for (const std::wstring_view piece : pieces) {
    result.append(piece);
  }
  return result;
}

std::wstring TIniFile::ReadString(const std::wstring& section, const std::wstring& ident,
                                  const std::wstring& defaultValue) const {
  const std::wstring path = ProfilePathOf(fileName_);
  if (path.empty()) {
    return defaultValue;
  }
  return ReadProfileString(path, section, ident, defaultValue);
}

void TIniFile::WriteString(const std::wstring& section, const std::wstring& ident,
                           const std::wstring& value) {
  TIniFileUpdate update(*this);
  update.WriteString(section, ident, value);
  update.Commit();
}

bool TIniFile::ReadBool(const std::wstring& section, const std::wstring& ident, bool defaultValue) const {
  const auto value = ProfileInteger(ReadString(section, ident, L""));
  return value ? *value != 0 : defaultValue;
}

void TIniFile::WriteBool(const std::wstring& section, const std::wstring& ident, bool value) {
  WriteString(section, ident, value ? L"1" : L"0");
}

std::wstring TIniFileUpdate::NewFileName(const std::wstring& fileName) { return fileName + L".new"; }

TIniFileUpdate::TIniFileUpdate(const TIniFile& file)
    : fileName_(file.FileName()), newFileName_(NewFileName(fileName_)), oldText_(new ProfileText) {
  if (!oldText_->Open(fileName_)) {
    Fail();
  }
}

TIniFileUpdate::~TIniFileUpdate() {
  if (!committed_) {
    RemoveNewFile();
  }
}

void TIniFileUpdate::RemoveNewFile() const { (void)DeleteFileW(LongPathForm(newFileName_).c_str()); }

void TIniFileUpdate::Fail() const {
  if (!committed_) {
    RemoveNewFile();
  }
  throw EIniFileException(L"Unable to write to " + fileName_);
}

namespace {

bool HasLineBreak(std::wstring_view text) { return FindLineBreak(text, 0) != text.size(); }

// A name the profile functions find again as it is: not empty, no blank at
// either end, no line break.
bool IsWholeName(std::wstring_view name) {
  return !name.empty() && !IsLineBlank(name.front()) && !IsLineBlank(name.back()) && !HasLineBreak(name);
}

}  // namespace

void TIniFileUpdate::WriteString(const std::wstring& section, const std::wstring& ident, std::wstring value) {
  if (!IsWholeName(section) || section.find(L']') != std::wstring::npos || section.front() == L'[' ||
      !IsWholeName(ident) || ident.find(L'=') != std::wstring::npos || ident.front() == L'[' ||
      HasLineBreak(value)) {
    Fail();
  }
  // The profile functions match names without regard to case: a key written
  // again replaces its value.
  for (TProfileValue& entry : written_) {
    if (SameName(entry.section, section) && SameName(entry.ident, ident)) {
      entry.value = std::move(value);
      return;
    }
  }
  written_.push_back({section, ident, std::move(value)});
}

void TIniFileUpdate::WriteBool(const std::wstring& section, const std::wstring& ident, bool value) {
  WriteString(section, ident, value ? L"1" : L"0");
}

void TIniFileUpdate::Commit() {
  // UTF-16LE with its byte order mark, which the profile functions keep.
  std::vector<std::wstring_view> pieces = {L"\xFEFF"};
  AppendProfilePieces(oldText_->Text(), written_, pieces);
  if (!WriteToDiskAndCheck(newFileName_, pieces)) {
    Fail();
  }
  oldText_->Release();
  if (MoveFileExW(LongPathForm(newFileName_).c_str(), LongPathForm(fileName_).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    Fail();
  }
  // What the profile functions keep of the old file in memory needs no flushing:
  // they read a file again when its time of last write has changed, and the new
  // file was written after the old one.
  committed_ = true;
}

}  // namespace forms
