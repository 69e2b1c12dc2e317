// The one door from the program to the system.
//
// On Windows this is the SDK itself. On a Linux host the same names are
// declared by host/win32.h and served by the simulation in host/, so the
// program logic compiles unchanged against either.
#ifndef ZELK_PLATFORM_H
#define ZELK_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <ddeml.h>
#include <shlobj.h>
#else
#include "host/win32.h"
#endif

#include <stddef.h>

// Formats into a fixed buffer. Returns the length written, or -1 when the
// text would not fit (the buffer then holds an empty text): a path cut
// short names a different file, so callers refuse rather than truncate.
int FormatText(char *dest, int size, const char *format, ...);

// Paths in the ANSI code page, character by character: in a double-byte
// page (932, 936, 949, 950) the second byte of a character may be 0x5C,
// and is then no backslash.
// The character after the one at text (which is not the terminator).
const char *NextCharacter(const char *text);
// The last backslash of a path, or 0.
char *FindLastBackslash(char *path);
// 1 when the last character of a path is a backslash.
int EndsWithBackslash(const char *path);

// The platform family, asked of the system: 1 when the version query
// worked, and *windows95 then tells the Windows 95 family from the NT
// family (0 when the query failed).
int QueryPlatformFamily(int *windows95);

// Byte streams over files, the only stdio the program needs. On Windows
// they are the C runtime's own; on the host the simulation serves them.
struct FileStream;
FileStream *OpenStream(const char *path, const char *mode);
// Reads up to size - 1 bytes, stopping after a line feed; returns dest,
// or 0 at the end of the file when nothing was read.
char *ReadStreamLine(char *dest, int size, FileStream *stream);
size_t WriteStream(const void *data, size_t size, FileStream *stream);
// 1 when the stream is back at its start.
int RewindStream(FileStream *stream);
// 1 when a read failed since the last call (and not merely reached the
// end of the file); the stream is usable again afterwards.
int TakeStreamError(FileStream *stream);
// Writes are buffered, so a full disk may only show here: 1 when the
// close wrote everything out, 0 when it did not. The stream is gone either way.
int CloseStream(FileStream *stream);

#endif
