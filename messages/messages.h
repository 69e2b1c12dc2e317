// What the user is told, in one place below the modes: the texts from the
// string table, loaded into a small ring so that a caption and a message
// can be held at once and nothing is ever freed; the boxes that more than
// one mode shows; and quiet mode, in which no box is shown at all.
#ifndef ZELK_MESSAGES_H
#define ZELK_MESSAGES_H

#include "platform/platform.h"
#include "resources/strings.h"

enum { MESSAGE_RING_SLOTS = 5, MESSAGE_TEXT_SIZE = 200 };

// Where the texts are loaded from; the entry sets it before anything else.
void SetMessageInstance(HINSTANCE instance);

// The text with that id, valid until five further calls; empty when the
// table has no such text.
const char *MessageText(int id);

// Quiet mode: nobody is at the screen (a deployment tool runs the
// program), so no box is shown and the exit code tells the outcome.
void SetQuietMode(int quiet);
int IsQuietMode(void);

// A box captioned with the program's title, owned by no window and brought
// to the foreground. In quiet mode nothing is shown and the answer is
// quietAnswer: what nobody at the screen means.
int ShowBox(const char *text, UINT style, int quietAnswer);

// Warning mode's box: asks the user to delete this executable by hand.
// Uninstall mode shows it too when its self-removal cannot be started.
void ShowWarning(void);

#endif
