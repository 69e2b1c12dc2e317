// The staged product directory as the installer will lay it out on the
// user's machine: every name in the list's code page, with what keeps a
// name from being installed or reached there.
#ifndef ZELK_LISTTOOL_STAGED_H
#define ZELK_LISTTOOL_STAGED_H

#include <stdexcept>
#include <string>
#include <vector>

struct StagedEntry {
  std::string shownPath;  // relative, backslashes, UTF-8: for messages
  std::string listPath;   // relative, backslashes, in the list's code page
  bool directory = false;
  bool link = false;       // a symbolic link to a directory
  std::string linkTarget;  // listPath of the target inside the tree, or empty
  // Why the name cannot stand on the user's machine as staged; empty when
  // it can. Everything below such a directory is unreachable as well.
  std::string problem;
  bool reachable = true;
  int parent = -1;
  std::vector<int> children;  // in name order
};

struct StagedTree {
  int codePage = 1252;               // the list's: the machine's ANSI page
  std::vector<StagedEntry> entries;  // each directory before its contents
  std::vector<int> top;              // the entries directly in the directory
};

// A staged directory, or the program directory, that cannot be read.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Converts UTF-8 text to the ANSI code page; false when the page has no
// character for some of it. Throws ReadError for a page iconv lacks.
bool ToCodePage(const std::string &utf8, int codePage, std::string *out);
// Whether a name in the code page holds a path separator: a character,
// not the second byte of a double-byte one.
bool HoldsSeparator(const std::string &name, int codePage);
// Back from the code page to UTF-8, for messages.
std::string FromCodePage(const std::string &bytes, int codePage);

StagedTree ReadStagedTree(const std::string &directory, int codePage);

#endif
