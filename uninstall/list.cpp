// The list's rules: how a line of Uninstall.lst is read and trimmed, and
// which entries may be touched at all. Everything that deletes by the list
// (the passes, what stays, zelk-list) asks here.
#include "uninstall/list.h"

#include <string.h>

static int IsSeparator(char c) { return c == '\\' || c == '/'; }

// The system trims trailing dots and blanks off a path component, so a
// component of nothing else can mean "..": refuse them all.
static int IsDotsAndBlanks(const char *start, const char *end) {
  if (start == end) return 0;
  for (const char *p = start; p < end; p++) {
    unsigned char c = (unsigned char)*p;
    if (c != '.' && c != ' ' && c >= 0x20) return 0;
  }
  return 1;
}

int StaysInside(const char *path) {
  if (IsSeparator(path[0])) return 0;  // rooted or UNC
  if (strchr(path, ':')) return 0;     // drive-qualified, or a device form
  const char *start = path;
  for (;;) {
    const char *end = start;
    while (*end && !IsSeparator(*end)) end = NextCharacter(end);
    if (IsDotsAndBlanks(start, end)) return 0;
    if (!*end) return 1;
    start = end + 1;
  }
}

void TrimLineEnd(char *line) {
  size_t length = strlen(line);
  while (length > 0) {
    unsigned char c = (unsigned char)line[length - 1];
    if (c > 0x20 && c != 0x7F) break;
    line[--length] = '\0';
  }
}

// The directory levels of the last entry that were found to be no links.
// A list names the entries of one directory together, so the next entry
// mostly has the same levels: reading them again for each entry made more
// calls than the deletions themselves. A deletion never changes the levels
// of the entry it deletes, so only something outside this process could;
// the levels are forgotten at each pass to keep that window short. A link
// that was there when the pass began is always found.
__attribute__((section(".bss"))) static char CheckedLevels[MAX_PATH];
static int CheckedLength;  // up to and including the separator after the last checked level

void ForgetCheckedLevels(void) { CheckedLength = 0; }

// A directory on the way that is a junction or a symbolic link could lead
// the deletion out of the program directory.
static int PassesThroughLink(const char *fullPath, int prefixLength) {
  int same = 0;
  while (same < CheckedLength && fullPath[same] == CheckedLevels[same]) same++;
  char partial[MAX_PATH];
  int checkedUpTo = prefixLength;  // the levels before this are known plain
  int allPlain = 1;
  for (int i = prefixLength; fullPath[i]; i = (int)(NextCharacter(fullPath + i) - fullPath)) {
    if (!IsSeparator(fullPath[i])) continue;
    if (i >= same) {
      memcpy(partial, fullPath, (size_t)i);
      partial[i] = '\0';
      DWORD attributes = GetFileAttributesA(partial);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 1;
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A level that is not there is no link; one that is there but
        // cannot be read might be one, now or later.
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return 1;
        allPlain = 0;
      }
    }
    if (allPlain) checkedUpTo = i + 1;
  }
  memcpy(CheckedLevels, fullPath, (size_t)checkedUpTo);
  CheckedLength = checkedUpTo;
  return 0;
}

int CheckListEntry(const char *directoryPrefix, const char *entry, char *fullPath) {
  if (!StaysInside(entry)) return ENTRY_LEAVES_DIRECTORY;
  if (FormatText(fullPath, MAX_PATH, "%s%s", directoryPrefix, entry) < 0) return ENTRY_TOO_LONG;
  if (PassesThroughLink(fullPath, (int)strlen(directoryPrefix))) return ENTRY_THROUGH_LINK;
  return ENTRY_ACCEPTED;
}

static unsigned char FoldCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

int SameEntryPath(const char *a, const char *b) {
  for (;;) {
    int separatorA = IsSeparator(*a), separatorB = IsSeparator(*b);
    if (separatorA || separatorB) {
      while (IsSeparator(*a)) a++;
      while (IsSeparator(*b)) b++;
      // "Doc\" is "Doc", but "Doc\x" is not "Docx".
      if (separatorA != separatorB) return *a == '\0' && *b == '\0';
      continue;
    }
    if (*a == '\0' || *b == '\0') return *a == *b;
    const char *nextA = NextCharacter(a), *nextB = NextCharacter(b);
    if (nextA - a != nextB - b) return 0;
    // Only a letter of one byte has a case here; a second byte is compared as it is.
    if (nextA - a == 1 ? FoldCase((unsigned char)*a) != FoldCase((unsigned char)*b)
                       : memcmp(a, b, (size_t)(nextA - a)) != 0)
      return 0;
    a = nextA;
    b = nextB;
  }
}

int SamePath(const char *a, const char *b) {
  for (; *a && FoldCase((unsigned char)*a) == FoldCase((unsigned char)*b); a++, b++) {
  }
  return *a == *b;
}

// Reads one line; *complete tells whether it ended with a line feed or at
// the end of the file. The buffer is marked beforehand so that the read's
// terminator is found behind any NUL byte inside the line.
static char *ReadListLine(char *line, FileStream *list, int *complete) {
  memset(line, 1, LIST_LINE_SIZE);
  if (!ReadStreamLine(line, LIST_LINE_SIZE, list)) return 0;
  int end = LIST_LINE_SIZE - 1;
  while (end > 0 && line[end] != '\0') end--;
  *complete = end < LIST_LINE_SIZE - 1 || line[end - 1] == '\n';
  return line;
}

int ReadListEntry(char *line, FileStream *list, int *insideLongLine, int *lineEnds) {
  int complete;
  if (!ReadListLine(line, list, &complete)) return LIST_READ_END;
  *lineEnds = complete;
  // A line too long for the buffer is skipped whole: its pieces could
  // each name some other file.
  if (*insideLongLine || !complete) {
    *insideLongLine = !complete;
    return LIST_READ_LONG_LINE;
  }
  TrimLineEnd(line);
  return LIST_READ_ENTRY;
}

