// box_text CAPTION: prints the text of the top-level box so captioned, as
// its static control holds it, in UTF-8. Wine's message-box trace cuts a
// text of more than about 300 characters short.
#include <windows.h>

static void Say(const char *text, int length) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)length, &written, 0);
}

static WCHAR Found[8192];

// The box's text is its one static control that has text (the icon's has none).
static BOOL CALLBACK TakeText(HWND child, LPARAM) {
  char kind[32];
  if (!GetClassNameA(child, kind, sizeof kind) || lstrcmpiA(kind, "Static") != 0) return TRUE;
  WCHAR text[8192];
  if (GetWindowTextW(child, text, 8192) <= 0) return TRUE;
  lstrcpyW(Found, text);
  return FALSE;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    Say("usage: box_text CAPTION\n", 24);
    return 2;
  }
  HWND box = FindWindowA(0, argv[1]);
  if (!box) return 1;
  EnumChildWindows(box, TakeText, 0);
  if (!Found[0]) return 1;
  static char utf8[4 * 8192];
  int length = WideCharToMultiByte(CP_UTF8, 0, Found, -1, utf8, sizeof utf8, 0, 0);
  if (length <= 1) return 1;
  Say(utf8, length - 1);
  return 0;
}
