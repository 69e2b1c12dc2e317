// zelk.exe of the sample product: the product's main program as far as
// installing and uninstalling it goes. A window with the product's icon
// that stays until it is closed (its close box, Escape, or a WM_CLOSE such
// as taskkill sends), so that its image is in use the way a running ZELK's
// is.
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      DrawTextA(dc, "ZELK sample product. Close this window to end it.", -1, &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA type = {};
  type.lpfnWndProc = WindowProc;
  type.hInstance = instance;
  type.hIcon = LoadIconA(instance, "ZELK");
  type.hCursor = LoadCursorA(0, (LPCSTR)IDC_ARROW);
  type.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  type.lpszClassName = "ZelkSample";
  if (!RegisterClassA(&type)) return 1;
  HWND window = CreateWindowA("ZelkSample", "ZELK", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 420, 160, 0, 0, instance, 0);
  if (!window) return 1;
  ShowWindow(window, show);
  MSG message;
  while (GetMessageA(&message, 0, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
