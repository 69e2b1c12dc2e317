// Installation mode: the installer's deletions by a list, with the
// uninstall's rules.
#include "installation/installation.h"

#include <string.h>

#include "platform/platform.h"
#include "uninstall/list.h"
#include "uninstall/passes.h"
#include "uninstall/uninstall.h"

namespace {

enum {
  // Entries of the list kept; twice as many slots keep the probes short.
  KEEP_TABLE_SLOTS = 2 * DELETED_TABLE_LINES,
};

// The kept entries by a 64-bit digest of their names as SamePath compares
// them: a digest alone decides, and two names of one product meeting in
// 64 bits is not to be expected. 0 marks a free slot.
__attribute__((section(".bss"))) unsigned long long KeptDigests[KEEP_TABLE_SLOTS];

unsigned long long DigestOf(const char *entry) {
  unsigned long long digest = 14695981039346656037ull;
  for (const unsigned char *p = (const unsigned char *)entry; *p; p++) {
    unsigned char c = (*p >= 'a' && *p <= 'z') ? (unsigned char)(*p - 'a' + 'A') : *p;
    digest = (digest ^ c) * 1099511628211ull;
  }
  return digest | 1;
}

// 1 when the digest was there already or is added; 0 when the table is full.
int FindOrAddDigest(unsigned long long digest, int add, int *found) {
  unsigned slot = (unsigned)(digest % KEEP_TABLE_SLOTS);
  for (int probes = 0; probes < KEEP_TABLE_SLOTS / 2; probes++) {
    if (KeptDigests[slot] == digest) {
      *found = 1;
      return 1;
    }
    if (KeptDigests[slot] == 0) {
      *found = 0;
      if (add) KeptDigests[slot] = digest;
      return 1;
    }
    slot = (slot + 1) % KEEP_TABLE_SLOTS;
  }
  *found = 0;
  return 0;
}

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next word of the command line into word (MAX_PATH bytes); the rest,
// or 0 when the word does not fit.
const char *TakeWord(const char *text, char *word) {
  while (IsBlank(*text)) text++;
  int length = 0;
  for (; *text && !IsBlank(*text); text++) {
    if (length == MAX_PATH - 1) return 0;
    word[length++] = *text;
  }
  word[length] = '\0';
  return text;
}

// The module's path and its directory with a final backslash.
int FindProgramDirectory(char *modulePath, char *directoryPrefix) {
  DWORD length = GetModuleFileNameA(0, modulePath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  modulePath[length] = '\0';
  memcpy(directoryPrefix, modulePath, MAX_PATH);
  char *lastBackslash = FindLastBackslash(directoryPrefix);
  if (!lastBackslash) return 0;
  lastBackslash[1] = '\0';
  return 1;
}

// A list named relative to the program directory, by the list's own rules.
FileStream *OpenNamed(const char *directoryPrefix, const char *name, const char *mode) {
  char fullPath[MAX_PATH];
  if (!name[0] || CheckListEntry(directoryPrefix, name, fullPath) != ENTRY_ACCEPTED) return 0;
  return OpenStream(fullPath, mode);
}

// One entry after another; 0 at the end. Blank lines and pieces of a line
// too long for the program are passed over; *readNumber counts every read,
// as the passes number them.
int NextEntry(FileStream *list, char *line, int *insideLongLine, unsigned long *readNumber) {
  int lineEnds;
  for (;;) {
    int read = ReadListEntry(line, list, insideLongLine, &lineEnds);
    if (read == LIST_READ_END) return 0;
    (*readNumber)++;
    if (read == LIST_READ_ENTRY && line[0]) return 1;
  }
}

int WriteEntry(FileStream *out, const char *entry) {
  size_t length = strlen(entry);
  return WriteStream(entry, length, out) == length && WriteStream("\r\n", 2, out) == 2;
}

int Check(const char *directoryPrefix, const char *listName) {
  FileStream *list = OpenNamed(directoryPrefix, listName, "rb");
  if (!list) return INSTALLATION_UNUSABLE;
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  int insideLongLine = 0;
  unsigned long reads = 0;
  int refused = 0;
  while (NextEntry(list, line, &insideLongLine, &reads))
    if (CheckListEntry(directoryPrefix, line, fullPath) != ENTRY_ACCEPTED) refused = 1;
  int failed = TakeStreamError(list) || insideLongLine;
  CloseStream(list);
  if (failed) return INSTALLATION_UNUSABLE;
  return refused ? INSTALLATION_REFUSED : INSTALLATION_DONE;
}

int Undo(const char *modulePath, const char *directoryPrefix, const char *listName) {
  FileStream *list = OpenNamed(directoryPrefix, listName, "rb");
  if (!list) return INSTALLATION_UNUSABLE;
  KeepRunningModule(modulePath);
  int left = DeleteListedEntries(list, directoryPrefix);
  KeepRunningModule("");
  CloseStream(list);
  return left == 0 ? INSTALLATION_DONE : INSTALLATION_REFUSED;
}

// The names the installer and this mode write beside the product: never
// deleted by a commit, whatever the lists say.
int IsInstallerFile(const char *entry, const char *listName, const char *keepName) {
  return SamePath(entry, listName) || SamePath(entry, keepName) ||
         SamePath(entry, INSTALLATION_SCRATCH) || SamePath(entry, INSTALLATION_RESULT) ||
         SamePath(entry, LIST_FILE_NAME) || SamePath(entry, "uninstall.exe");
}

void AddSize(const char *fullPath, unsigned long long *total) {
  // A name with a wildcard would be a search; no list entry has one.
  if (strchr(fullPath, '*') || strchr(fullPath, '?')) return;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(fullPath, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
  *total += ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
}

// EstimatedSize: KB of what the list names that is there, of the list
// itself and of this executable.
int Measure(const char *modulePath, const char *directoryPrefix, const char *listName) {
  FileStream *list = OpenNamed(directoryPrefix, listName, "rb");
  if (!list) return INSTALLATION_UNUSABLE;
  unsigned long long total = 0;
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  int insideLongLine = 0;
  unsigned long reads = 0;
  ForgetCheckedLevels();
  while (NextEntry(list, line, &insideLongLine, &reads))
    if (CheckListEntry(directoryPrefix, line, fullPath) == ENTRY_ACCEPTED) AddSize(fullPath, &total);
  int failed = TakeStreamError(list);
  CloseStream(list);
  if (failed) return INSTALLATION_UNUSABLE;
  AddSize(modulePath, &total);
  if (FormatText(fullPath, MAX_PATH, "%s%s", directoryPrefix, listName) >= 0)
    AddSize(fullPath, &total);
  unsigned long long kilobytes = (total + 1023) / 1024;
  DWORD value = kilobytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)kilobytes;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH, 0, KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return INSTALLATION_REFUSED;
  LONG written =
      RegSetValueExA(key, "EstimatedSize", 0, REG_DWORD, (const BYTE *)&value, sizeof value);
  RegCloseKey(key);
  return written == ERROR_SUCCESS ? INSTALLATION_DONE : INSTALLATION_REFUSED;
}

// The entries of LIST that KEEP does not name, into the scratch list.
int WriteScratch(FileStream *list, FileStream *keep, const char *directoryPrefix,
                 const char *listName, const char *keepName) {
  char line[LIST_LINE_SIZE];
  int insideLongLine = 0;
  unsigned long reads = 0;
  int found;
  memset(KeptDigests, 0, sizeof KeptDigests);
  while (NextEntry(keep, line, &insideLongLine, &reads))
    if (!FindOrAddDigest(DigestOf(line), 1, &found)) return 0;
  if (TakeStreamError(keep)) return 0;

  FileStream *scratch = OpenNamed(directoryPrefix, INSTALLATION_SCRATCH, "wb");
  if (!scratch) return 0;
  int written = 1;
  insideLongLine = 0;
  while (NextEntry(list, line, &insideLongLine, &reads)) {
    FindOrAddDigest(DigestOf(line), 0, &found);
    if (found || IsInstallerFile(line, listName, keepName) || strlen(line) >= MAX_PATH) continue;
    if (!WriteEntry(scratch, line)) written = 0;
  }
  if (TakeStreamError(list)) written = 0;
  return CloseStream(scratch) && written;
}

// The final list: the deleted scratch's entries that stayed (all of them
// when the passes could not tell), then KEEP byte for byte.
int WriteResult(FileStream *scratch, int left, FileStream *keep, const char *directoryPrefix) {
  FileStream *result = OpenNamed(directoryPrefix, INSTALLATION_RESULT, "wb");
  if (!result) return 0;
  int written = RewindStream(scratch) && RewindStream(keep);
  char line[LIST_LINE_SIZE];
  int insideLongLine = 0;
  unsigned long reads = 0;
  int directory;
  while (written && NextEntry(scratch, line, &insideLongLine, &reads))
    if (left == LEFT_UNKNOWN || IsLeftLine(reads - 1, &directory))
      if (!WriteEntry(result, line)) written = 0;
  if (TakeStreamError(scratch)) written = 0;
  while (written && ReadStreamLine(line, sizeof line, keep)) {
    size_t length = strlen(line);
    if (WriteStream(line, length, result) != length) written = 0;
  }
  if (TakeStreamError(keep)) written = 0;
  return CloseStream(result) && written;
}

int Commit(const char *modulePath, const char *directoryPrefix, const char *listName,
           const char *keepName) {
  FileStream *list = OpenNamed(directoryPrefix, listName, "rb");
  FileStream *keep = OpenNamed(directoryPrefix, keepName, "rb");
  char scratchPath[MAX_PATH];
  char resultPath[MAX_PATH];
  FormatText(scratchPath, MAX_PATH, "%s%s", directoryPrefix, INSTALLATION_SCRATCH);
  FormatText(resultPath, MAX_PATH, "%s%s", directoryPrefix, INSTALLATION_RESULT);
  int ready = list && keep && WriteScratch(list, keep, directoryPrefix, listName, keepName);
  if (list) CloseStream(list);
  FileStream *scratch = ready ? OpenNamed(directoryPrefix, INSTALLATION_SCRATCH, "rb") : 0;
  if (!scratch) {
    if (keep) CloseStream(keep);
    DeleteFileA(scratchPath);
    return INSTALLATION_UNUSABLE;
  }
  KeepRunningModule(modulePath);
  int left = DeleteListedEntries(scratch, directoryPrefix);
  KeepRunningModule("");
  int written = WriteResult(scratch, left, keep, directoryPrefix);
  CloseStream(scratch);
  CloseStream(keep);
  DeleteFileA(scratchPath);
  if (!written) {
    DeleteFileA(resultPath);
    return INSTALLATION_REFUSED;
  }
  return INSTALLATION_DONE;
}

}  // namespace

int RunInstallation(const char *arguments) {
  char modulePath[MAX_PATH];
  char directoryPrefix[MAX_PATH];
  char command[MAX_PATH];
  char listName[MAX_PATH];
  char keepName[MAX_PATH];
  if (!FindProgramDirectory(modulePath, directoryPrefix)) return INSTALLATION_UNUSABLE;
  const char *rest = TakeWord(arguments, command);
  if (rest) rest = TakeWord(rest, listName);
  if (rest) rest = TakeWord(rest, keepName);
  if (!rest) return INSTALLATION_UNUSABLE;
  while (IsBlank(*rest)) rest++;
  if (*rest || !listName[0]) return INSTALLATION_UNUSABLE;
  if (strcmp(command, "check") == 0 && !keepName[0]) return Check(directoryPrefix, listName);
  if (strcmp(command, "undo") == 0 && !keepName[0])
    return Undo(modulePath, directoryPrefix, listName);
  if (strcmp(command, "measure") == 0 && !keepName[0])
    return Measure(modulePath, directoryPrefix, listName);
  if (strcmp(command, "commit") == 0 && keepName[0])
    return Commit(modulePath, directoryPrefix, listName, keepName);
  return INSTALLATION_UNUSABLE;
}
