/*
 * Loads string-table texts into a ring of fixed slots and shows boxes unless quiet mode answers
 * for the user. Each returned text stays valid until the ring comes back to its slot.
 */
#include "messages/messages.h"

static HINSTANCE messageInstance;
// Named into .bss: -fdata-sections would otherwise store its zeros in the
// Windows executable's file.
__attribute__((section(".bss"))) static char messageRing[MESSAGE_RING_SLOTS][MESSAGE_TEXT_SIZE];
static int ringIndex;
static int quietMode;

void SetMessageInstance(HINSTANCE instance) { messageInstance = instance; }

const char *MessageText(int id) {
  if (++ringIndex >= MESSAGE_RING_SLOTS) ringIndex = 0;
  char *slot = messageRing[ringIndex];
  slot[0] = '\0';  // a missing text or a failed load leaves it empty
  LoadStringA(messageInstance, (UINT)id, slot, MESSAGE_TEXT_SIZE);
  return slot;
}

void SetQuietMode(int quiet) { quietMode = quiet; }
int IsQuietMode(void) { return quietMode; }

int ShowBox(const char *text, UINT style, int quietAnswer) {
  if (quietMode) return quietAnswer;
  return MessageBoxA(0, text, MessageText(IDS_TITLE), MB_SETFOREGROUND | style);
}

void ShowWarning(void) {
  if (quietMode) return;
  char modulePath[MAX_PATH];
  char message[512];
  modulePath[0] = '\0';
  // A return of MAX_PATH or more means the path was cut short, so it is blanked instead.
  if (GetModuleFileNameA(0, modulePath, MAX_PATH) >= MAX_PATH) modulePath[0] = '\0';
  modulePath[MAX_PATH - 1] = '\0';

  // When this part does not fit, FormatText empties message and returns -1, so the second text is
  // written from offset 0.
  int length = FormatText(message, sizeof message, "%s\n", MessageText(IDS_COMPLETED));
  if (length < 0) length = 0;
  FormatText(message + length, (int)sizeof message - length,
             MessageText(IDS_DELETE_MANUALLY), modulePath);
  ShowBox(message, MB_ICONINFORMATION | MB_OK, IDOK);
}
