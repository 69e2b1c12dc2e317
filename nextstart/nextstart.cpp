#include "nextstart/nextstart.h"

#include <string.h>

#include "platform/platform.h"

enum {
  WININIT_SIZE = 32768,  // the existing WININIT.INI and our lines, each
  PENDING_SIZE = 32768,  // characters of PendingFileRenameOperations, each copy
};

#define FIND_IN(type, module, name) ((type)(void (*)(void))GetProcAddress(module, name))

// --- The NT family ------------------------------------------------------------

typedef BOOL(WINAPI *MoveFileCall)(LPCSTR existing, LPCSTR newName, DWORD flags);
// MoveFileExA is not there on the Windows 95 family: found by name.
static MoveFileCall DelayedDelete;

int CanScheduleDeletions(void) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  DelayedDelete = kernel ? FIND_IN(MoveFileCall, kernel, "MoveFileExA") : 0;
  return DelayedDelete != 0;
}

int ScheduleDeletion(const char *path) {
  return DelayedDelete && DelayedDelete(path, 0, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// The Windows 95 family: WININIT.INI's [rename] section, which the system
// reads at its next start, takes "NUL=<short path>" lines, one per entry,
// every one with the same key. The profile functions keep one line per
// key, so the lines are written here.
__attribute__((section(".bss"))) static char WininitLines[WININIT_SIZE];
__attribute__((section(".bss"))) static char WininitText[WININIT_SIZE];

void BeginWininitDeletions(void) { WininitLines[0] = '\0'; }

int AddWininitDeletion(const char *path) {
  char shortPath[MAX_PATH];
  DWORD length = GetShortPathNameA(path, shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath) return 0;
  int used = (int)strlen(WininitLines);
  return FormatText(WininitLines + used, WININIT_SIZE - used, "NUL=%s\r\n", shortPath) >= 0;
}

static int IsRenameHeader(const char *line) {
  static const char header[] = "[rename]";
  for (int i = 0; header[i]; i++) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != header[i]) return 0;
  }
  return (unsigned char)line[8] <= ' ';  // its line end, or blanks
}

// 1 for a "NUL=" or "<new>=" line of the [rename] section whose path names
// something inside one of the directory's forms.
static int NamesInside(const char *line, const char *const *forms);
static int AnyNamesInside(int used, const char *const *forms);

// The file's lines as read (used bytes of WininitText), with ours right
// after the [rename] header, or in a new section at the end; without the
// [rename] lines that name something inside the forms given (0: none).
static int WriteWininitFile(const char *path, int used, int withOurs,
                            const char *const *dropped) {
  FileStream *file = OpenStream(path, "wb");
  if (!file) return 0;
  int written = 1;
  int placed = !withOurs;
  size_t ours = strlen(WininitLines);
  const char *line = WininitText;
  int inRename = 0;
  while (*line && written) {
    const char *next = strchr(line, '\n');
    size_t size = next ? (size_t)(next - line) + 1 : strlen(line);
    if (line[0] == '[') inRename = IsRenameHeader(line);
    if (!(dropped && inRename && NamesInside(line, dropped)))
      written = WriteStream(line, size, file) == size;
    if (written && !placed && IsRenameHeader(line)) {
      if (!next) written = WriteStream("\r\n", 2, file) == 2;
      written = written && WriteStream(WininitLines, ours, file) == ours;
      placed = 1;
    }
    line += size;
  }
  if (written && !placed) {
    const char *before = used > 0 && WininitText[used - 1] != '\n' ? "\r\n" : "";
    written = WriteStream(before, strlen(before), file) == strlen(before) &&
              WriteStream("[rename]\r\n", 10, file) == 10 &&
              WriteStream(WininitLines, ours, file) == ours;
  }
  return CloseStream(file) && written;
}

// The lines of other programs in the file stay whatever happens: a file
// that cannot be read whole is not rewritten, and one whose rewrite fails
// gets its lines back.
static int RewriteWininit(int withOurs, const char *const *dropped) {
  char path[MAX_PATH];
  UINT length = GetWindowsDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) return 0;
  const char *separator = EndsWithBackslash(path) ? "" : "\\";
  if (FormatText(path + length, (int)sizeof path - (int)length, "%sWININIT.INI", separator) < 0)
    return 0;

  WininitText[0] = '\0';
  int used = 0;
  FileStream *existing = OpenStream(path, "rb");
  if (existing) {
    while (used < WININIT_SIZE - 1 &&
           ReadStreamLine(WininitText + used, WININIT_SIZE - used, existing))
      used += (int)strlen(WininitText + used);
    int whole = used < WININIT_SIZE - 1 && !TakeStreamError(existing);
    CloseStream(existing);
    if (!whole) return 0;
  } else if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    return 0;  // there, but not to be read
  }
  if (!existing && !withOurs) return 1;  // nothing to take back
  if (dropped && !withOurs && !AnyNamesInside(used, dropped)) return 1;
  if (WriteWininitFile(path, used, withOurs, dropped)) return 1;
  if (existing)
    WriteWininitFile(path, used, 0, 0);
  else
    DeleteFileA(path);
  return 0;
}

int WriteWininitDeletions(void) { return RewriteWininit(1, 0); }


static unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

// 1 when path is the directory or lies inside it; letters of one byte in
// any case, by characters.
static int IsInside(const char *path, const char *directory) {
  const char *p = path;
  const char *d = directory;
  while (*d) {
    const char *nextD = NextCharacter(d);
    const char *nextP = *p ? NextCharacter(p) : p;
    if (nextD - d != nextP - p) return 0;
    if (nextD - d == 1 ? FoldAscii((unsigned char)*d) != FoldAscii((unsigned char)*p)
                       : memcmp(d, p, (size_t)(nextD - d)) != 0)
      return 0;
    d = nextD;
    p = nextP;
  }
  return *p == '\0' || *p == '\\' || *p == '\r' || *p == '\n';
}

static int NamesInside(const char *line, const char *const *forms) {
  // The path after "=" (a deletion's "NUL=", or a renaming's target), and
  // the key itself for a renaming ("new=old").
  const char *equals = line;
  while (*equals && *equals != '=' && *equals != '\n') equals++;
  if (*equals != '=') return 0;
  for (const char *const *form = forms; *form; form++) {
    if (IsInside(equals + 1, *form)) return 1;
    if (IsInside(line, *form)) return 1;
  }
  return 0;
}

static int AnyNamesInside(int used, const char *const *forms) {
  int inRename = 0;
  for (const char *line = WininitText; line < WininitText + used && *line;) {
    if (line[0] == '[') inRename = IsRenameHeader(line);
    if (inRename && NamesInside(line, forms)) return 1;
    const char *next = strchr(line, '\n');
    if (!next) break;
    line = next + 1;
  }
  return 0;
}

// --- Taking ZELK's requests back -------------------------------------------------

typedef LONG(WINAPI *QueryValueWideCall)(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                         LPBYTE data, LPDWORD size);
typedef LONG(WINAPI *SetValueWideCall)(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                       const BYTE *data, DWORD size);

#define SESSION_MANAGER "System\\CurrentControlSet\\Control\\Session Manager"
#define PENDING_VALUE "PendingFileRenameOperations"

// Read and written in UTF-16: the ANSI forms would carry other programs'
// paths through the code page and could change them.
__attribute__((section(".bss"))) static WCHAR PendingText[PENDING_SIZE + 2];
__attribute__((section(".bss"))) static WCHAR KeptText[PENDING_SIZE + 1];

static WCHAR FoldWide(WCHAR c) { return (c >= 'a' && c <= 'z') ? (WCHAR)(c - 'a' + 'A') : c; }

// A path of the value ("\??\C:\...", a target may start with "!") inside
// the directory.
static int WideInside(const WCHAR *path, const WCHAR *directory, int length) {
  if (path[0] == '!') path++;
  if (path[0] == '\\' && path[1] == '?' && path[2] == '?' && path[3] == '\\') path += 4;
  for (int i = 0; i < length; i++)
    if (path[i] == 0 || FoldWide(path[i]) != FoldWide(directory[i])) return 0;
  return path[length] == 0 || path[length] == '\\';
}

static int WideLength(const WCHAR *text, int limit) {
  int length = 0;
  while (length < limit && text[length]) length++;
  return length;
}

static void CancelPendingOperations(const char *directory) {
  WCHAR wide[MAX_PATH];
  int length = MultiByteToWideChar(CP_ACP, 0, directory, -1, wide, MAX_PATH);
  if (length <= 1) return;
  length--;  // the terminator
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  QueryValueWideCall query = advapi ? FIND_IN(QueryValueWideCall, advapi, "RegQueryValueExW") : 0;
  SetValueWideCall set = advapi ? FIND_IN(SetValueWideCall, advapi, "RegSetValueExW") : 0;
  if (!query || !set) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS)
    return;
  static const WCHAR name[] = {'P', 'e', 'n', 'd', 'i', 'n', 'g', 'F', 'i', 'l', 'e', 'R', 'e',
                               'n', 'a', 'm', 'e', 'O', 'p', 'e', 'r', 'a', 't', 'i', 'o', 'n',
                               's', 0};
  DWORD type = 0;
  DWORD size = PENDING_SIZE * sizeof(WCHAR);
  if (query(key, name, 0, &type, (LPBYTE)PendingText, &size) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    int count = (int)(size / sizeof(WCHAR));
    PendingText[count] = 0;
    PendingText[count + 1] = 0;
    // Pairs of a path and its new name, empty for a deletion; a lone
    // terminator ends the value.
    int in = 0, out = 0, removed = 0;
    while (in < count) {
      if (PendingText[in] == 0) {
        in++;
        continue;
      }
      int sourceLength = WideLength(PendingText + in, count - in);
      int targetAt = in + sourceLength + 1;
      int targetLength = targetAt <= count ? WideLength(PendingText + targetAt, count - targetAt) : 0;
      const WCHAR *source = PendingText + in;
      const WCHAR *target = PendingText + targetAt;
      if (WideInside(source, wide, length) || (targetLength && WideInside(target, wide, length))) {
        removed = 1;
      } else {
        int pair = sourceLength + 1 + targetLength + 1;
        memcpy(KeptText + out, source, (size_t)pair * sizeof(WCHAR));
        out += pair;
      }
      in = targetAt + targetLength + 1;
    }
    if (removed) {
      if (out == 0) {
        RegDeleteValueA(key, PENDING_VALUE);
      } else {
        KeptText[out++] = 0;
        set(key, name, 0, REG_MULTI_SZ, (const BYTE *)KeptText, (DWORD)out * sizeof(WCHAR));
      }
    }
  }
  RegCloseKey(key);
}

void CancelDeletionsInside(const char *directory) {
  int windows95;
  if (!QueryPlatformFamily(&windows95)) return;
  if (!windows95) {
    CancelPendingOperations(directory);
    return;
  }
  // WININIT.INI names paths by their short forms, mostly.
  char shortForm[MAX_PATH];
  DWORD length = GetShortPathNameA(directory, shortForm, sizeof shortForm);
  if (length == 0 || length >= sizeof shortForm) shortForm[0] = '\0';
  const char *forms[3] = {directory, shortForm[0] ? shortForm : 0, 0};
  BeginWininitDeletions();
  RewriteWininit(0, forms);
}
