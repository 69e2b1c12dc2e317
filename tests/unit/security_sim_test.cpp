// The simulation's security slice and the file calls the elevated
// self-removal needs behave as Windows does where the program relies on it.
#include <cstring>

#include "fixture.h"

namespace {

// Pointer types for ConvertStringSecurityDescriptorToSecurityDescriptorA and MoveFileExA. The
// tests reach both through Find rather than calling them directly, so the simulated export lookup
// is on the path.
typedef BOOL(WINAPI *ConvertCall)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR *, DWORD *);
typedef BOOL(WINAPI *MoveCall)(LPCSTR, LPCSTR, DWORD);

// Answers null when the module is not loaded or does not export the name. The tests below pass
// module names in mixed case and without the .dll suffix, and expect both forms to be found.
FARPROC Find(const char *module, const char *name) {
  return GetProcAddress(GetModuleHandleA(module), name);
}

// The descriptor made from `text`, as CreateDirectoryA records it; "" when
// the conversion refuses the text.
std::string Described(const char *text) {
  ConvertCall convert = (ConvertCall)(void (*)(void))Find(
      "ADVAPI32.DLL", "ConvertStringSecurityDescriptorToSecurityDescriptorA");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Revision 1 is the SDDL revision, and the size argument may be null. A refused text returns
  // before any directory is made, so nothing needs undoing.
  if (!convert(text, 1, &descriptor, nullptr)) return "";
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  EXPECT_TRUE(CreateDirectoryA("C:\\D", &security));
  LocalFree(descriptor);
  std::string out = SimCreatedDirectories().back().security;
  // The directory is removed so the next call can create C:\D again; an existing name would make
  // CreateDirectoryA fail with ERROR_ALREADY_EXISTS.
  RemoveDirectoryA("C:\\D");
  return out;
}

class SecuritySim : public SimTest {};

TEST_F(SecuritySim, DescriptorsCarryTheirFlagsRightsAndAccounts) {
  // Aliases come back as SIDs and FA comes back as its numeric mask, while the P and OICI flags
  // stay as given.
  EXPECT_EQ(Described("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"),
            "D:P(A;OICI;0x1f01ff;;;S-1-5-18)(A;OICI;0x1f01ff;;;S-1-5-32-544)");
  // GAGR is folded into one mask, and a mask or SID already in numeric form passes through
  // unchanged.
  EXPECT_EQ(Described("D:AI(D;NPIO;GAGR;;;WD)(A;;0x1200a9;;;S-1-5-21-1-2-3-1001)"),
            "D:AI(D;NPIO;0x90000000;;;S-1-1-0)(A;;0x1200a9;;;S-1-5-21-1-2-3-1001)");
  // Each text differs from a valid one by a single defect: an unknown alias, a missing field, an
  // unknown flag, no D: prefix, an unknown ACE type, or an unclosed ACE.
  for (const char *malformed : {"D:P(A;OICI;FA;;;XX)", "D:P(A;OICI;FA;;SY)", "D:Q", "(A;;FA;;;SY)",
                                "D:P(X;;FA;;;SY)", "D:P(A;OICI;FA;;;SY"})
    EXPECT_EQ(Described(malformed), "") << malformed;
}

TEST_F(SecuritySim, FunctionsAreFoundOnlyInTheirOwnModule) {
  EXPECT_NE(Find("advapi32.dll", "OpenProcessToken"), nullptr);
  EXPECT_EQ(Find("kernel32.dll", "OpenProcessToken"), nullptr);
  EXPECT_NE(Find("KERNEL32", "MoveFileExA"), nullptr);
  SimSetExportMissing("MoveFileExA", true);
  EXPECT_EQ(Find("kernel32.dll", "MoveFileExA"), nullptr);
  EXPECT_EQ(GetModuleHandleA("shell32.dll"), nullptr);
}

class FileCallsSim : public SimTest {};

TEST_F(FileCallsSim, CreateDirectoryFailsOnAnyExistingName) {
  SimAddFile("C:\\T\\file");
  SimAddDirectory("C:\\T\\dir");
  SimMakeJunction("C:\\T\\link", "C:\\Elsewhere");
  // FILE differs from the added name only in case, so name matching ignores case; a junction also
  // counts as a taken name.
  for (const char *taken : {"C:\\T\\FILE", "C:\\T\\dir", "C:\\T\\link"}) {
    EXPECT_FALSE(CreateDirectoryA(taken, nullptr)) << taken;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << taken;
  }
  EXPECT_FALSE(CreateDirectoryA("C:\\Missing\\dir", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateDirectoryA("C:\\T\\new", nullptr));
  EXPECT_EQ(SimFileAttributes("C:\\T\\new"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_EQ(SimCreatedDirectories().size(), 1u);
  EXPECT_EQ(SimCreatedDirectories()[0].path, "C:\\T\\new");
  // Without security attributes, the record holds an empty descriptor text.
  EXPECT_EQ(SimCreatedDirectories()[0].security, "");
}

TEST_F(FileCallsSim, WriteFileWritesOnWhereTheHandleStands) {
  HANDLE file = CreateFileA("C:\\f.bat", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 99;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(WriteFile(file, "de", 2, &written, nullptr));
  // Shared with nobody: no other open, and no deletion, while it is open.
  EXPECT_EQ(CreateFileA("C:\\f.bat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA("C:\\f.bat"));
  SimFailCall("WriteFile", true);
  // A refused write still sets the count to zero, and fg never reaches the file.
  EXPECT_FALSE(WriteFile(file, "fg", 2, &written, nullptr));
  EXPECT_EQ(written, 0u);
  SimFailCall("WriteFile", false);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(SimReadFile("C:\\f.bat"), "abcde");

  HANDLE reading = CreateFileA("C:\\f.bat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reading, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  CloseHandle(reading);
  EXPECT_EQ(CreateFileA("C:\\f.bat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
}

TEST_F(FileCallsSim, TheRestartDeletesWhatAnAdministratorScheduled) {
  MoveCall move = (MoveCall)(void (*)(void))Find("kernel32.dll", "MoveFileExA");
  SimAddFile("C:\\T\\script.bat");
  SimAddDirectory("C:\\Empty");
  SimAddFile("C:\\Full\\keep.txt");
  // A null target with MOVEFILE_DELAY_UNTIL_REBOOT schedules a deletion; without elevation the
  // request is refused.
  EXPECT_FALSE(move("C:\\T\\script.bat", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  SimSetElevation(SIM_ELEVATED);
  // Once elevated, every request is accepted, even for the missing C:\Gone and the non-empty
  // C:\Full; the restart carries them out in this order.
  for (const char *path : {"C:\\T\\script.bat", "C:\\T", "C:\\Empty", "C:\\Full", "C:\\Gone"})
    EXPECT_TRUE(move(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << path;

  SimRestart();

  EXPECT_FALSE(SimPathExists("C:\\T"));  // emptied by the deletion before it
  EXPECT_FALSE(SimPathExists("C:\\Empty"));
  // A directory that still holds a file survives the restart, and the pending list is emptied
  // either way.
  EXPECT_TRUE(SimPathExists("C:\\Full\\keep.txt"));
  EXPECT_TRUE(SimPendingDeletions().empty());
}

}  // namespace
