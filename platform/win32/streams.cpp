// File streams on Windows are the C runtime's, opened in the caller's mode.
#include "platform/platform.h"

#include <stdio.h>

FileStream *OpenStream(const char *path, const char *mode) {
  return (FileStream *)fopen(path, mode);
}

char *ReadStreamLine(char *dest, int size, FileStream *stream) {
  return fgets(dest, size, (FILE *)stream);
}

size_t WriteStream(const void *data, size_t size, FileStream *stream) {
  return fwrite(data, 1, size, (FILE *)stream);
}

int RewindStream(FileStream *stream) { return fseek((FILE *)stream, 0, SEEK_SET) == 0; }

int TakeStreamError(FileStream *stream) {
  int failed = ferror((FILE *)stream) != 0;
  clearerr((FILE *)stream);
  return failed;
}

// Flushed on its own first: not every msvcrt's fclose reports a flush that
// failed (Wine's returns 0 after a full disk refused the buffer).
int CloseStream(FileStream *stream) {
  int flushed = fflush((FILE *)stream) == 0;
  int closed = fclose((FILE *)stream) == 0;
  return flushed && closed;
}
