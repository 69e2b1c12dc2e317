// The self-removal when the program runs elevated on the NT family: a
// private directory nobody else can have prepared, the system's own command
// processor, and the specified behaviour everywhere else.
#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "uninstall/elevation.h"
#include "uninstall/uninstall.h"
#include "uninstall_world.h"

using namespace world;

namespace {

// The user's temporary directory and COMSPEC value that SetUp installs; every case that is not
// elevated expects its script under this directory and its launch through this command processor.
const std::string kUserTemp = "C:\\Users\\User\\Temp\\";
const std::string kUserScript = kUserTemp + "Uninstall.Zelk.Bat";
const std::string kUserComspec = "C:\\Users\\User\\cmd.exe";
// The expected private directory under the Windows directory's Temp. Its name comes from the
// random bytes queued before each elevated run, formatted as the failure test's snprintf shows
// with %02X for each of eight bytes.
const std::string kPrivate = "C:\\WINDOWS\\Temp\\Zelk-0123456789ABCDEF";
const std::string kPrivateScript = kPrivate + "\\Uninstall.Zelk.Bat";
// The elevated launch must name this file from the system directory as its application, whatever
// COMSPEC says.
const std::string kSystemCmd = "C:\\WINDOWS\\system32\\cmd.exe";
const std::vector<BYTE> kNameBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// Full control (0x1f01ff) for SYSTEM and Administrators, passed on to
// everything below, and nothing inherited from the parent.
const std::string kPrivateAccess =
    "D:P(A;OICI;0x1f01ff;;;S-1-5-18)(A;OICI;0x1f01ff;;;S-1-5-32-544)";

// The script for the program in kProgramDir, ending with `lastLine`.
std::string ExpectedScript(const std::string &module, const std::string &lastLine) {
  // One deletion attempt: delete the module, remove the program directory, and leave the attempts
  // once the module is gone. The script repeats it five times.
  std::string attempt = "del \"" + module + "\"\r\nrd \"" + kProgramDir + "\"\r\nif not exist \"" +
                        module + "\" goto done\r\n";
  // The script first runs the module with "wait", which sleeps a second so the module can exit
  // before the attempts. If the module still exists afterwards it runs it with "Warning" to show
  // the manual-deletion box, and lastLine then removes the script itself.
  return "\"" + module + "\" wait\r\n" + attempt + attempt + attempt + attempt + attempt +
         ":done\r\nif exist \"" + module + "\" \"" + module + "\" Warning\r\n" + lastLine;
}

// Folds only ASCII capitals, so paths on the case-insensitive simulated drive compare alike
// however they were spelled.
std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

// Every script file and every private directory on the drive, in lower case.
std::vector<std::string> ScriptsAndPrivateDirectories() {
  std::vector<std::string> found;
  // Walks the whole drive, not just the expected places, so a script or private directory left
  // anywhere is caught. Matching in lower case catches "Zelk-" and "zelk-" alike.
  for (const std::string &path : SimListTree("C:\\")) {
    std::string lower = Lower(path);
    if (lower.find("uninstall.zelk.bat") != std::string::npos ||
        lower.find("\\temp\\zelk-") != std::string::npos)
      found.push_back(lower);
  }
  return found;
}

// Fixture for the self-removal step, with a program directory ready for a confirmed uninstall.
// Tests that loop over cases call SetUp and TearDown themselves, so each case starts from the same
// state.
class ElevatedTest : public SimTest {
 protected:
  // The module, one listed file and a list naming it let RunUninstall get as far as writing and
  // launching the script. The user's Temp and COMSPEC are set so that any fallback to them would
  // show.
  void SetUp() override {
    SimTest::SetUp();
    SetMessageInstance(SimInstance());
    SimAddFile(kModule, "MZ");
    SimAddFile(In("zelk.exe"));
    SimAddFile(kList, "zelk.exe");
    SimAddDirectory(kUserTemp);
    SimSetTempPath(kUserTemp);
    SimSetEnvironment("COMSPEC", kUserComspec);
  }

  // The whole uninstall, confirmed; true when the process ended as after
  // a launch.
  bool Uninstall(bool warned = false) {
    // The first answer confirms the uninstall. Warned runs queue a second answer for the warning
    // box shown after a failure.
    SimQueueAnswer(IDYES);
    if (warned) SimQueueAnswer(IDOK);
    try {
      RunUninstall();
    } catch (const SimProcessExit &exit) {
      EXPECT_EQ(exit.code, 0u);
      return true;
    }
    return false;
  }
};

TEST_F(ElevatedTest, EachFamilyAndTokenTakesItsOwnPath) {
  struct Case {
    const char *what;
    DWORD platform;
    SimElevation elevation;
    const char *missing;  // a function the system does not have
    std::string script;
    std::string application;  // "": none
    std::string commandLine;
    std::string lastLine;
  } cases[] = {
      // Windows 95 knows no tokens: whatever the token would say.
      {"the Windows 95 family", VER_PLATFORM_WIN32_WINDOWS, SIM_ELEVATED, nullptr, kUserScript, "",
       kUserComspec + " /c \"\"" + kUserScript + "\"\"", "del \"" + kUserScript + "\""},
      {"NT, the query fails (NT 4, 2000, XP)", VER_PLATFORM_WIN32_NT, SIM_ELEVATION_UNKNOWN,
       nullptr, kUserScript, "", kUserComspec + " /D /V:OFF /c \"\"" + kUserScript + "\"\"",
       "del \"" + kUserScript + "\""},
      {"NT, no token query function", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, "GetTokenInformation",
       kUserScript, "", kUserComspec + " /D /V:OFF /c \"\"" + kUserScript + "\"\"",
       "del \"" + kUserScript + "\""},
      {"NT, not elevated", VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED, nullptr, kUserScript, "",
       kUserComspec + " /D /V:OFF /c \"\"" + kUserScript + "\"\"", "del \"" + kUserScript + "\""},
      {"NT, elevated", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, nullptr, kPrivateScript, kSystemCmd,
       "\"" + kSystemCmd + "\" /D /V:OFF /c \"\"" + kPrivateScript + "\"\"",
       "del \"" + kPrivateScript + "\" & rd \"" + kPrivate + "\""},
  };
  for (const Case &c : cases) {
    // The fixture already ran SetUp once for this test; running it again per case, paired with
    // TearDown at the loop's end, resets the world and re-adds the files.
    SetUp();
    SimSetPlatformId(c.platform);
    SimSetElevation(c.elevation);
    // A missing export makes the program's lookup of that function fail, as on a system that lacks
    // it.
    if (c.missing) SimSetExportMissing(c.missing, true);
    SimQueueRandomBytes(kNameBytes);

    ASSERT_TRUE(Uninstall()) << c.what;

    ASSERT_EQ(SimLaunches().size(), 1u) << c.what;
    const SimLaunch &launch = SimLaunches()[0];
    EXPECT_EQ(launch.hasApplication, !c.application.empty()) << c.what;
    EXPECT_EQ(launch.application, c.application) << c.what;
    EXPECT_EQ(launch.commandLine, c.commandLine) << c.what;
    EXPECT_EQ(launch.workingDirectory, "C:\\Program Files") << c.what;
    EXPECT_TRUE(launch.inheritHandles) << c.what;
    bool windows95 = c.platform == VER_PLATFORM_WIN32_WINDOWS;
    // Only the Windows 95 family launches detached and with standard handles. NT launches use no
    // creation flags and set the show-window flag instead.
    EXPECT_EQ(launch.creationFlags, windows95 ? (DWORD)DETACHED_PROCESS : 0u) << c.what;
    EXPECT_EQ(launch.startup.dwFlags,
              windows95 ? (DWORD)STARTF_USESTDHANDLES : (DWORD)STARTF_USESHOWWINDOW)
        << c.what;
    EXPECT_EQ(SimReadFile(c.script), ExpectedScript(kModule, c.lastLine)) << c.what;
    // Elevated runs leave exactly the private directory, listed with its trailing backslash, and
    // its script. All others leave only the user's script.
    const std::vector<std::string> expected =
        c.script == kPrivateScript
            ? std::vector<std::string>{Lower(kPrivate + "\\"), Lower(kPrivateScript)}
            : std::vector<std::string>{Lower(kUserScript)};
    EXPECT_EQ(ScriptsAndPrivateDirectories(), expected) << c.what;
    // The user's environment has no say in what runs elevated.
    EXPECT_EQ(Called("GetEnvironmentVariableA"), c.script == kUserScript) << c.what;
    // Only the confirmation box appears; a successful launch shows no warning.
    EXPECT_EQ(SimMessageBoxes().size(), 1u) << c.what;
    TearDown();
  }
}

TEST_F(ElevatedTest, ThePrivateDirectoryIsForSystemAndAdministratorsAndGoesAtTheRestart) {
  SimSetElevation(SIM_ELEVATED);
  SimQueueRandomBytes(kNameBytes);
  SimSetCurrentDirectory(kProgramDir);
  char scriptPath[MAX_PATH];

  // Called directly with elevated set to 1, so the directory, its security and the pending
  // deletions can be checked without a launch.
  ASSERT_EQ(WriteSelfRemovalScript(kModule.c_str(), 1, scriptPath), 1);

  EXPECT_EQ(std::string(scriptPath), kPrivateScript);
  ASSERT_EQ(SimCreatedDirectories().size(), 1u);
  EXPECT_EQ(SimCreatedDirectories()[0].path, kPrivate);
  EXPECT_EQ(SimCreatedDirectories()[0].security, kPrivateAccess);
  // The script first, so that the directory is empty when its turn comes.
  EXPECT_EQ(SimPendingDeletions(), (std::vector<std::string>{kPrivateScript, kPrivate}));
  // Should the command processor never get to its last line.
  SimRestart();
  // The restart carries out the pending deletions, script then directory, so nothing matching
  // remains.
  EXPECT_EQ(ScriptsAndPrivateDirectories(), std::vector<std::string>{});
}

// Nobody can prepare the directory or the script: whatever stands under a
// chosen name, a new name is tried and the old entry is left alone.
TEST_F(ElevatedTest, ANameTakenAlreadyIsPassedOver) {
  const std::string temp = "C:\\WINDOWS\\Temp\\";
  // This file blocks the first name even though its case differs from "Zelk-". A plain file under
  // the name counts as taken just like a directory.
  SimAddFile(temp + "zelk-0101010101010101", "@echo attacker");  // any case matches
  SimAddDirectory(temp + "Zelk-0202020202020202");
  SimAddFile(temp + "Zelk-0202020202020202\\Uninstall.Zelk.Bat", "@echo attacker");
  SimAddDirectory("C:\\Users\\Mallory\\Plant");
  // A junction under the third name must be neither used nor followed: nothing may be written into
  // its target.
  SimMakeJunction(temp + "Zelk-0303030303030303", "C:\\Users\\Mallory\\Plant");
  SimSetElevation(SIM_ELEVATED);
  // Four sets of bytes: the first three name the prepared entries, the fourth a free name.
  for (BYTE b : {1, 2, 3, 4}) SimQueueRandomBytes(std::vector<BYTE>(8, b));
  SimSetCurrentDirectory(kProgramDir);
  char scriptPath[MAX_PATH];

  ASSERT_EQ(WriteSelfRemovalScript(kModule.c_str(), 1, scriptPath), 1);

  EXPECT_EQ(std::string(scriptPath), temp + "Zelk-0404040404040404\\Uninstall.Zelk.Bat");
  // All four names were tried with CreateDirectoryA, but only the fourth succeeded. The first
  // three failed because their names existed, and each was passed over without being touched.
  EXPECT_EQ(CountCalls("CreateDirectoryA"), 4);
  ASSERT_EQ(SimCreatedDirectories().size(), 1u);
  EXPECT_EQ(SimReadFile(temp + "zelk-0101010101010101"), "@echo attacker");
  EXPECT_EQ(SimReadFile(temp + "Zelk-0202020202020202\\Uninstall.Zelk.Bat"), "@echo attacker");
  // Nothing was written through the junction and nothing was deleted, so every entry that already
  // existed stands as it was.
  EXPECT_EQ(SimListTree("C:\\Users\\Mallory\\Plant"), std::vector<std::string>{});
  EXPECT_TRUE(SimDeletions().empty());
}

// When any step of the elevated path fails there is no script anywhere,
// not even in the user's temporary directory, and the user is warned.
TEST_F(ElevatedTest, AnyFailureLeavesNoScriptAndWarns) {
  struct Case {
    const char *what;
    void (*arrange)();
    // True only in the last two cases. There the process still ends as after a launch, yet no
    // launch is recorded, and the checks below still demand that no script remains.
    bool launched;  // the process ends as after a launch
  } cases[] = {
      {"all eight names taken",
       [] {
         // Every one of the PRIVATE_DIRECTORY_ATTEMPTS names exists beforehand, and each queued
         // set of bytes yields one of them, so every attempt finds its name taken.
         for (BYTE b = 1; b <= PRIVATE_DIRECTORY_ATTEMPTS; b++) {
           char name[64];
           snprintf(name, sizeof name, "C:\\WINDOWS\\Temp\\Zelk-%02X%02X%02X%02X%02X%02X%02X%02X",
                    b, b, b, b, b, b, b, b);
           SimAddDirectory(name);
           SimQueueRandomBytes(std::vector<BYTE>(8, b));
         }
       },
       false},
      {"the directory cannot be created", [] { SimFailCall("CreateDirectoryA", true); }, false},
      {"no Temp in the Windows directory", [] { SimSetWindowsDirectory("C:\\WINNT"); }, false},
      {"the script cannot be created new",
       [] { SimRefuseCreation(kPrivateScript); }, false},
      {"no random generator", [] { SimSetExportMissing("SystemFunction036", true); }, false},
      {"the random generator fails", [] { SimFailCall("SystemFunction036", true); }, false},
      {"no system Windows directory",
       [] { SimSetExportMissing("GetSystemWindowsDirectoryA", true); }, false},
      {"the system Windows directory unknown",
       [] { SimFailCall("GetSystemWindowsDirectoryA", true); }, false},
      {"no descriptor conversion",
       [] {
         SimSetExportMissing("ConvertStringSecurityDescriptorToSecurityDescriptorA", true);
       },
       false},
      {"the descriptor conversion fails",
       [] { SimFailCall("ConvertStringSecurityDescriptorToSecurityDescriptorA", true); }, false},
      {"no deletion at restart", [] { SimSetExportMissing("MoveFileExA", true); }, false},
      {"the deletion at restart cannot be scheduled",
       [] { SimFailCall("MoveFileExA", true); }, false},
      {"a write fails", [] { SimFailCall("WriteFile", true); }, false},
      {"the close fails", [] { SimFailCall("CloseHandle", true); }, false},
      {"the command processor's path is too long",
       [] { SimSetSystemDirectory("C:\\" + std::string(250, 's')); }, true},
      {"the command processor cannot be started",
       [] { SimFailCall("CreateProcessA", true); }, true},
  };
  for (const Case &c : cases) {
    SetUp();
    SimSetElevation(SIM_ELEVATED);
    c.arrange();
    // Queued after arrange, so bytes queued by the first case are consumed first.
    SimQueueRandomBytes(kNameBytes);
    // Taken before the run so that directories created by arrange do not count as leftovers.
    const std::vector<std::string> before = ScriptsAndPrivateDirectories();

    EXPECT_EQ(Uninstall(true), c.launched) << c.what;

    EXPECT_TRUE(SimLaunches().empty()) << c.what;
    EXPECT_EQ(ScriptsAndPrivateDirectories(), before) << c.what;
    // Failing elevated steps must not fall back to the user's temporary directory or to COMSPEC.
    EXPECT_TRUE(SimListTree(kUserTemp).empty()) << c.what;
    EXPECT_FALSE(Called("GetEnvironmentVariableA")) << c.what;
    // The listed file is gone but the module stays, which is why the warning must name it.
    EXPECT_FALSE(SimPathExists(In("zelk.exe"))) << c.what;
    EXPECT_TRUE(SimPathExists(kModule)) << c.what;
    ASSERT_EQ(SimMessageBoxes().size(), 2u) << c.what;
    // The second box is the warning that names the module for manual deletion.
    ExpectWarningBox(SimMessageBoxes()[1], kModule, c.what);
    TearDown();
  }
}

TEST_F(ElevatedTest, TheQueryAsksTheTokenOnlyOnTheNtFamily) {
  struct Case {
    const char *what;
    DWORD platform;
    SimElevation elevation;
    void (*arrange)();
    bool opensToken;
    int elevated;
  } cases[] = {
      {"elevated", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, [] {}, true, 1},
      {"not elevated", VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED, [] {}, true, 0},
      {"the class unknown", VER_PLATFORM_WIN32_NT, SIM_ELEVATION_UNKNOWN, [] {}, true, 0},
      {"the Windows 95 family", VER_PLATFORM_WIN32_WINDOWS, SIM_ELEVATED, [] {}, false, 0},
      // No answer means the NT family, as for the launch.
      {"no version", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, [] { SimSetVersionQueryFails(true); },
       true, 1},
      {"no token to open", VER_PLATFORM_WIN32_NT, SIM_ELEVATED,
       [] { SimFailCall("OpenProcessToken", true); }, true, 0},
      {"no OpenProcessToken", VER_PLATFORM_WIN32_NT, SIM_ELEVATED,
       [] { SimSetExportMissing("OpenProcessToken", true); }, false, 0},
      {"the token query fails", VER_PLATFORM_WIN32_NT, SIM_ELEVATED,
       [] { SimFailCall("GetTokenInformation", true); }, true, 0},
      {"the module cannot be found", VER_PLATFORM_WIN32_NT, SIM_ELEVATED,
       [] { SimFailCall("GetModuleHandleA", true); }, false, 0},
  };
  for (const Case &c : cases) {
    // SimReset instead of SetUp: RunsElevated needs no files, only the platform, the token and the
    // exports.
    SimReset();
    SimSetPlatformId(c.platform);
    SimSetElevation(c.elevation);
    c.arrange();
    // A failure anywhere on the NT path reads as not elevated (0). A failed version query counts
    // as NT, so it still asks the token.
    EXPECT_EQ(RunsElevated(), c.elevated) << c.what;
    EXPECT_EQ(Called("OpenProcessToken"), c.opensToken) << c.what;
    // The token is closed whatever it said.
    EXPECT_EQ(SimOpenHandleCount(), 0) << c.what << ": " << SimOpenHandleReport();
  }
}

// The command processor reads the last line in the OEM code page and
// expands "%" in it, like every other line.
TEST_F(ElevatedTest, TheLastLineTakesTheCommandProcessorsForms) {
  // The Windows directory's name holds "%", and its Temp must exist for the private directory to
  // be made there.
  SimAddDirectory("C:\\WIN%OS%\\Temp");
  SimSetWindowsDirectory("C:\\WIN%OS%");
  SimSetElevation(SIM_ELEVATED);
  SimQueueRandomBytes(kNameBytes);
  SimSetCurrentDirectory(kProgramDir);
  char scriptPath[MAX_PATH];

  ASSERT_EQ(WriteSelfRemovalScript(kModule.c_str(), 1, scriptPath), 1);

  // Each "%" appears doubled in the script, so the command processor's expansion gives back the
  // real directory name.
  const std::string directory = "C:\\WIN%%OS%%\\Temp\\Zelk-0123456789ABCDEF";
  EXPECT_EQ(SimReadFile(scriptPath),
            ExpectedScript(kModule, "del \"" + directory + "\\Uninstall.Zelk.Bat\" & rd \"" +
                                        directory + "\""));
}

}  // namespace
