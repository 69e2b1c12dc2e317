// window_texts CAPTION: one line for each window inside the wizard whose
// caption begins with CAPTION, "class|visible|text", so that a test reads
// what a page shows and hides without looking at pixels. An installer's
// caption gains the page's subcaption, and its message boxes share the
// caption: the wizard is the window that holds a dialog of its own (the
// page). The text is asked with WM_GETTEXT: an edit field's own text, not
// the caption it was made with.
#include <windows.h>

static const char *Wanted;
static HWND Found;

static BOOL CALLBACK FindPage(HWND window, LPARAM found) {
  char name[16];
  if (GetParent(window) == (HWND)found && GetClassNameA(window, name, sizeof name) &&
      lstrcmpA(name, "#32770") == 0) {
    Found = (HWND)found;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK FindWizard(HWND window, LPARAM) {
  char caption[256];
  int length = lstrlenA(Wanted);
  if (GetWindowTextA(window, caption, sizeof caption) < length) return TRUE;
  caption[length] = '\0';
  if (lstrcmpA(caption, Wanted) != 0) return TRUE;
  EnumChildWindows(window, FindPage, (LPARAM)window);
  return Found == 0;
}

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
  Wanted = argv[1];
  EnumWindows(FindWizard, 0);
  if (!Found) {
    Say("no window\n");
    return 1;
  }
  EnumChildWindows(Found, PrintWindow, 0);
  return 0;
}
