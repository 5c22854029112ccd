#include "forms/IniFile.h"

#include <windows.h>

#include <climits>
#include <cstring>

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

// Writes `text` as the whole new content of `path`, UTF-16LE with its byte order
// mark. The old content stays in place until the new one is complete.
bool ReplaceWithUtf16(const std::wstring& path, const std::wstring& text) {
  const std::wstring temporary = path + L".new";
  {
    const FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      return false;
    }
    if (!WriteAll(file.Get(), kUtf16LeMark, 2) ||
        !WriteAll(file.Get(), text.data(), text.size() * sizeof(wchar_t))) {
      (void)DeleteFileW(temporary.c_str());
      return false;
    }
  }
  if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      FALSE) {
    (void)DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

// Makes the file UTF-16LE with its byte order mark, so that the profile functions
// keep it so: a missing file is created holding only the mark, a file in another
// encoding is converted with all its content. False when that cannot be done.
bool EnsureUtf16File(const std::wstring& fileName) {
  const std::wstring path = LongPathForm(fileName);
  std::string bytes;
  {
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;  // a folder in its place, no access, no such folder
      }
      const FileHandle created(
          CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      return created.Valid() && WriteAll(created.Get(), kUtf16LeMark, 2);
    }
    char head[2] = {};
    DWORD read = 0;
    if (ReadFile(file.Get(), head, 2, &read, nullptr) != FALSE && read == 2 &&
        std::memcmp(head, kUtf16LeMark, 2) == 0) {
      return true;
    }
    (void)SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    if (!ReadAll(file.Get(), bytes)) {
      return false;
    }
  }
  return ReplaceWithUtf16(path, DecodeProfileText(bytes));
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
  // A value that fills the buffer may have been cut: try again with a bigger one.
  // A cut quoted value also loses its last character to the quote removal, so it
  // comes back one shorter than a cut plain one.
  std::wstring buffer(kFirstBufferSize, L'\0');
  for (;;) {
    const DWORD length =
        GetPrivateProfileStringW(section.c_str(), ident.c_str(), defaultValue.c_str(), buffer.data(),
                                 static_cast<DWORD>(buffer.size()), path.c_str());
    if (length + 2 < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void TIniFile::WriteString(const std::wstring& section, const std::wstring& ident,
                           const std::wstring& value) {
  bool written = EnsureUtf16File(fileName_);
  if (written) {
    const std::wstring path = ProfilePathOf(fileName_);
    written = !path.empty() &&
              WritePrivateProfileStringW(section.c_str(), ident.c_str(), ProfileValueToWrite(value).c_str(),
                                         path.c_str()) != FALSE;
  }
  if (!written) {
    throw EIniFileException(L"Unable to write to " + fileName_);
  }
}

bool TIniFile::ReadBool(const std::wstring& section, const std::wstring& ident, bool defaultValue) const {
  const auto value = ProfileInteger(ReadString(section, ident, L""));
  return value ? *value != 0 : defaultValue;
}

void TIniFile::WriteBool(const std::wstring& section, const std::wstring& ident, bool value) {
  WriteString(section, ident, value ? L"1" : L"0");
}

}  // namespace forms
