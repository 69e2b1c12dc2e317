/* The user's texts, kept once: the resource script compiles them into the
   string table, and the host simulation serves the same table. */
#ifndef ZELK_STRINGS_H
#define ZELK_STRINGS_H

/* The identifiers run from 200 to 212 without a gap, one for each TEXT_ define below and in the
   same order, so a new string takes the next free number and gets its own text define. */
#define IDS_TITLE 200
#define IDS_COMPLETED 201
#define IDS_DELETE_MANUALLY 202
#define IDS_CONFIRM_UNINSTALL 203
#define IDS_NO_LIST_FILE 204
#define IDS_PROGRAMS_HOLD 205
#define IDS_FILES_LEFT 206
#define IDS_MORE_LEFT 207
#define IDS_CLOSE_PROGRAMS 208
#define IDS_CLOSE_USERS 209
#define IDS_AT_RESTART 210
#define IDS_STAYS_INSTALLED 211
#define IDS_KEPT_FOR_USER 212

#define TEXT_TITLE "Uninstall ZELK"
#define TEXT_COMPLETED "Uninstall completed"
/* The "%s" receives a path; the command line fuzz target expects this sentence, with the module
   path inserted, on a new line after the completed text. */
#define TEXT_DELETE_MANUALLY "You should delete %s manually"
#define TEXT_CONFIRM_UNINSTALL "Continue with uninstall ZELK"
#define TEXT_NO_LIST_FILE "Cannot open list file"
#define TEXT_PROGRAMS_HOLD "These programs are using files of ZELK:"
#define TEXT_FILES_LEFT "These files of ZELK could not be removed:"
/* "%d" receives the count of files left beyond those the list shows. */
#define TEXT_MORE_LEFT "and %d more"
#define TEXT_CLOSE_PROGRAMS "Close them, then choose Retry."
#define TEXT_CLOSE_USERS "Close the programs that use them, then choose Retry."
#define TEXT_AT_RESTART "Uninstall completed. The files still in use will be removed when Windows restarts."
#define TEXT_STAYS_INSTALLED "ZELK is still installed. Close or delete these, then run the uninstall again."
#define TEXT_KEPT_FOR_USER "These folders hold files that are not ZELK's and were kept:"

#endif
