#include "profile/IniFile.h"

#include <utility>

namespace profile {

namespace {

// How long a save waits for another program to let go of the file.
constexpr std::chrono::milliseconds kPatience{1000};

std::wstring_view ReadText(TProfileFileText& file, const std::wstring& path) {
  (void)file.Read(path);  // what cannot be read holds nothing
  return file.Text();
}

}  // namespace

TIniFileReading::TIniFileReading(const TIniFile& file) : text_(ReadText(file_, file.FileName())) {}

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
    : fileName_(file.FileName()), target_(FinalPathOf(fileName_)), newFileName_(NewFileName(target_)) {
  if (!old_.Read(target_)) {
    Fail();
  }
}

TIniFileUpdate::~TIniFileUpdate() {
  if (!committed_) {
    RemoveNewFile();
  }
}

void TIniFileUpdate::RemoveNewFile() const {
  if (created_) {
    (void)DeleteFileW(newFileName_.c_str());
  }
}

void TIniFileUpdate::Fail(const wchar_t* why) const {
  if (!committed_) {
    RemoveNewFile();
  }
  std::wstring message = L"Unable to write to " + fileName_;
  if (why != nullptr) {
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
  // UTF-16LE with its byte order mark, which the profile functions keep.
  std::vector<std::wstring_view> pieces = {L"\xFEFF"};
  const TProfileText text(old_.Text());
  text.AppendWith(written_, pieces);
  if (!WriteVerified(newFileName_, pieces, created_)) {
    Fail();
  }
  if (old_.Exists() && !old_.Exact()) {
    // Some bytes of the old file had no exact form in UTF-16: it stays beside the
    // new one as it was.
    const std::wstring backup = BackupFileName(target_);
    (void)SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (CopyFileW(target_.c_str(), backup.c_str(), FALSE) == FALSE) {
      Fail();
    }
  }
  switch (ReplaceWithNewFile(target_, newFileName_, kPatience)) {
    case ReplaceResult::Replaced:
      committed_ = true;
      return;
    case ReplaceResult::InUse:
      Fail(L"the file is in use by another program");
    case ReplaceResult::Failed:
      Fail();
  }
  Fail();
}

}  // namespace profile
