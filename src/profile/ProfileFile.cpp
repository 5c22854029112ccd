#include "profile/ProfileFile.h"

#include <climits>
#include <cstring>

namespace profile {

namespace {

// The new file is written, and read back, through one buffer of this size, kept
// from one save to the next. Writing from memory the process has just been given
// costs ten times what writing from memory it has used before does (2 MB of a
// text just taken from the window: 2.7 ms; copied into the kept buffer first:
// 0.07 ms for the copy and 0.25 for the writing).
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// The kept buffer, at least `size` bytes long (at most kBufferSize).
char* KeptBuffer(std::size_t size) {
  static std::string buffer;
  if (buffer.size() < size) {
    buffer.resize(size);
  }
  return buffer.data();
}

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

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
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

// Reads up to `size` bytes; false on a read error. `done` is how many arrived
// (fewer when the file was cut shorter meanwhile).
bool ReadAll(HANDLE file, char* data, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    DWORD read = 0;
    if (ReadFile(file, data + done, static_cast<DWORD>(size - done), &read, nullptr) == FALSE) {
      return false;
    }
    if (read == 0) {
      break;
    }
    done += read;
  }
  return true;
}

constexpr char kUtf16LeMark[] = "\xFF\xFE";
constexpr char kUtf16BeMark[] = "\xFE\xFF";
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// `bytes` in `codePage` as the profile functions decode them (an invalid byte
// becomes "?" or U+FFFD, as the code page has it); `exact` tells whether they
// encode back to the same bytes.
std::wstring Decode(UINT codePage, std::string_view bytes, bool& exact) {
  exact = true;
  if (bytes.empty()) {
    return {};
  }
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  if (length > 0) {
    (void)MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
  }
  const int back = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (back != size) {
    exact = false;
  } else {
    std::string again(bytes.size(), '\0');
    (void)WideCharToMultiByte(codePage, 0, text.data(), length, again.data(), back, nullptr, nullptr);
    exact = again == bytes;
  }
  return text;
}

// The memory of the last reading, kept for the next. Fresh memory is what a read
// of a large file costs here: 20 MB read into a new buffer took 127-235 ms, into
// one already used 2-3 ms. The program reads on one thread only.
std::unique_ptr<wchar_t[]> spare;
std::size_t spareSize = 0;  // in characters

}  // namespace

std::wstring LongPathForm(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.starts_with(kLongPrefix)) {
    return path;
  }
  if (path.starts_with(L"\\\\")) {
    return kLongUncPrefix + path.substr(2);
  }
  return kLongPrefix + path;
}

std::wstring FinalPathOf(const std::wstring& path) {
  std::wstring longPath = LongPathForm(path);
  // No access is asked for: the file's name is all that is wanted.
  const FileHandle file(CreateFileW(longPath.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    return longPath;
  }
  std::wstring finalPath(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        file.Get(), finalPath.data(), static_cast<DWORD>(finalPath.size()), FILE_NAME_NORMALIZED);
    if (length == 0) {
      return longPath;
    }
    if (length < finalPath.size()) {
      finalPath.resize(length);
      return finalPath;
    }
    finalPath.resize(length);
  }
}

TProfileFileText::~TProfileFileText() { KeepMemory(); }

void TProfileFileText::KeepMemory() {
  if (read_ != nullptr && readSize_ >= spareSize) {
    spare = std::move(read_);
    spareSize = readSize_;
  }
  read_.reset();
  readSize_ = 0;
}

bool TProfileFileText::Read(const std::wstring& path) {
  KeepMemory();
  decoded_.clear();
  text_ = {};
  exists_ = false;
  exact_ = true;
  error_ = ERROR_SUCCESS;
  const FileHandle file(CreateFileW(
      LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) {
    error_ = GetLastError();
    return error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND;
  }
  exists_ = true;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.Get(), &size) == FALSE) {
    error_ = GetLastError();
    return false;
  }
  if (size.QuadPart > INT_MAX) {
    error_ = ERROR_FILE_TOO_LARGE;
    return false;
  }
  // The bytes go straight into the memory that is to hold the text, not cleared
  // first (clearing megabytes costs about what reading them does): for a UTF-16LE
  // file, the one the program writes, they are the text.
  const auto byteCount = static_cast<std::size_t>(size.QuadPart);
  readSize_ = (byteCount + 1) / sizeof(wchar_t);
  if (spare != nullptr && spareSize >= readSize_) {
    read_ = std::move(spare);
    readSize_ = spareSize;
    spareSize = 0;
  } else {
    read_ = std::make_unique_for_overwrite<wchar_t[]>(readSize_);
  }
  char* const bytes = reinterpret_cast<char*>(read_.get());
  std::size_t done = 0;
  if (!ReadAll(file.Get(), bytes, byteCount, done)) {
    error_ = GetLastError();
    KeepMemory();
    return false;
  }
  const std::string_view read(bytes, done);
  if (read.starts_with(std::string_view(kUtf16LeMark, 2))) {
    exact_ = done % 2 == 0;  // a lone last byte is no character
    text_ = std::wstring_view(read_.get() + 1, done / sizeof(wchar_t) - 1);
    return true;
  }
  if (read.starts_with(kUtf8Mark)) {
    decoded_ = Decode(CP_UTF8, read.substr(3), exact_);
  } else if (read.starts_with(std::string_view(kUtf16BeMark, 2))) {
    exact_ = done % 2 == 0;
    decoded_.resize(done / 2 - 1);
    for (std::size_t i = 0; i < decoded_.size(); ++i) {
      const auto high = static_cast<unsigned char>(read[2 + 2 * i]);
      const auto low = static_cast<unsigned char>(read[3 + 2 * i]);
      decoded_[i] = static_cast<wchar_t>(high << 8 | low);
    }
  } else {
    decoded_ = Decode(CP_ACP, read, exact_);
  }
  KeepMemory();
  text_ = decoded_;
  return true;
}

bool FileHoldsExactly(HANDLE file, const std::vector<std::wstring_view>& pieces) {
  const LARGE_INTEGER start{};
  if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == FALSE) {
    return false;
  }
  std::size_t meant = 0;
  for (const std::wstring_view piece : pieces) {
    meant += piece.size() * sizeof(wchar_t);
  }
  const std::size_t chunkSize = std::min(meant + 1, kBufferSize);
  char* const chunk = KeptBuffer(chunkSize);
  std::size_t index = 0;   // the piece compared next,
  std::size_t offset = 0;  // from this byte of it
  const auto skipDone = [&] {
    while (index < pieces.size() && offset == pieces[index].size() * sizeof(wchar_t)) {
      ++index;
      offset = 0;
    }
  };
  for (;;) {
    DWORD read = 0;
    if (ReadFile(file, chunk, static_cast<DWORD>(chunkSize), &read, nullptr) == FALSE) {
      return false;
    }
    skipDone();
    if (read == 0) {
      return index == pieces.size();
    }
    std::string_view rest(chunk, read);
    while (!rest.empty()) {
      if (index == pieces.size()) {
        return false;  // longer than meant
      }
      const char* piece = reinterpret_cast<const char*>(pieces[index].data());
      const std::size_t length = std::min(rest.size(), pieces[index].size() * sizeof(wchar_t) - offset);
      if (std::memcmp(rest.data(), piece + offset, length) != 0) {
        return false;
      }
      rest.remove_prefix(length);
      offset += length;
      skipDone();
    }
  }
}

WriteResult WriteVerified(const std::wstring& path, const std::vector<std::wstring_view>& pieces,
                          bool encrypted, NewFileState& state, DWORD& error,
                          std::chrono::milliseconds patience) {
  error = ERROR_SUCCESS;
  const std::wstring longPath = LongPathForm(path);
  if (encrypted) {
    // A leftover is removed rather than taken over: only a file made with the
    // attribute is encrypted from its first byte on.
    (void)SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFileW(longPath.c_str());
  }
  const auto create = [&] {
    return CreateFileW(longPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       encrypted ? FILE_ATTRIBUTE_ENCRYPTED : FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const auto deadline = std::chrono::steady_clock::now() + patience;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (;;) {
    handle = create();
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      // A file left from before that is read-only, hidden or system cannot be
      // overwritten as it is (a hidden one only by a caller who asks for a hidden
      // file): it is made a plain file first.
      const DWORD attributes = GetFileAttributesW(longPath.c_str());
      constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          (attributes & kInTheWay) != 0) {
        if (SetFileAttributesW(longPath.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE) {
          handle = create();
        } else {
          SetLastError(ERROR_ACCESS_DENIED);
        }
      } else {
        SetLastError(ERROR_ACCESS_DENIED);
      }
    }
    if (handle != INVALID_HANDLE_VALUE) {
      break;
    }
    error = GetLastError();
    if (!IsHeld(error) || std::chrono::steady_clock::now() >= deadline) {
      return WriteResult::Failed;
    }
    Sleep(20);
  }
  const FileHandle file(handle);
  state = GetLastError() == ERROR_ALREADY_EXISTS ? NewFileState::TakenOver : NewFileState::Made;
  const auto failed = [&] {
    error = GetLastError();
    return WriteResult::Failed;
  };
  if (state == NewFileState::TakenOver) {
    // None of the leftover's attributes may pass to the settings file.
    FILE_BASIC_INFO plain{};
    plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(file.Get(), FileBasicInfo, &plain, sizeof plain) == FALSE) {
      return failed();
    }
  }
  if (encrypted) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.Get(), &info) == FALSE ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) == 0) {
      return WriteResult::NotEncrypted;
    }
  }
  if (pieces.empty() || pieces.front().empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return failed();
  }
  // A NUL in the place of the first character until everything else is on the
  // disk: on a file system whose rename is no single step (FAT, exFAT), the new
  // file may be all that is left, and the next start must tell a whole one.
  static constexpr wchar_t kPending[] = L"\0";
  std::vector<std::wstring_view> pending;
  pending.reserve(pieces.size() + 1);
  pending.emplace_back(kPending, 1);
  pending.push_back(pieces.front().substr(1));
  pending.insert(pending.end(), pieces.begin() + 1, pieces.end());
  std::size_t meant = 0;
  for (const std::wstring_view piece : pending) {
    meant += piece.size() * sizeof(wchar_t);
  }
  // Every piece is copied into the kept buffer, which is written whenever it is full.
  const std::size_t bufferSize = std::min(meant, kBufferSize);
  char* const buffer = KeptBuffer(bufferSize);
  std::size_t gathered = 0;
  const auto writeGathered = [&] {
    const bool written = WriteAll(file.Get(), buffer, gathered);
    gathered = 0;
    return written;
  };
  for (const std::wstring_view piece : pending) {
    std::string_view bytes(reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(wchar_t));
    while (!bytes.empty()) {
      const std::size_t length = std::min(bytes.size(), bufferSize - gathered);
      std::memcpy(buffer + gathered, bytes.data(), length);
      gathered += length;
      bytes.remove_prefix(length);
      if (gathered == bufferSize && !writeGathered()) {
        return failed();
      }
    }
  }
  if (!writeGathered() || FlushFileBuffers(file.Get()) == FALSE) {
    return failed();
  }
  if (!FileHoldsExactly(file.Get(), pending)) {
    error = ERROR_SUCCESS;
    return WriteResult::Failed;
  }
  const LARGE_INTEGER start{};
  const wchar_t first = pieces.front().front();
  if (SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) == FALSE ||
      !WriteAll(file.Get(), &first, sizeof first) || FlushFileBuffers(file.Get()) == FALSE) {
    return failed();
  }
  return WriteResult::Written;
}

bool IsWholeNewFile(const std::wstring& path, wchar_t first) {
  const FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  wchar_t begins = L'\0';
  std::size_t done = 0;
  return file.Valid() && ReadAll(file.Get(), reinterpret_cast<char*>(&begins), sizeof begins, done) &&
         done == sizeof begins && begins == first;
}

namespace {

// What the replaced file keeps of the old one's attributes; the archive attribute
// is set whatever the old file had: the file has changed, and a backup that
// cleared the attribute looks for it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | kAttributePinned | kAttributeUnpinned;

DWORD AttributesAfterReplace(DWORD before) { return (before & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE; }

// Gives the file at `path` the attributes and creation time it had before it
// was replaced, where the move has not kept what the new file was given.
void KeepWhatItWas(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& before) {
  WIN32_FILE_ATTRIBUTE_DATA now{};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &now) == FALSE) {
    return;
  }
  if (CompareFileTime(&now.ftCreationTime, &before.ftCreationTime) != 0) {
    const FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid()) {
      (void)SetFileTime(file.Get(), &before.ftCreationTime, nullptr, nullptr);
    }
  }
  const DWORD attributes = AttributesAfterReplace(before.dwFileAttributes);
  if ((now.dwFileAttributes & (kKeptAttributes | FILE_ATTRIBUTE_ARCHIVE)) != attributes) {
    (void)SetFileAttributesW(path.c_str(), attributes);
  }
}

// Gives the new file `from` what the old one `to` had and a new file would not:
// its permissions, its hidden, system, pinned and unpinned attributes and its
// creation time. What cannot be given is left as it is.
void GiveWhatItWas(const std::wstring& from, const std::wstring& to,
                   const WIN32_FILE_ATTRIBUTE_DATA& before) {
  DWORD needed = 0;
  (void)GetFileSecurityW(to.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed > 0) {
    std::string descriptor(needed, '\0');
    if (GetFileSecurityW(to.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed) !=
        FALSE) {
      (void)SetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
    }
  }
  {
    const FileHandle file(CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid()) {
      (void)SetFileTime(file.Get(), &before.ftCreationTime, nullptr, nullptr);
    }
  }
  (void)SetFileAttributesW(from.c_str(),
                           AttributesAfterReplace(before.dwFileAttributes) & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// Whether this user may not replace `target`. A rename over it refused with
// "access denied" says either; the other is a target another program has open
// (Windows refuses to replace an open file, and so does Wine). The target is
// opened for what a replace and a writing in place need, sharing everything: a
// refusal for rights comes before any question of sharing.
bool MayNotReplace(const std::wstring& target) {
  const FileHandle probe(CreateFileW(target.c_str(), DELETE | FILE_WRITE_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !probe.Valid() && GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

bool IsHeld(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

ReplaceResult ReplaceWithNewFile(const std::wstring& target, const std::wstring& replacement,
                                 std::chrono::milliseconds patience, DWORD& error) {
  error = ERROR_SUCCESS;
  const std::wstring to = LongPathForm(target);
  const std::wstring from = LongPathForm(replacement);
  WIN32_FILE_ATTRIBUTE_DATA before{};
  const bool existed = GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &before) != FALSE;
  if (existed) {
    GiveWhatItWas(from, to, before);
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // One rename: whenever the process ends, the file is the old one or the new
    // one, whole. (ReplaceFileW would keep the file's streams too, but Wine's moves
    // the old file aside before it moves the new one in: a save killed between the
    // two left no settings file at all.)
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
      if (existed) {
        KeepWhatItWas(to, before);
      }
      return ReplaceResult::Replaced;
    }
    error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && existed) {
      // Neither a read-only file nor one this user may not replace is tried again.
      if ((before.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ReplaceResult::ReadOnly;
      }
      if (MayNotReplace(to)) {
        return ReplaceResult::Denied;
      }
    } else if (!IsHeld(error)) {
      return ReplaceResult::Failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return ReplaceResult::InUse;
    }
    Sleep(20);
  }
}

}  // namespace profile
