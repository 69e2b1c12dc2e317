// make_shortcut LINK TARGET DIRECTORY: writes a real shell link, as an
// installer's shortcut is, so that a test starts a program the way a user
// does: from the Start menu, in the working directory the link names.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  if (FAILED(CoInitialize(0))) return 1;
  IShellLinkA *link = 0;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    (void **)&link);
  if (SUCCEEDED(result)) result = link->SetPath(argv[2]);
  if (SUCCEEDED(result)) result = link->SetWorkingDirectory(argv[3]);
  IPersistFile *file = 0;
  if (SUCCEEDED(result)) result = link->QueryInterface(IID_IPersistFile, (void **)&file);
  if (SUCCEEDED(result)) {
    WCHAR path[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH)) result = E_FAIL;
    else result = file->Save(path, TRUE);
    file->Release();
  }
  if (link) link->Release();
  CoUninitialize();
  return SUCCEEDED(result) ? 0 : 1;
}
