// The program group: its Start-menu folder and its Program Manager group.
#ifndef ZELK_UNINSTALL_GROUP_H
#define ZELK_UNINSTALL_GROUP_H

#include "platform/platform.h"

enum { DDE_COMMAND_SIZE = 512 };

#include "settings/settings.h"  // UNINSTALL_ENTRY_PATH

// The account's own group ("Group" of the product key under the settings
// root in force) and the group every user sees (the uninstall entry's
// "CommonGroup"): their shortcuts, their folders when those held nothing
// else (a folder kept for other files is recorded in kept.h), and their
// Program Manager groups where that cannot delete a file.
void RemoveProgramGroup(void);
HDDEDATA CALLBACK IgnoreDdeCallback(UINT type, UINT format, HCONV conversation, HSZ text1,
                                    HSZ text2, HDDEDATA data, ULONG_PTR data1,
                                    ULONG_PTR data2);

#endif
