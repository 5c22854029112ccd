#include <windows.h>

#include "settings/SettingsFile.h"

std::wstring IniPathFor(std::wstring_view exePath) {
  const auto last = exePath.find_last_of(L".\\:");
  const size_t stem = last != std::wstring_view::npos && exePath[last] == L'.' ? last : exePath.size();
  return std::wstring(exePath.substr(0, stem)) + L".ini";
}

std::wstring ExecutablePath(size_t firstBufferSize) {
  // A path that fills the buffer has been cut: grow it until the whole path fits.
  std::wstring path(firstBufferSize > 0 ? firstBufferSize : 1, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}
