#include <cstring>

#include "messages/messages.h"
#include "uninstall/uninstall.h"
#include "uninstall_world.h"

using namespace world;

namespace {

const std::string kScript = "C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat";

// The script as the command processor must read it, for these three paths
// in the form they are to be written in.
std::string ExpectedScript(const std::string &module, const std::string &directory,
                           const std::string &script) {
  std::string attempt = "del \"" + module + "\"\r\nrd \"" + directory + "\"\r\nif not exist \"" +
                        module + "\" goto done\r\n";
  return "\"" + module + "\" wait\r\n" + attempt + attempt + attempt + attempt + attempt +
         ":done\r\nif exist \"" + module + "\" \"" + module + "\" Warning\r\ndel \"" + script +
         "\"";
}

class ScriptTest : public SimTest {
 protected:
  // Writes the script for a program in `directory`, made current as the
  // uninstall sequence makes it; answers the script's path, or "".
  std::string Write(const std::string &module, const std::string &directory) {
    SimAddFile(module, "MZ");
    SimSetCurrentDirectory(directory);
    char scriptPath[MAX_PATH];
    memset(scriptPath, 'x', sizeof scriptPath);
    if (!WriteSelfRemovalScript(module.c_str(), 0, scriptPath)) return "";
    return scriptPath;
  }
};

TEST_F(ScriptTest, HoldsTheNineteenLinesWithoutAFinalLineEnd) {
  // Module path of 30 characters, directory of 20, script path of 40.
  const std::string directory = "C:\\" + std::string(17, 'd');
  const std::string module = directory + "\\unins.exe";
  const std::string temp = "C:\\" + std::string(18, 't') + "\\";
  ASSERT_EQ(module.size(), 30u);
  SimSetTempPath(temp);
  SimAddDirectory(temp);

  const std::string script = Write(module, directory);

  ASSERT_EQ(script, temp + "Uninstall.Zelk.Bat");
  ASSERT_EQ(script.size(), 40u);
  const std::string bytes = SimReadFile(script);
  EXPECT_EQ(bytes.size(), 786u);
  EXPECT_EQ(bytes, ExpectedScript(module, directory, script));
  EXPECT_EQ(bytes.back(), '"');
}

// Nobody could answer the warning in quiet mode: its line is left out.
TEST_F(ScriptTest, InQuietModeTheScriptNeverStartsWarningMode) {
  const std::string directory = "C:\\Program Files\\Zelk";
  const std::string module = directory + "\\uninstall.exe";
  SetQuietMode(1);
  const std::string script = Write(module, directory);
  SetQuietMode(0);

  ASSERT_EQ(script, kScript);
  std::string expected = ExpectedScript(module, directory, script);
  const std::string warning = "if exist \"" + module + "\" \"" + module + "\" Warning\r\n";
  expected.erase(expected.find(warning), warning.size());
  EXPECT_EQ(SimReadFile(script), expected);
}

TEST_F(ScriptTest, PathsReachTheCommandProcessorUnchanged) {
  struct Case {
    const char *what;
    std::string directory;    // the program directory
    std::string temp;         // the temporary directory
    std::string shortDirectory, shortTemp;  // 8.3 names to give, if any
    std::string writtenDirectory, writtenTemp;  // as the script must hold them
  } cases[] = {
      {"blanks", "C:\\Program Files\\Zelk", "C:\\WINDOWS\\TEMP\\", "", "",
       "C:\\Program Files\\Zelk", "C:\\WINDOWS\\TEMP\\"},
      // "%" would be expanded by the command processor.
      {"percent signs", "C:\\100% Zelk\\%PATH%", "C:\\T%1\\", "", "",
       "C:\\100%% Zelk\\%%PATH%%", "C:\\T%%1\\"},
      // Written in the OEM code page, where É is 0x90.
      {"letters the OEM code page has", "C:\\Zelk \xc9" "diteur", "C:\\T\xe9mp\\", "", "",
       "C:\\Zelk \x90" "diteur", "C:\\T\x82mp\\"},
      // The euro sign has no OEM form: "?" would make "del" a wildcard.
      {"letters it lacks", "C:\\Zelk \x80", "C:\\T\x80mp\\", "ZELK~1", "TMP~1",
       "C:\\ZELK~1", "C:\\TMP~1\\"},
  };
  for (const Case &c : cases) {
    SimReset();
    SimAddDirectory(c.directory);
    SimAddDirectory(c.temp);
    SimSetTempPath(c.temp);
    if (!c.shortDirectory.empty()) SimSetShortName(c.directory, c.shortDirectory);
    if (!c.shortTemp.empty()) SimSetShortName(c.temp, c.shortTemp);

    const std::string script = Write(c.directory + "\\ZELKUN.EXE", c.directory);

    ASSERT_EQ(script, c.temp + "Uninstall.Zelk.Bat") << c.what;
    EXPECT_EQ(SimReadFile(script),
              ExpectedScript(c.writtenDirectory + "\\ZELKUN.EXE", c.writtenDirectory,
                             c.writtenTemp + "Uninstall.Zelk.Bat"))
        << c.what;
  }
}

// When there is no script there is nothing to launch: 0, and no file.
TEST_F(ScriptTest, NoScriptWhenItCannotBeWrittenFaithfully) {
  struct Case {
    const char *what;
    void (*arrange)();
    const char *directory;
  } cases[] = {
      {"the file cannot be created", [] { SimRefuseCreation(kScript); }, "C:\\Zelk"},
      {"no temporary directory", [] { SimFailCall("GetTempPathA", true); }, "C:\\Zelk"},
      {"a temporary directory too long",
       [] {
         const std::string temp = "C:\\" + std::string(240, 't') + "\\";
         SimAddDirectory(temp);
         SimSetTempPath(temp);
       },
       "C:\\Zelk"},
      {"a path without OEM or short form", [] { SimFailCall("GetShortPathNameA", true); },
       "C:\\Zelk\x80"},
      // GetShortPathNameA then answers the long path, which the OEM page
      // still cannot carry.
      {"a volume without 8.3 names", [] { SimSetShortNames("C:", false); }, "C:\\Zelk\x80"},
      // Written whole, but the close could not flush it to the disk.
      {"the close fails", [] { SimFailCall("CloseStream", true); }, "C:\\Zelk"},
  };
  for (const Case &c : cases) {
    SimReset();
    const std::string directory = c.directory;
    c.arrange();
    EXPECT_EQ(Write(directory + "\\uninstall.exe", directory), "") << c.what;
    EXPECT_FALSE(SimPathExists(kScript)) << c.what;
  }
}

class LaunchTest : public SimTest {
 protected:
  unsigned Launch(const char *script, int exitCode = 0) {
    SimAddDirectory(kProgramDir);
    SimSetCurrentDirectory(kProgramDir);
    try {
      LaunchSelfRemovalScript(script, 0, exitCode);
      ADD_FAILURE() << "LaunchSelfRemovalScript returned";
    } catch (const SimProcessExit &exit) {
      return exit.code;
    }
    return 99;
  }
};

TEST_F(LaunchTest, StartsTheCommandProcessorAsEachFamilyNeeds) {
  for (DWORD platform : {(DWORD)VER_PLATFORM_WIN32_WINDOWS, (DWORD)VER_PLATFORM_WIN32_NT}) {
    SimReset();
    SimSetPlatformId(platform);
    SimSetEnvironment("COMSPEC", "C:\\WINDOWS\\COMMAND.COM");
    SimAddFile("C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat");

    EXPECT_EQ(Launch("C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat"), 0u);

    ASSERT_EQ(SimLaunches().size(), 1u);
    const SimLaunch &launch = SimLaunches()[0];
    EXPECT_FALSE(launch.hasApplication);
    // COMMAND.COM takes the short form as it stands.
    EXPECT_EQ(launch.commandLine, "C:\\WINDOWS\\COMMAND.COM /c C:\\WINDOWS\\TEMP\\UNINST~1.BAT");
    EXPECT_TRUE(launch.inheritHandles);
    EXPECT_FALSE(launch.hasEnvironment);
    EXPECT_FALSE(launch.hasCurrentDirectory);
    EXPECT_EQ(launch.workingDirectory, "C:\\Program Files");
    EXPECT_EQ(SimCurrentDirectory(), "C:\\Program Files");
    const STARTUPINFOA &startup = launch.startup;
    EXPECT_EQ(startup.cb, sizeof(STARTUPINFOA));
    EXPECT_EQ(startup.lpTitle, nullptr);
    EXPECT_EQ(startup.lpDesktop, nullptr);
    if (platform == VER_PLATFORM_WIN32_WINDOWS) {
      EXPECT_EQ(launch.creationFlags, (DWORD)DETACHED_PROCESS);
      EXPECT_EQ(startup.dwFlags, (DWORD)STARTF_USESTDHANDLES);
      EXPECT_NE(startup.hStdInput, nullptr);
      EXPECT_NE(startup.hStdInput, INVALID_HANDLE_VALUE);
      EXPECT_EQ(startup.hStdOutput, startup.hStdInput);
      EXPECT_EQ(startup.hStdError, startup.hStdInput);
      EXPECT_EQ(CountCalls("CreateFileA"), 1);
      EXPECT_EQ(CountCalls("CloseHandle"), 1);
    } else {
      EXPECT_EQ(launch.creationFlags, 0u);
      EXPECT_EQ(startup.dwFlags, (DWORD)STARTF_USESHOWWINDOW);
      EXPECT_EQ(startup.wShowWindow, SW_HIDE);
      EXPECT_EQ(startup.hStdInput, nullptr);
      EXPECT_EQ(startup.hStdOutput, nullptr);
      EXPECT_EQ(startup.hStdError, nullptr);
      EXPECT_FALSE(Called("CreateFileA"));
    }
  }
}

TEST_F(LaunchTest, EndsWithCodeZeroWhateverTheLaunchGives) {
  struct Case {
    const char *what;
    void (*arrange)();
    const char *commandLine;
  } cases[] = {
      {"COMSPEC unset", [] { SimUnsetEnvironment("COMSPEC"); },
       " /D /V:OFF /c \"\"C:\\T\\Uninstall.Zelk.Bat\"\""},
      {"COMSPEC too long for its buffer",
       [] { SimSetEnvironment("COMSPEC", "C:\\" + std::string(300, 'c')); },
       " /D /V:OFF /c \"\"C:\\T\\Uninstall.Zelk.Bat\"\""},
      {"the version query fails", [] { SimSetVersionQueryFails(true); },
       "C:\\WINDOWS\\system32\\cmd.exe /D /V:OFF /c \"\"C:\\T\\Uninstall.Zelk.Bat\"\""},
  };
  for (const Case &c : cases) {
    SimReset();
    c.arrange();
    EXPECT_EQ(Launch("C:\\T\\Uninstall.Zelk.Bat"), 0u) << c.what;
    ASSERT_EQ(SimLaunches().size(), 1u) << c.what;
    EXPECT_EQ(SimLaunches()[0].commandLine, c.commandLine) << c.what;
    EXPECT_TRUE(SimMessageBoxes().empty()) << c.what;
    EXPECT_EQ(SimCurrentDirectory(), "C:\\Program Files") << c.what;
    EXPECT_EQ(SimCalls().back(), "ExitProcess") << c.what;
  }
}

// A script that nothing runs would leave this executable behind without a
// word: the script goes, the user is told, and the process still ends.
TEST_F(LaunchTest, WhenTheScriptCannotStartItIsDeletedAndTheUserWarned) {
  struct Case {
    const char *what;
    DWORD platform;
    std::string script;
    bool failLaunch;
  } cases[] = {
      {"the launch fails on the NT family", VER_PLATFORM_WIN32_NT, kScript, true},
      {"the launch fails on the Windows 95 family", VER_PLATFORM_WIN32_WINDOWS, kScript, true},
      // With the longest COMSPEC the command line has no room for it.
      {"a command line too long to launch", VER_PLATFORM_WIN32_NT,
       "C:\\" + std::string(230, 't') + "\\Uninstall.Zelk.Bat", false},
  };
  for (const Case &c : cases) {
    SimReset();
    SetMessageInstance(SimInstance());
    SimSetPlatformId(c.platform);
    SimSetEnvironment("COMSPEC", "C:\\" + std::string(250, 'c') + ".exe");
    SimAddFile(c.script, "del");
    SimFailCall("CreateProcessA", c.failLaunch);
    SimQueueAnswer(IDOK);

    Launch(c.script.c_str());

    EXPECT_TRUE(SimLaunches().empty()) << c.what;
    EXPECT_FALSE(SimPathExists(c.script)) << c.what;
    ASSERT_EQ(SimMessageBoxes().size(), 1u) << c.what;
    ExpectWarningBox(SimMessageBoxes()[0], kModule, c.what);
    // The script is gone before the box, so nothing is left while it waits.
    std::vector<std::string> order;
    for (const std::string &call : SimCalls())
      if (call == "DeleteFileA" || call == "MessageBoxA" || call == "ExitProcess")
        order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string>{"DeleteFileA", "MessageBoxA", "ExitProcess"}))
        << c.what;
  }
}

// Quiet mode: the process ends with the uninstall's outcome, and a script
// that cannot start makes it "not removed" without any box.
TEST_F(LaunchTest, QuietModeEndsWithTheOutcomeAndNeverWarns) {
  struct Case {
    const char *what;
    int outcome;
    bool failLaunch;
    unsigned exitCode;
  } cases[] = {
      {"removed", 0, false, 0u},
      {"the rest at the next start", 3010, false, 3010u},
      {"the script cannot start", 0, true, 1603u},
      {"the script cannot start, the rest at the next start", 3010, true, 1603u},
  };
  for (const Case &c : cases) {
    SimReset();
    SetMessageInstance(SimInstance());
    SetQuietMode(1);
    SimAddFile(kScript, "del");
    SimFailCall("CreateProcessA", c.failLaunch);

    EXPECT_EQ(Launch(kScript.c_str(), c.outcome), c.exitCode) << c.what;

    EXPECT_EQ(SimLaunches().size(), c.failLaunch ? 0u : 1u) << c.what;
    EXPECT_EQ(SimPathExists(kScript), !c.failLaunch) << c.what;
    EXPECT_TRUE(SimMessageBoxes().empty()) << c.what;
  }
  SetQuietMode(0);
}

}  // namespace
