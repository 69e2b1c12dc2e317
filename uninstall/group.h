// The program group: its Start-menu folder and its Program Manager group.
#ifndef ZELK_UNINSTALL_GROUP_H
#define ZELK_UNINSTALL_GROUP_H

#include "platform/platform.h"

enum { DDE_COMMAND_SIZE = 512 };

void RemoveProgramGroup(void);
HDDEDATA CALLBACK IgnoreDdeCallback(UINT type, UINT format, HCONV conversation, HSZ text1,
                                    HSZ text2, HDDEDATA data, ULONG_PTR data1,
                                    ULONG_PTR data2);

#endif
