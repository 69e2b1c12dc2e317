#include "platform/platform.h"

#include <stdarg.h>
#include <string.h>

#ifdef _WIN32
// The C runtime's own formatter, declared by hand: the C++ headers would
// route it to mingw's larger printf.
extern "C" int __cdecl _vsnprintf(char *dest, size_t size, const char *format, va_list args);
#define VFormat _vsnprintf
#else
#include <stdio.h>
#define VFormat vsnprintf
#endif

int FormatText(char *dest, int size, const char *format, ...) {
  if (size <= 0) return -1;
  va_list args;
  va_start(args, format);
  // Windows' form neither terminates nor reports the length when the text
  // does not fit; both answer less than the size when it does.
  int length = VFormat(dest, (size_t)size, format, args);
  va_end(args);
  if (length < 0 || length >= size) {
    dest[0] = '\0';
    return -1;
  }
  dest[length] = '\0';
  return length;
}

const char *NextCharacter(const char *text) {
  return IsDBCSLeadByte((BYTE)text[0]) && text[1] ? text + 2 : text + 1;
}

char *FindLastBackslash(char *path) {
  char *last = 0;
  for (char *p = path; *p; p = (char *)NextCharacter(p))
    if (*p == '\\') last = p;
  return last;
}

int EndsWithBackslash(const char *path) {
  const char *last = 0;
  for (const char *p = path; *p; p = NextCharacter(p)) last = p;
  return last && *last == '\\';
}

int QueryPlatformFamily(int *windows95) {
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  int asked = GetVersionExA(&version) != 0;
  *windows95 = asked && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  return asked;
}
