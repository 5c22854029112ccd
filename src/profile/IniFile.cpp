#include "profile/IniFile.h"

#include <utility>

namespace profile {

namespace {

constexpr wchar_t kInUse[] = L"the file is in use by another program";
constexpr wchar_t kReadOnly[] = L"the file is read-only and may not be replaced";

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

// The system's words for `error`, without the full stop and line break it ends
// them with; "error N" where it has none.
std::wstring SystemText(DWORD error) {
  std::wstring text = SystemErrorText(error);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.' || text.back() == L'\x3002')) {
    text.pop_back();
  }
  return text.empty() ? L"error " + std::to_wstring(error) : text;
}

}  // namespace

std::wstring SystemErrorText(DWORD error) {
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

std::wstring TIniFileReading::Why() const {
  switch (Unread()) {
    case TIniFileUnread::Held:
      return kInUse;
    case TIniFileUnread::Folder:
      return L"it is a folder";
    case TIniFileUnread::AccessDenied:
      return L"access is denied";
    case TIniFileUnread::Other:
      break;
  }
  return SystemText(file_.Error());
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
      target_(FinalPathOf(fileName_)),
      newFileName_(NewFileName(target_)),
      before_(target_) {
  if (before_.Found() == TIniFileFound::Unreadable) {
    Fail(before_.Why());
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
    message += L": ";
    message += why;
  }
  throw EIniFileException(message);
}

void TIniFileUpdate::WriteString(const std::wstring& section, const std::wstring& ident, std::wstring value) {
  if (!TProfileText::IsSectionName(section) || !TProfileText::IsKeyName(ident) ||
      !TProfileText::IsWritableValue(value)) {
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
  const TProfileFileText& old = before_.File();
  const DWORD attributes = old.Exists() ? GetFileAttributesW(LongPathForm(target_).c_str()) : 0;
  const bool existing = old.Exists() && attributes != INVALID_FILE_ATTRIBUTES;
  // The profile functions could not write into a read-only file, and Windows
  // refuses to rename over one (Wine does not): it is left alone on both.
  if (existing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(kReadOnly);
  }
  // UTF-16LE with its byte order mark, which the profile functions keep.
  std::vector<std::wstring_view> pieces = {L"\xFEFF"};
  before_.Text().AppendWith(written_, pieces);
  const bool encrypted = existing && (attributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
  switch (WriteVerified(newFileName_, pieces, encrypted, newFile_)) {
    case WriteResult::Written:
      break;
    case WriteResult::NotEncrypted:
      Fail(L"the file is encrypted and its new copy could not be");
    case WriteResult::Failed:
      Fail();
  }
  if (old.Exists() && !old.Exact()) {
    // Some bytes of the old file had no exact form in UTF-16: it stays beside the
    // new one as it was (encrypted too, when it is: CopyFileW fails rather than
    // write an encrypted file's copy in the clear).
    const std::wstring backup = BackupFileName(target_);
    (void)SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (CopyFileW(target_.c_str(), backup.c_str(), FALSE) == FALSE) {
      Fail();
    }
  }
  switch (ReplaceWithNewFile(target_, newFileName_, IniFilePatience)) {
    case ReplaceResult::Replaced:
      committed_ = true;
      return;
    case ReplaceResult::InUse:
      Fail(kInUse);
    case ReplaceResult::ReadOnly:
      Fail(kReadOnly);
    case ReplaceResult::Denied:
      Fail(L"access is denied and the file may not be replaced");
    case ReplaceResult::Failed:
      Fail();
  }
  Fail();
}

}  // namespace profile
