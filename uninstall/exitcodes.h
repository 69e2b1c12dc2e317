// Exit codes of quiet mode, as Windows Installer's: removed (or handed to
// the self-removal), removed but for what goes at the next start, and not
// removed (still registered, or nothing done).
#ifndef ZELK_UNINSTALL_EXITCODES_H
#define ZELK_UNINSTALL_EXITCODES_H

enum { EXIT_REMOVED = 0, EXIT_RESTART_REQUIRED = 3010, EXIT_NOT_REMOVED = 1603 };

#endif
