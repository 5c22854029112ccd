#include "hotkeys/PasteTrace.h"

#ifdef MOYUAN_PASTE_TRACE

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace hotkeys {

namespace {

// The file, opened at the first step; INVALID_HANDLE_VALUE when none is named.
HANDLE TraceFile() {
  static const HANDLE file = [] {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"MOYUAN_PASTE_TRACE_FILE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }();
  return file;
}

// Appends `value` in decimal.
char* PutNumber(char* out, unsigned long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) {
    *out++ = digits[--n];
  }
  return out;
}

char* PutText(char* out, const char* text, size_t most) {
  const size_t length = std::min(std::strlen(text), most);
  std::memcpy(out, text, length);
  return out + length;
}

}  // namespace

void TraceStep(const char* stage, const char* step) {
  const HANDLE file = TraceFile();
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  (void)QueryPerformanceFrequency(&frequency);
  (void)QueryPerformanceCounter(&now);
  // Tenths of a millisecond since the system started.
  const auto tenths = static_cast<unsigned long long>(now.QuadPart * 10000 / frequency.QuadPart);
  char row[160];
  char* out = PutNumber(row, tenths / 10);
  *out++ = '.';
  *out++ = static_cast<char>('0' + tenths % 10);
  *out++ = '\t';
  out = PutText(out, stage, 20);
  *out++ = '\t';
  out = PutText(out, step, 100);
  *out++ = '\n';
  DWORD written = 0;
  (void)WriteFile(file, row, static_cast<DWORD>(out - row), &written, nullptr);
}

}  // namespace hotkeys

#endif
