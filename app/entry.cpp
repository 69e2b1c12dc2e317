/*
 * Turns the command line into one mode and runs it. ArgumentString skips the program name, quoted
 * or bare, and the blanks after it. SelectMode tries the keywords in a fixed order, folding case
 * for ASCII letters only. UninstallerMain sets the message instance and quiet mode before
 * dispatching.
 */
#include "app/entry.h"

#include <string.h>

#include "installation/installation.h"
#include "messages/messages.h"
#include "registration/registration.h"
#include "uninstall/uninstall.h"

static int IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

const char *ArgumentString(const char *commandLine) {
  const char *p = commandLine;
  while (IsBlankOrTab(*p)) p++;
  if (*p == '"') {
    // A tab ends a quoted name too, as the system's own parser does.
    p++;
    while (*p && *p != '"' && *p != '\t') p++;
    // With no closing quote the name runs to the end, so the argument string is empty.
    if (*p == '"') p++;
  } else {
    while (*p && !IsBlankOrTab(*p)) p++;
  }
  while (IsBlankOrTab(*p)) p++;
  return p;
}

static unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
}

int StartsWithKeyword(const char *text, const char *keyword) {
  // A shorter text stops here: its '\0' differs from the keyword's next letter, so nothing past it
  // is read.
  for (; *keyword; text++, keyword++) {
    if (FoldAscii((unsigned char)*text) != FoldAscii((unsigned char)*keyword)) return 0;
  }
  return 1;
}

int EqualsKeyword(const char *text, const char *keyword) {
  return StartsWithKeyword(text, keyword) && text[strlen(keyword)] == '\0';
}

// Deployment tools add words of their own ("/S /norestart"): "/S" counts
// wherever it stands among the words, blanks and tabs apart.
static int HasWord(const char *text, const char *word) {
  size_t length = strlen(word);
  for (const char *p = text; *p;) {
    while (IsBlankOrTab(*p)) p++;
    const char *end = p;
    while (*end && !IsBlankOrTab(*end)) end++;
    // The length check keeps "/Sx" from matching; folding lets "/s" match.
    if ((size_t)(end - p) == length && StartsWithKeyword(p, word)) return 1;
    p = end;
  }
  return 0;
}

Mode SelectMode(const char *arguments) {
  // A prefix test, so "registerX" also registers. "installation " must keep its blank, or
  // "installationX" would match too.
  if (StartsWithKeyword(arguments, "register")) return MODE_REGISTER;
  if (StartsWithKeyword(arguments, "installation ")) return MODE_INSTALLATION;
  if (EqualsKeyword(arguments, "warning")) return MODE_WARNING;
  if (EqualsKeyword(arguments, "wait")) return MODE_WAIT;
  if (HasWord(arguments, "/S")) return MODE_QUIET_UNINSTALL;
  return MODE_UNINSTALL;
}

int UninstallerMain(HINSTANCE instance, HINSTANCE, const char *arguments, int) {
  SetMessageInstance(instance);
  Mode mode = SelectMode(arguments);
  SetQuietMode(mode == MODE_QUIET_UNINSTALL || mode == MODE_INSTALLATION);
  int exitCode = 0;
  switch (mode) {
    case MODE_REGISTER:
      // Skips the 8 letters of "register".
      RegisterInstallation(arguments + 8);  // the group text, unchanged
      break;
    case MODE_WARNING:
      ShowWarning();
      break;
    case MODE_WAIT:
      Sleep(1000);
      break;
    case MODE_UNINSTALL:
      RunUninstall();
      break;
    case MODE_QUIET_UNINSTALL:
      // The one mode whose caller reads the exit code.
      exitCode = RunUninstall();
      break;
    case MODE_INSTALLATION:
      // Skips the 13 bytes of "installation ", blank included.
      exitCode = RunInstallation(arguments + 13);
      break;
  }
  return exitCode;
}
