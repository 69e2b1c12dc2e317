/*
 * Records the folders an uninstall keeps for the user's files: a count of them all, the first
 * KEPT_NAMED paths as line-feed-ended lines in KeptNames, and the program directory in a buffer of
 * its own. NoteKeptFolder checks IsKeptFolder so that a folder already named is not added twice.
 * KeptFolders composes the named lines and a count of the rest for a box.
 */
#include "uninstall/kept.h"

#include <string.h>

#include "messages/messages.h"
#include "uninstall/list.h"

__attribute__((section(".bss"))) static char KeptNames[KEPT_NAMES_SIZE];
static int KeptCount;   // folders recorded
static int KeptShown;   // of them, named in KeptNames
// Beyond the few that are named, the count alone is kept; the program
// directory, which decides what is scheduled, is always remembered.
__attribute__((section(".bss"))) static char ProgramDirectory[MAX_PATH];
static int ProgramDirectoryKept;
__attribute__((section(".bss"))) static char KeptText[KEPT_NAMES_SIZE + MESSAGE_TEXT_SIZE];

void ForgetKeptFolders(void) {
  KeptNames[0] = '\0';
  KeptCount = 0;
  KeptShown = 0;
  ProgramDirectoryKept = 0;
}

void NoteKeptProgramDirectory(const char *path) {
  NoteKeptFolder(path);
  if (FormatText(ProgramDirectory, sizeof ProgramDirectory, "%s", path) >= 0)
    ProgramDirectoryKept = 1;
}

int IsKeptFolder(const char *path) {
  if (ProgramDirectoryKept && SameEntryPath(ProgramDirectory, path)) return 1;
  size_t length = strlen(path);
  for (const char *line = KeptNames; *line;) {
    const char *end = strchr(line, '\n');
    // Every stored path ends with a line feed, since a write that did not fit is undone; a tail
    // without one ends the walk.
    if (!end) break;
    if ((size_t)(end - line) == length) {
      char name[MAX_PATH];
      memcpy(name, line, length);
      name[length] = '\0';
      if (SameEntryPath(name, path)) return 1;
    }
    line = end + 1;
  }
  return 0;
}

void NoteKeptFolder(const char *path) {
  if (IsKeptFolder(path)) return;
  KeptCount++;
  if (KeptShown >= KEPT_NAMED) return;
  int used = (int)strlen(KeptNames);
  if (FormatText(KeptNames + used, KEPT_NAMES_SIZE - used, "%s\n", path) < 0) {
    // Undone so that KeptNames holds only whole lines; the folder stays counted and is reported
    // among the rest.
    KeptNames[used] = '\0';
    return;
  }
  KeptShown++;
}

const char *KeptFolders(void) {
  if (FormatText(KeptText, sizeof KeptText, "%s", KeptNames) < 0) KeptText[0] = '\0';
  // With 7 folders noted and 5 named, the message's number is 2.
  if (KeptCount > KeptShown) {
    int used = (int)strlen(KeptText);
    char more[MESSAGE_TEXT_SIZE];
    FormatText(more, sizeof more, MessageText(IDS_MORE_LEFT), KeptCount - KeptShown);
    FormatText(KeptText + used, (int)sizeof KeptText - used, "%s\n", more);
  }
  return KeptText;
}
