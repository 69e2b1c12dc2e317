// A list file tried against a staged tree: uninstall mode's own reading
// and deletion passes, run on the simulated disk loaded with the tree.
#ifndef ZELK_LISTTOOL_CHECK_H
#define ZELK_LISTTOOL_CHECK_H

#include <string>
#include <vector>

#include "listtool/staged.h"

struct Finding {
  long line;         // from 1
  std::string what;  // "refused: too long", "not found", "duplicate"
  bool refused;
  std::string entry;  // the entry as read, in the list's code page
};

struct CheckReport {
  std::vector<Finding> findings;
  std::vector<std::string> leftBehind;  // shown paths
  // Staged entries that land on an entry staged before them, because the
  // system ignores case: "later\tearlier".
  std::vector<std::string> clashes;
  int passes = 0;  // those that deleted something
  int deleted = 0;
  int refused = 0;
};

// programDirectory: a full Windows path in the list's code page, without
// a trailing backslash.
CheckReport CheckList(const std::string &listBytes, const StagedTree &tree,
                      const std::string &programDirectory);

#endif
