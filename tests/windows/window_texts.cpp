// window_texts CAPTION: one line for each window inside the top-level
// window of that caption, "class|visible|text", so that a test reads what
// a page shows and hides without looking at pixels. The text is asked with
// WM_GETTEXT: an edit field's own text, not the caption it was made with.
#include <windows.h>

static void Say(const char *text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, 0);
}

static BOOL CALLBACK PrintWindow(HWND window, LPARAM) {
  char name[64];
  char text[512];
  char line[640];
  if (!GetClassNameA(window, name, sizeof name)) name[0] = '\0';
  DWORD_PTR length = 0;
  text[0] = '\0';
  if (SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000,
                          &length))
    text[length < sizeof text ? length : sizeof text - 1] = '\0';
  wsprintfA(line, "%s|%d|%s\n", name, IsWindowVisible(window) ? 1 : 0, text);
  Say(line);
  return TRUE;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    Say("usage: window_texts CAPTION\n");
    return 2;
  }
  HWND top = FindWindowA(0, argv[1]);
  if (!top) {
    Say("no window\n");
    return 1;
  }
  EnumChildWindows(top, PrintWindow, 0);
  return 0;
}
