#include "profile/IniFile.h"

#include <array>
#include <utility>

namespace profile {

namespace {

// Why a save failed, in the program's words. Each ends a sentence of its own.
constexpr wchar_t kInUse[] = L"另一个程序正在使用配置文件。";
constexpr wchar_t kReadOnly[] = L"配置文件是只读的，不能替换。";
constexpr wchar_t kDenied[] = L"没有替换配置文件的权限。";
constexpr wchar_t kReadDenied[] = L"没有读取配置文件的权限。";
constexpr wchar_t kFolder[] = L"这个位置是一个文件夹，不是配置文件。";
constexpr wchar_t kNotEncrypted[] = L"配置文件已加密，但无法加密它的新副本。";
constexpr wchar_t kDiskFull[] = L"磁盘已满。";
constexpr wchar_t kWriteProtected[] = L"磁盘有写保护。";
constexpr wchar_t kMayNotCreate[] = L"没有在这个文件夹中新建文件的权限。请把程序放到可以写入的文件夹中。";
constexpr wchar_t kReadBackDiffers[] = L"写入的内容读回时与原内容不符。";

// The character a file written by an update begins with: its byte order mark.
constexpr wchar_t kByteOrderMark = L'\xFEFF';

// Reads the file at `path`; while another program holds it, tries again every
// 20 ms until IniFilePatience has passed.
TIniFileFound ReadPatiently(TProfileFileText& file, const std::wstring& path) {
  const auto deadline = std::chrono::steady_clock::now() + IniFilePatience;
  for (;;) {
    if (file.Read(path)) {
      return file.Exists() ? TIniFileFound::Text : TIniFileFound::NoFile;
    }
    if (!IsHeld(file.Error()) || std::chrono::steady_clock::now() >= deadline) {
      return TIniFileFound::Unreadable;
    }
    Sleep(20);
  }
}

// The system's words for `error`, without the line break they end with; empty
// where it has none.
std::wstring SystemWords(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  (void)LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  return text;
}

// The system's words for `error` as a sentence, its own full stop kept;
// "错误代码 N。" where it has none.
std::wstring SystemSentence(DWORD error) {
  std::wstring text = SystemWords(error);
  if (!text.empty()) {
    return text;
  }
  // The C runtime's own conversion: std::to_wstring would bring the C library's
  // whole formatted-output machinery (some 20 KB) into the exe.
  std::array<wchar_t, 16> digits{};
  (void)_ultow(error, digits.data(), 10);
  return L"错误代码 " + std::wstring(digits.data()) + L"。";
}

// Whether the folder of `path` lies on a volume the system reports read-only (a
// write-protected disk, where Windows does not say so in the error itself).
bool IsOnReadOnlyVolume(const std::wstring& path) {
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
  const HANDLE handle =
      CreateFileW(LongPathForm(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD flags = 0;
  const BOOL asked = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  (void)CloseHandle(handle);
  return asked != FALSE && (flags & FILE_READ_ONLY_VOLUME) != 0;
}

// Why a save's read of the old file failed.
std::wstring ReadFailure(const TIniFileReading& reading, const std::wstring& path) {
  const DWORD error = reading.File().Error();
  if (IsHeld(error)) {
    return kInUse;
  }
  const DWORD attributes = GetFileAttributesW(LongPathForm(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kFolder;
  }
  if (error == ERROR_ACCESS_DENIED) {
    return kReadDenied;
  }
  return SystemSentence(error);
}

// A save cut off on a file system whose rename takes two steps (FAT, exFAT: the
// old entry goes before the new one comes) may leave no settings file, only the
// whole new file beside it. That new file is put back in its place.
TIniRecovery RecoverFromNewFile(const std::wstring& target, DWORD& error) {
  error = ERROR_SUCCESS;
  const std::wstring path = LongPathForm(target);
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) {
    return TIniRecovery::Nothing;
  }
  const std::wstring newFile = LongPathForm(TIniFileUpdate::NewFileName(target));
  if (!IsWholeNewFile(newFile, kByteOrderMark)) {
    return TIniRecovery::Nothing;
  }
  if (MoveFileExW(newFile.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE) {
    return TIniRecovery::Recovered;
  }
  error = GetLastError();
  return TIniRecovery::OnlyNewFile;
}

std::wstring FinalPathRecovered(const std::wstring& fileName, TIniRecovery& recovery, DWORD& error) {
  recovery = RecoverFromNewFile(FinalPathOf(fileName), error);
  return FinalPathOf(fileName);
}

}  // namespace

// Why a save's write of the new file `newFileName` failed with `error`.
std::wstring WriteFailureReason(DWORD error, const std::wstring& newFileName) {
  switch (error) {
    case ERROR_SUCCESS:
      return kReadBackDiffers;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_ACCESS_DENIED:
      return IsOnReadOnlyVolume(newFileName) ? kWriteProtected : kMayNotCreate;
    default:
      break;
  }
  if (IsHeld(error)) {
    const auto slash = newFileName.find_last_of(L'\\');
    return L"另一个程序正在使用新写入的 " +
           (slash == std::wstring::npos ? newFileName : newFileName.substr(slash + 1)) + L"。";
  }
  return SystemSentence(error);
}

TIniRecoveryResult RecoverIniFile(const TIniFile& file) {
  TIniRecoveryResult result;
  DWORD error = ERROR_SUCCESS;
  const std::wstring target = FinalPathOf(file.FileName());
  result.recovery = RecoverFromNewFile(target, error);
  result.newFileName = TIniFileUpdate::NewFileName(target);
  return result;
}

std::wstring SystemErrorText(DWORD error) { return SystemSentence(error); }

TIniFileReading::TIniFileReading(const std::wstring& fileName)
    : fileName_(fileName), found_(ReadPatiently(file_, fileName)), text_(file_.Text()) {}

TIniFileUnread TIniFileReading::Unread() const {
  const DWORD error = file_.Error();
  if (IsHeld(error)) {
    return TIniFileUnread::Held;
  }
  const DWORD attributes = GetFileAttributesW(LongPathForm(fileName_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return TIniFileUnread::Folder;
  }
  return error == ERROR_ACCESS_DENIED ? TIniFileUnread::AccessDenied : TIniFileUnread::Other;
}

std::wstring TIniFileReading::ReadString(const std::wstring& section, const std::wstring& ident,
                                         const std::wstring& defaultValue) const {
  const auto value = text_.Value(section, ident);
  return value ? std::wstring(*value) : defaultValue;
}

bool TIniFileReading::ReadBool(const std::wstring& section, const std::wstring& ident,
                               bool defaultValue) const {
  const auto value = text_.Value(section, ident);
  const auto number = ProfileInteger(value ? *value : std::wstring_view());
  return number ? *number != 0 : defaultValue;
}

std::wstring TIniFileUpdate::NewFileName(const std::wstring& fileName) { return fileName + L".new"; }

std::wstring TIniFileUpdate::BackupFileName(const std::wstring& fileName) { return fileName + L".bak"; }

TIniFileUpdate::TIniFileUpdate(const TIniFile& file)
    : fileName_(file.FileName()),
      target_(FinalPathRecovered(fileName_, recovery_, recoveryError_)),
      newFileName_(NewFileName(target_)),
      before_(target_) {
  if (recovery_ == TIniRecovery::OnlyNewFile) {
    // The new file is the only copy: it is not written over.
    Fail(L"上次保存被中断，配置文件只剩下 " + NewFileName(fileName_) + L"，它无法改回原来的名字。" +
         WriteFailureReason(recoveryError_, newFileName_));
  }
  if (before_.Found() == TIniFileFound::Unreadable) {
    Fail(ReadFailure(before_, target_));
  }
}

TIniFileUpdate::~TIniFileUpdate() {
  if (!committed_) {
    RemoveNewFile();
  }
}

void TIniFileUpdate::RemoveNewFile() const {
  if (newFile_ != NewFileState::NotOpened) {
    (void)DeleteFileW(newFileName_.c_str());
  }
}

void TIniFileUpdate::Fail(std::wstring_view why) const {
  if (!committed_) {
    RemoveNewFile();
  }
  std::wstring message = L"Unable to write to " + fileName_;
  if (!why.empty()) {
    message += L"：";
    message += why;
  }
  throw EIniFileException(message, !why.empty());
}

void TIniFileUpdate::WriteString(const std::wstring& section, const std::wstring& ident, std::wstring value) {
  if (!TProfileText::IsSectionName(section) || !TProfileText::IsKeyName(ident) ||
      !TProfileText::IsWritableValue(value)) {
    Fail(L"“" + ident + L"”的名称或内容含有配置文件无法保存的字符。");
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
  const TProfileFileText& old = before_.File();
  const DWORD attributes = old.Exists() ? GetFileAttributesW(LongPathForm(target_).c_str()) : 0;
  const bool existing = old.Exists() && attributes != INVALID_FILE_ATTRIBUTES;
  // The profile functions could not write into a read-only file, and Windows
  // refuses to rename over one (Wine does not): it is left alone on both.
  if (existing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(kReadOnly);
  }
  // UTF-16LE with its byte order mark, which the profile functions keep.
  static constexpr wchar_t kMark[] = {kByteOrderMark, L'\0'};
  std::vector<std::wstring_view> pieces = {kMark};
  before_.Text().AppendWith(written_, pieces);
  const bool encrypted = existing && (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
  DWORD error = ERROR_SUCCESS;
  switch (WriteVerified(newFileName_, pieces, encrypted, newFile_, error, IniFilePatience)) {
    case WriteResult::Written:
      break;
    case WriteResult::NotEncrypted:
      Fail(kNotEncrypted);
    case WriteResult::Failed:
      Fail(WriteFailureReason(error, newFileName_));
  }
  if (old.Exists() && !old.Exact()) {
    // Some bytes of the old file had no exact form in UTF-16: it stays beside the
    // new one as it was (encrypted too, when it is: CopyFileW fails rather than
    // write an encrypted file's copy in the clear).
    const std::wstring backup = BackupFileName(target_);
    (void)SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (CopyFileW(target_.c_str(), backup.c_str(), FALSE) == FALSE) {
      Fail(WriteFailureReason(GetLastError(), backup));
    }
  }
  switch (ReplaceWithNewFile(target_, newFileName_, IniFilePatience, error)) {
    case ReplaceResult::Replaced:
      committed_ = true;
      return;
    case ReplaceResult::InUse:
      Fail(kInUse);
    case ReplaceResult::ReadOnly:
      Fail(kReadOnly);
    case ReplaceResult::Denied:
      Fail(kDenied);
    case ReplaceResult::Failed:
      Fail(error == ERROR_ACCESS_DENIED ? std::wstring(kDenied) : WriteFailureReason(error, newFileName_));
  }
  Fail(SystemSentence(ERROR_GEN_FAILURE));
}

}  // namespace profile
