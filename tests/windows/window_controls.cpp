// window_controls: what the Wine cases see of another program's windows.
// Wine draws a window's controls inside one X window, where xdotool sees no
// control at all; from inside Windows they are ordinary windows. A case finds
// the page's fields, buttons, texts and the focus here, whatever the fonts
// and so the layout, and waits for states instead of times.
//
//   window_controls list CAPTION
//     one line per visible top-level window so captioned (blanks at the
//     end aside: an NSIS page adds one):
//       window HWND focus=HWND WIDTHxHEIGHT
//     (the focus of its thread, 0 if none), then one line per control in it,
//     at any depth, in the order Windows keeps them:
//       control HWND PARENT ID CLASS VISIBLE ENABLED LEFT,TOP,RIGHT,BOTTOM TEXT
//     the place from the window's upper left corner (what a click at a fixed
//     place would need, and the fonts change); TEXT is UTF-8 with backslash,
//     line feed and carriage return escaped.
//   window_controls focus HWND
//     gives the control the focus, as its dialog would (WM_NEXTDLGCTL).
// Exit code 0 once done, 1 when a window named is not there, 2 on bad use.
#include <windows.h>
#include <shellapi.h>

static void Write(const char *text, int length) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)length, &written, 0);
}

static void Say(const char *text) { Write(text, lstrlenA(text)); }

static void SayWide(const wchar_t *text) {
  char bytes[4 * 1024];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, 0, 0);
  if (length > 0) Write(bytes, length - 1);
}

// The window's text as it holds it now: an edit keeps its own, which
// GetWindowText of another process's window would not ask for.
static void TextOf(HWND window, wchar_t *text, int size) {
  DWORD_PTR copied = 0;
  text[0] = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_ABORTIFHUNG,
                           5000, &copied))
    text[0] = 0;
  text[size - 1] = 0;
}

static void SayEscaped(const wchar_t *text) {
  wchar_t out[2048];
  int at = 0;
  for (const wchar_t *c = text; *c && at < 2040; c++) {
    if (*c == L'\\' || *c == L'\n' || *c == L'\r') {
      out[at++] = L'\\';
      out[at++] = *c == L'\\' ? L'\\' : *c == L'\n' ? L'n' : L'r';
    } else {
      out[at++] = *c;
    }
  }
  out[at] = 0;
  SayWide(out);
}

static BOOL CALLBACK ListControl(HWND control, LPARAM top) {
  char line[160];
  RECT place = {}, corner = {};
  GetWindowRect(control, &place);
  GetWindowRect((HWND)top, &corner);
  wchar_t kind[64], text[1024];
  if (!GetClassNameW(control, kind, 64)) kind[0] = 0;
  TextOf(control, text, 1024);
  wsprintfA(line, "control %lx %lx %d ", (unsigned long)(ULONG_PTR)control,
            (unsigned long)(ULONG_PTR)GetParent(control), GetDlgCtrlID(control));
  Say(line);
  SayWide(kind);
  wsprintfA(line, " %d %d %ld,%ld,%ld,%ld ", IsWindowVisible(control) ? 1 : 0,
            IsWindowEnabled(control) ? 1 : 0, place.left - corner.left, place.top - corner.top,
            place.right - corner.left, place.bottom - corner.top);
  Say(line);
  SayEscaped(text);
  Say("\n");
  return TRUE;
}

static const wchar_t *wanted;

static BOOL CALLBACK ListWindow(HWND window, LPARAM) {
  wchar_t caption[512];
  if (!IsWindowVisible(window) || !GetWindowTextW(window, caption, 512)) return TRUE;
  int end = lstrlenW(caption);
  while (end > 0 && caption[end - 1] == L' ') caption[--end] = 0;
  if (lstrcmpW(caption, wanted) != 0) return TRUE;
  GUITHREADINFO thread = {};
  thread.cbSize = sizeof thread;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, 0), &thread)) thread.hwndFocus = 0;
  char line[96];
  RECT size = {};
  GetWindowRect(window, &size);
  wsprintfA(line, "window %lx focus=%lx %ldx%ld\n", (unsigned long)(ULONG_PTR)window,
            (unsigned long)(ULONG_PTR)thread.hwndFocus, size.right - size.left,
            size.bottom - size.top);
  Say(line);
  EnumChildWindows(window, ListControl, (LPARAM)window);
  return TRUE;
}

int main() {
  int count = 0;
  wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args && count == 3 && lstrcmpW(args[1], L"list") == 0) {
    wanted = args[2];
    EnumWindows(ListWindow, 0);
    return 0;
  }
  if (args && count == 3 && lstrcmpW(args[1], L"focus") == 0) {
    HWND control = (HWND)(ULONG_PTR)wcstoul(args[2], 0, 16);
    HWND top = IsWindow(control) ? GetAncestor(control, GA_ROOT) : 0;
    if (!top) return 1;
    DWORD_PTR ignored;
    SendMessageTimeoutW(top, WM_NEXTDLGCTL, (WPARAM)control, TRUE, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return 0;
  }
  Say("usage: window_controls list CAPTION | focus HWND\n");
  return 2;
}
