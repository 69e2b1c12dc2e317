// Installation mode: what the installer hands to the new uninstall.exe so
// that everything it deletes by a list goes by the uninstall's own rules
// (uninstall/list.h, uninstall/passes.h), never by a second copy of them.
//
//   uninstall.exe installation check LIST        every entry may be written
//   uninstall.exe installation undo LIST         delete what LIST names
//   uninstall.exe installation commit LIST KEEP  delete what LIST names and
//       KEEP does not; the final list, what stayed of those first, then
//       KEEP, goes to Uninstall.tmp
//   uninstall.exe installation measure LIST      EstimatedSize: what LIST
//       names, LIST and this executable take
//
// LIST and KEEP are names relative to the program directory (the one this
// executable lies in). Quiet: no box, the exit code alone.
#ifndef ZELK_INSTALLATION_H
#define ZELK_INSTALLATION_H

enum {
  INSTALLATION_DONE = 0,
  INSTALLATION_REFUSED = 1,   // an entry refused (check), left behind (undo), the
                              // final list (commit) or the size (measure) not written
  INSTALLATION_UNUSABLE = 2,  // a wrong command line or a list that cannot be read
};

// The scratch list of what commit deletes, and the final list it writes.
#define INSTALLATION_SCRATCH "Uninstall.del"
#define INSTALLATION_RESULT "Uninstall.tmp"

// The arguments after the keyword "installation"; returns the exit code.
int RunInstallation(const char *arguments);

#endif
