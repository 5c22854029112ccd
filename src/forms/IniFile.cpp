#include "forms/IniFile.h"

#include <windows.h>

#include <climits>

namespace forms {

namespace {

constexpr size_t kFirstBufferSize = 2048;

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

// The content the new file of an update starts with: the file's own bytes when it
// is UTF-16LE with its byte order mark, its text converted to that otherwise (the
// profile functions keep such a file in UTF-16; a file they create is written in
// the ANSI code page, which destroys every character the code page lacks), only
// the mark when there is no file. Nothing when the file cannot be read.
std::optional<std::string> Utf16ContentOf(const std::wstring& fileName) {
  std::string bytes;
  {
    const FileHandle file(CreateFileW(LongPathForm(fileName).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) {
        return std::string(kUtf16LeMark, 2);
      }
      return std::nullopt;  // a folder in its place, no access, no such folder
    }
    if (!ReadAll(file.Get(), bytes)) {
      return std::nullopt;
    }
  }
  if (bytes.starts_with(std::string_view(kUtf16LeMark, 2))) {
    return bytes;
  }
  const std::wstring text = DecodeProfileText(bytes);
  std::string converted(kUtf16LeMark, 2);
  converted.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return converted;
}

// Writes `bytes` as the whole content of a new file, or of the one already there.
bool CreateWithContent(const std::wstring& fileName, const std::string& bytes) {
  const FileHandle file(CreateFileW(LongPathForm(fileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid() && WriteAll(file.Get(), bytes.data(), bytes.size());
}

// Waits until what was written to the file is on the disk.
bool FlushToDisk(const std::wstring& fileName) {
  const FileHandle file(CreateFileW(LongPathForm(fileName).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid() && FlushFileBuffers(file.Get()) != FALSE;
}

// Makes the profile functions drop what they keep of the file in memory, so the
// next read comes from the disk. The profile functions keep recently used files
// in memory; all three names empty is their documented way to flush them.
void ForgetCachedProfile(const std::wstring& profilePath) {
  (void)WritePrivateProfileStringW(nullptr, nullptr, nullptr, profilePath.c_str());
}

// The value of `ident` in `section` of the file the profile functions reach as
// `profilePath`, whole; `defaultValue` when the section or the key is missing.
std::wstring ReadProfileString(const std::wstring& profilePath, const std::wstring& section,
                               const std::wstring& ident, const std::wstring& defaultValue) {
  // A value that fills the buffer may have been cut: try again with a bigger one.
  // A cut quoted value also loses its last character to the quote removal, so it
  // comes back one shorter than a cut plain one.
  std::wstring buffer(kFirstBufferSize, L'\0');
  for (;;) {
    const DWORD length =
        GetPrivateProfileStringW(section.c_str(), ident.c_str(), defaultValue.c_str(), buffer.data(),
                                 static_cast<DWORD>(buffer.size()), profilePath.c_str());
    if (length + 2 < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool IsBlank(wchar_t c) {
  WORD type = 0;
  return c <= L' ' || (GetStringTypeW(CT_CTYPE1, &c, 1, &type) != FALSE && (type & C1_SPACE) != 0);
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
    : fileName_(file.FileName()), newFileName_(NewFileName(fileName_)) {
  const auto content = Utf16ContentOf(fileName_);
  if (!content || !CreateWithContent(newFileName_, *content)) {
    Fail();
  }
  newProfilePath_ = ProfilePathOf(newFileName_);
  if (newProfilePath_.empty()) {
    Fail();
  }
}

TIniFileUpdate::~TIniFileUpdate() {
  if (!committed_) {
    RemoveNewFile();
  }
}

void TIniFileUpdate::RemoveNewFile() const {
  // First make the profile functions let go of it, so that nothing they kept
  // of it in memory is written back after it is gone.
  if (!newProfilePath_.empty()) {
    ForgetCachedProfile(newProfilePath_);
  }
  (void)DeleteFileW(LongPathForm(newFileName_).c_str());
}

void TIniFileUpdate::Fail() const {
  if (!committed_) {
    RemoveNewFile();
  }
  throw EIniFileException(L"Unable to write to " + fileName_);
}

void TIniFileUpdate::WriteString(const std::wstring& section, const std::wstring& ident,
                                 const std::wstring& value) {
  if (WritePrivateProfileStringW(section.c_str(), ident.c_str(), ProfileValueToWrite(value).c_str(),
                                 newProfilePath_.c_str()) == FALSE) {
    Fail();
  }
  // The profile functions match names without regard to case: a key written
  // again replaces its value.
  for (Written& entry : written_) {
    if (lstrcmpiW(entry.section.c_str(), section.c_str()) == 0 &&
        lstrcmpiW(entry.ident.c_str(), ident.c_str()) == 0) {
      entry.value = value;
      return;
    }
  }
  written_.push_back({section, ident, value});
}

void TIniFileUpdate::WriteBool(const std::wstring& section, const std::wstring& ident, bool value) {
  WriteString(section, ident, value ? L"1" : L"0");
}

bool TIniFileUpdate::ReadsBackAsWritten(const std::wstring& fileName) const {
  const std::wstring path = ProfilePathOf(fileName);
  if (path.empty()) {
    return false;
  }
  ForgetCachedProfile(path);
  // No value reads back with a line break in it, so a missing key never passes.
  const std::wstring missing = L"\n";
  for (const Written& entry : written_) {
    if (ReadProfileString(path, entry.section, entry.ident, missing) != entry.value) {
      return false;
    }
  }
  return true;
}

void TIniFileUpdate::Commit() {
  // The profile functions report success even when the disk is full and the
  // file was cut short: only what reads back from the disk counts.
  if (!FlushToDisk(newFileName_) || !ReadsBackAsWritten(newFileName_)) {
    Fail();
  }
  if (MoveFileExW(LongPathForm(newFileName_).c_str(), LongPathForm(fileName_).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    Fail();
  }
  committed_ = true;
  if (!ReadsBackAsWritten(fileName_)) {
    Fail();
  }
}

}  // namespace forms
