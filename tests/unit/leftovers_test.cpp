// What the passes could not delete: the box that names it and offers a
// retry, its deletion at the next start, and the product kept registered
// where nothing can be scheduled; and quiet mode's exit codes.
#include <algorithm>
#include <string>
#include <vector>

#include "app/entry.h"
#include "resources/strings.h"
#include "uninstall/uninstall.h"
#include "uninstall_world.h"

using namespace world;

namespace {

const UINT kRetryStyle = MB_SETFOREGROUND | MB_ICONWARNING | MB_RETRYCANCEL;
const UINT kRestartStyle = MB_SETFOREGROUND | MB_ICONINFORMATION;
const UINT kStaysStyle = MB_SETFOREGROUND | MB_ICONWARNING;
const std::string kGroupFolder = kPrograms + "\\ZELK";
const std::string kScript = "C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat";

struct Ending {
  bool exited = false;
  unsigned code = 99;
};

class LeftoversTest : public SimTest {
 protected:
  // The product with its main program running, and a file of it held in
  // a folder two levels down.
  void Install(DWORD platform, SimElevation elevation) {
    SimSetPlatformId(platform);
    SimSetElevation(elevation);
    SimAddFile(kModule, "MZ");
    SimAddFile(In("zelk.exe"), "MZ");
    SimAddFile(In("Doc\\manual.txt"));
    SimAddFile(In("Doc\\Deep\\notes.txt"));
    SimAddFile(kList,
               "Doc\r\nDoc\\Deep\r\nDoc\\Deep\\notes.txt\r\nDoc\\manual.txt\r\nzelk.exe\r\n"
               "uninstall.exe\r\nUninstall.lst\r\n");
    SimAddFile(kGroupFolder + "\\ZELK.lnk");
    SetGroup("ZELK");
    SetText(HKEY_LOCAL_MACHINE, "Software\\Zelk", "Group", "ZELK");
    SetText(HKEY_LOCAL_MACHINE, kEntryPath, "DisplayName", "ZELK file manager");
    Hold(true);
    SimSetCommandLine("\"" + kModule + "\"");
  }
  void Hold(bool held) {
    SimSetInUse(In("zelk.exe"), held);
    SimSetInUse(In("Doc\\Deep\\notes.txt"), held);
  }
  Ending RunProgram(const std::string &arguments = "") {
    Ending run;
    if (!arguments.empty()) SimSetCommandLine("\"" + kModule + "\" " + arguments);
    try {
      run.code = (unsigned)UninstallerMain(SimInstance(), nullptr,
                                           ArgumentString(GetCommandLineA()), SW_SHOWDEFAULT);
    } catch (const SimProcessExit &exit) {
      run.exited = true;
      run.code = exit.code;
    }
    return run;
  }
  bool Registered() {
    return KeyExists(HKEY_LOCAL_MACHINE, kEntryPath) &&
           KeyExists(HKEY_CURRENT_USER, "Software\\Zelk") &&
           KeyExists(HKEY_LOCAL_MACHINE, "Software\\Zelk") && SimPathExists(kGroupFolder) &&
           SimPathExists(kList);
  }
  bool Unregistered() {
    return !KeyExists(HKEY_LOCAL_MACHINE, kEntryPath) &&
           !KeyExists(HKEY_CURRENT_USER, "Software\\Zelk") &&
           !KeyExists(HKEY_LOCAL_MACHINE, "Software\\Zelk") && !SimPathExists(kGroupFolder) &&
           !SimPathExists(kList);
  }
};

// Files first, then the directories that stay because of them.
const std::string kNamedFiles = std::string(TEXT_FILES_LEFT) + "\n\n" + In("Doc\\Deep\\notes.txt") +
                                "\n" + In("zelk.exe") + "\n" + In("Doc") + "\n" + In("Doc\\Deep") +
                                "\n\n";

TEST_F(LeftoversTest, RetryAfterTheProgramsEndedRemovesEverything) {
  Install(VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED);
  SimQueueAnswer(IDYES);
  SimQueueAnswer(IDRETRY);
  // The user closes ZELK while the box is up.
  int boxes = 0;
  SimBeforeEachCall([&](const std::string &function) {
    if (function == "MessageBoxA" && ++boxes == 2) Hold(false);
  });

  Ending run = RunProgram();

  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.code, 0u);
  ASSERT_EQ(SimMessageBoxes().size(), 2u);
  const SimMessageBox &box = SimMessageBoxes()[1];
  EXPECT_EQ(box.caption, TEXT_TITLE);
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.flags, kRetryStyle);
  EXPECT_EQ(box.text, kNamedFiles + TEXT_CLOSE_USERS);
  EXPECT_FALSE(SimPathExists(In("zelk.exe")));
  EXPECT_FALSE(SimPathExists(In("Doc")));
  EXPECT_TRUE(Unregistered());
  EXPECT_TRUE(SimPendingDeletions().empty());
  EXPECT_EQ(SimLaunches().size(), 1u);
}

// After Cancel: scheduled where the system allows it, then unregistered,
// with one box saying so; else still registered, with a box that says what
// to close and that the uninstall can be run again.
TEST_F(LeftoversTest, AfterCancelTheRestGoesAtTheNextStartOrTheProductStays) {
  struct Case {
    const char *what;
    DWORD platform;
    SimElevation elevation;
    bool scheduled;
  } cases[] = {
      {"the NT family with administrator rights", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, true},
      {"the Windows 95 family", VER_PLATFORM_WIN32_WINDOWS, SIM_NOT_ELEVATED, true},
      {"the NT family without administrator rights", VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED,
       false},
  };
  for (const Case &c : cases) {
    SimReset();
    SetQuietMode(0);
    Install(c.platform, c.elevation);
    SimAddFile("C:\\WINDOWS\\WININIT.INI", "[Other]\r\nA=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n");
    SimAddFile("C:\\OLD.TXT");
    SimQueueAnswer(IDYES);
    SimQueueAnswer(IDCANCEL);
    SimQueueAnswer(IDOK);

    Ending run = RunProgram();

    EXPECT_EQ(run.code, 0u) << c.what;
    EXPECT_FALSE(SimPathExists(In("Doc\\manual.txt"))) << c.what;
    EXPECT_TRUE(SimPathExists(In("zelk.exe"))) << c.what;
    ASSERT_EQ(SimMessageBoxes().size(), 3u) << c.what;
    EXPECT_EQ(SimMessageBoxes()[1].flags, kRetryStyle) << c.what;
    const SimMessageBox &last = SimMessageBoxes()[2];
    EXPECT_EQ(last.caption, TEXT_TITLE) << c.what;
    if (!c.scheduled) {
      EXPECT_FALSE(run.exited) << c.what;
      EXPECT_EQ(last.flags, kStaysStyle) << c.what;
      EXPECT_EQ(last.text, kNamedFiles + TEXT_STAYS_INSTALLED) << c.what;
      EXPECT_TRUE(Registered()) << c.what;
      EXPECT_TRUE(SimLaunches().empty()) << c.what;
      EXPECT_TRUE(SimPendingDeletions().empty()) << c.what;
      EXPECT_EQ(SimReadFile("C:\\WINDOWS\\WININIT.INI"),
                "[Other]\r\nA=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n")
          << c.what;
      continue;
    }
    EXPECT_TRUE(run.exited) << c.what;
    EXPECT_EQ(last.flags, kRestartStyle) << c.what;
    EXPECT_EQ(last.text, TEXT_AT_RESTART) << c.what;
    EXPECT_TRUE(Unregistered()) << c.what;
    EXPECT_EQ(SimLaunches().size(), 1u) << c.what;
    // The box comes before the script starts: the script waits for this
    // process to end.
    std::vector<std::string> order;
    for (const std::string &call : SimCalls())
      if (call == "MessageBoxA" || call == "CreateProcessA") order.push_back(call);
    EXPECT_EQ(order.back(), "CreateProcessA") << c.what;
    if (c.platform == VER_PLATFORM_WIN32_NT) {
      // Then the script's own private directory, scheduled as ever.
      ASSERT_GE(SimPendingDeletions().size(), 5u) << c.what;
      EXPECT_EQ(std::vector<std::string>(SimPendingDeletions().begin(),
                                         SimPendingDeletions().begin() + 5),
                (std::vector<std::string>{In("Doc\\Deep\\notes.txt"), In("zelk.exe"),
                                          In("Doc\\Deep"), In("Doc"), kProgramDir}))
          << c.what;
    } else {
      // Our lines head the existing section; the rest of the file stays.
      // This executable's stands first: it goes even when the self-removal
      // script is cut short.
      EXPECT_EQ(SimReadFile("C:\\WINDOWS\\WININIT.INI"),
                "[Other]\r\nA=1\r\n[Rename]\r\n"
                "NUL=C:\\PROGRA~1\\Zelk\\UNINST~1.EXE\r\n"
                "NUL=C:\\PROGRA~1\\Zelk\\Doc\\Deep\\notes.txt\r\n"
                "NUL=C:\\PROGRA~1\\Zelk\\zelk.exe\r\n"
                "NUL=C:\\PROGRA~1\\Zelk\\Doc\\Deep\r\n"
                "NUL=C:\\PROGRA~1\\Zelk\\Doc\r\n"
                "NUL=C:\\PROGRA~1\\Zelk\r\n"
                "NUL=C:\\OLD.TXT\r\n")
          << c.what;
    }
    // The next start, once the programs have ended.
    Hold(false);
    SimRemoveTree(kModule);  // what the self-removal script does
    SimRestart();
    EXPECT_FALSE(SimPathExists(In("zelk.exe"))) << c.what;
    EXPECT_FALSE(SimPathExists(In("Doc\\Deep\\notes.txt"))) << c.what;
    EXPECT_FALSE(SimPathExists("C:\\OLD.TXT")) << c.what;
  }
}

TEST_F(LeftoversTest, WininitGetsANewSectionWhenItHasNone) {
  struct Case {
    const char *what;
    const char *before;  // nullptr: no file
    std::string after;
  } cases[] = {
      {"no file", nullptr, ""},
      {"a file without the section and without a final line end", "[Other]\r\nA=1", "[Other]\r\nA=1\r\n"},
  };
  for (const Case &c : cases) {
    SimReset();
    Install(VER_PLATFORM_WIN32_WINDOWS, SIM_NOT_ELEVATED);
    SimSetInUse(In("Doc\\Deep\\notes.txt"), false);
    if (c.before) SimAddFile("C:\\WINDOWS\\WININIT.INI", c.before);
    SimQueueAnswer(IDYES);
    SimQueueAnswer(IDCANCEL);
    SimQueueAnswer(IDOK);

    RunProgram();

    EXPECT_EQ(SimReadFile("C:\\WINDOWS\\WININIT.INI"),
              c.after +
                  "[rename]\r\nNUL=C:\\PROGRA~1\\Zelk\\UNINST~1.EXE\r\n"
                  "NUL=C:\\PROGRA~1\\Zelk\\zelk.exe\r\n"
                  "NUL=C:\\PROGRA~1\\Zelk\r\n")
        << c.what;
  }
}

// Where the system can tell (Windows Vista and later), the box names the
// programs; Wine's Restart Manager names none, and the files are named.
TEST_F(LeftoversTest, TheRestartManagerNamesTheProgramsThatHoldTheFiles) {
  struct Case {
    const char *what;
    std::vector<std::string> holders;  // of zelk.exe
    std::string text;
  } cases[] = {
      {"one program", {"ZELK file manager"},
       std::string(TEXT_PROGRAMS_HOLD) + "\n\nZELK file manager\n\n" + TEXT_CLOSE_PROGRAMS},
      {"seven programs", {"P1", "P2", "P3", "P4", "P5", "P6", "P7"},
       std::string(TEXT_PROGRAMS_HOLD) + "\n\nP1\nP2\nP3\nP4\nP5\nand 2 more\n\n" +
           TEXT_CLOSE_PROGRAMS},
      {"none, as Wine's", {}, kNamedFiles + TEXT_CLOSE_USERS},
  };
  for (const Case &c : cases) {
    SimReset();
    Install(VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED);
    SimSetRestartManager(true);
    for (const std::string &holder : c.holders) SimSetHolder(In("zelk.exe"), holder);
    SimQueueAnswer(IDYES);
    SimQueueAnswer(IDRETRY);
    SimQueueAnswer(IDCANCEL);
    SimQueueAnswer(IDOK);

    RunProgram();

    ASSERT_EQ(SimMessageBoxes().size(), 4u) << c.what;
    EXPECT_EQ(SimMessageBoxes()[1].text, c.text) << c.what;
    EXPECT_EQ(SimMessageBoxes()[2].text, c.text) << c.what;
    // Asked about the files that stay, not about the directories, nor
    // about this executable or its list.
    EXPECT_EQ(SimRestartManagerQuestions(),
              (std::vector<std::string>{In("Doc\\Deep\\notes.txt"), In("zelk.exe"),
                                        In("Doc\\Deep\\notes.txt"), In("zelk.exe")}))
        << c.what;
  }
}

// The exit code for the caller that nobody at the screen answers for.
TEST_F(LeftoversTest, QuietModeShowsNoBoxAndEndsWithItsOutcome) {
  struct Case {
    const char *what;
    std::string arguments;
    bool held;
    SimElevation elevation;
    bool list;
    unsigned code;
  } cases[] = {
      {"nothing held", "/S", false, SIM_NOT_ELEVATED, true, 0u},
      {"in lower case", "/s", false, SIM_NOT_ELEVATED, true, 0u},
      {"held, with administrator rights", "/S", true, SIM_ELEVATED, true, 3010u},
      {"held, without", "/S", true, SIM_NOT_ELEVATED, true, 1603u},
      {"no list", "/S", false, SIM_NOT_ELEVATED, false, 1603u},
  };
  for (const Case &c : cases) {
    SimReset();
    Install(VER_PLATFORM_WIN32_NT, c.elevation);
    Hold(c.held);
    if (!c.list) SimRemoveTree(kList);

    Ending run = RunProgram(c.arguments);

    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_TRUE(SimMessageBoxes().empty()) << c.what;
    if (c.code == 1603u) {
      EXPECT_FALSE(run.exited) << c.what;
      EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEntryPath)) << c.what;
      EXPECT_TRUE(SimLaunches().empty()) << c.what;
      EXPECT_EQ(SimPathExists(In("Doc\\manual.txt")), !c.list) << c.what;
      continue;
    }
    EXPECT_TRUE(run.exited) << c.what;
    EXPECT_TRUE(Unregistered()) << c.what;
    ASSERT_EQ(SimLaunches().size(), 1u) << c.what;
    // Its script ends without warning mode: the elevated one in a private
    // directory, the other in the temporary directory.
    int scripts = 0;
    for (const std::string &entry : SimListTree("C:\\WINDOWS")) {
      if (entry.size() < 18 || entry.compare(entry.size() - 18, 18, "Uninstall.Zelk.Bat") != 0)
        continue;
      scripts++;
      EXPECT_EQ(SimReadFile(entry).find("Warning"), std::string::npos) << c.what;
    }
    EXPECT_EQ(scripts, 1) << c.what;
  }
  SetQuietMode(0);
}

// "/S" among other words is quiet mode: a deployment tool's own words are
// ignored and nothing waits for an answer. Anything else uninstalls with
// the boxes, and every other mode ends with 0.
TEST_F(LeftoversTest, QuietModeIsSlashSAmongAnyWords) {
  for (const char *arguments : {"/S ", "/S /norestart", "/norestart\t/s"}) {
    SimReset();
    // Held files that a user without elevation cannot schedule: no box
    // asks, and the exit code says that ZELK stays.
    Install(VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED);
    Ending run = RunProgram(arguments);
    EXPECT_EQ(run.code, 1603u) << arguments;
    EXPECT_TRUE(SimMessageBoxes().empty()) << arguments;
    EXPECT_TRUE(Registered()) << arguments;
  }
  SetQuietMode(0);
  for (const char *arguments : {"/Silent", "/S/norestart", "-S"}) {
    SimReset();
    Install(VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED);
    SimQueueAnswer(IDNO);
    Ending run = RunProgram(arguments);
    EXPECT_EQ(run.code, 0u) << arguments;
    ASSERT_EQ(SimMessageBoxes().size(), 1u) << arguments;
    EXPECT_EQ(SimMessageBoxes()[0].text, TEXT_CONFIRM_UNINSTALL) << arguments;
  }
}

// A box names an entry listed twice once; more than five are counted.
TEST_F(LeftoversTest, TheBoxNamesFiveEntriesOnceEachAndCountsTheRest) {
  SimSetPlatformId(VER_PLATFORM_WIN32_NT);
  SimAddFile(kModule, "MZ");
  std::string list = "a.dat\r\na.dat \r\n";
  for (const char *name : {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat", "f.dat", "g.dat"}) {
    SimAddFile(In(name));
    SimSetInUse(In(name), true);
    list += std::string(name) + "\r\n";
  }
  SimAddFile(kList, list);
  SimQueueAnswer(IDYES);
  SimQueueAnswer(IDCANCEL);
  SimQueueAnswer(IDOK);

  RunProgram();

  ASSERT_EQ(SimMessageBoxes().size(), 3u);
  EXPECT_EQ(SimMessageBoxes()[1].text,
            std::string(TEXT_FILES_LEFT) + "\n\n" + In("a.dat") + "\n" + In("b.dat") + "\n" +
                In("c.dat") + "\n" + In("d.dat") + "\n" + In("e.dat") + "\nand 2 more\n\n" +
                TEXT_CLOSE_USERS);
}

// The list can be rewritten while a box is up. Every line that stays is
// checked again before it is named, asked about or scheduled: one that
// leaves the program directory or passes through a link is none of these,
// and as what stays is then not known, the product stays registered.
TEST_F(LeftoversTest, AListRewrittenMeanwhileNamesAndSchedulesNothingOutside) {
  struct Case {
    const char *what;
    DWORD platform;
  } cases[] = {
      {"the NT family with administrator rights", VER_PLATFORM_WIN32_NT},
      {"the Windows 95 family", VER_PLATFORM_WIN32_WINDOWS},
  };
  for (const Case &c : cases) {
    SimReset();
    Install(c.platform, SIM_ELEVATED);
    SimSetRestartManager(true);
    SimAddFile("C:\\Victim\\keep.txt");
    SimAddFile("C:\\Victim\\Deep\\deep.txt");
    SimMakeJunction(In("Link"), "C:\\Victim");
    // After the passes, before the first box names what stays: the lines
    // that stayed (0, 1, 2 and 4) now lead elsewhere.
    bool rewritten = false;
    SimBeforeEachCall([&](const std::string &function) {
      if (rewritten || function != "LoadLibraryA") return;
      rewritten = true;
      SimAddFile(kList,
                 "..\\..\\Victim\\Deep\r\nC:\\Victim\\Deep\r\nLink\\keep.txt\r\nx\r\n"
                 "..\\..\\Victim\\keep.txt\r\nuninstall.exe\r\n");
    });
    SimQueueAnswer(IDYES);
    SimQueueAnswer(IDCANCEL);
    SimQueueAnswer(IDOK);

    Ending run = RunProgram();

    ASSERT_TRUE(rewritten) << c.what;
    EXPECT_FALSE(run.exited) << c.what;
    for (const SimMessageBox &box : SimMessageBoxes())
      EXPECT_EQ(box.text.find("Victim"), std::string::npos) << c.what << ": " << box.text;
    EXPECT_TRUE(SimRestartManagerQuestions().empty()) << c.what;
    EXPECT_TRUE(SimPendingDeletions().empty()) << c.what;
    EXPECT_FALSE(SimPathExists("C:\\WINDOWS\\WININIT.INI")) << c.what;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEntryPath)) << c.what;
    SimRestart();
    EXPECT_TRUE(SimPathExists("C:\\Victim\\keep.txt")) << c.what;
    EXPECT_TRUE(SimPathExists("C:\\Victim\\Deep\\deep.txt")) << c.what;
  }
}

// A program directory at a drive root: what stays in it is scheduled, the
// root itself never.
TEST_F(LeftoversTest, ADriveRootIsNeverScheduled) {
  for (DWORD platform : {(DWORD)VER_PLATFORM_WIN32_NT, (DWORD)VER_PLATFORM_WIN32_WINDOWS}) {
    SimReset();
    SimSetPlatformId(platform);
    SimSetElevation(SIM_ELEVATED);
    SimSetModulePath("C:\\uninstall.exe");
    SimSetCommandLine("C:\\uninstall.exe");
    SimAddFile("C:\\uninstall.exe", "MZ");
    SimAddFile("C:\\zelk.exe", "MZ");
    SimSetInUse("C:\\zelk.exe", true);
    SimAddFile("C:\\Uninstall.lst", "zelk.exe\r\nuninstall.exe\r\n");
    SimQueueAnswer(IDYES);
    SimQueueAnswer(IDCANCEL);
    SimQueueAnswer(IDOK);

    Ending run = RunProgram();

    EXPECT_TRUE(run.exited) << platform;
    EXPECT_EQ(SimMessageBoxes().back().text, TEXT_AT_RESTART) << platform;
    if (platform == VER_PLATFORM_WIN32_NT) {
      ASSERT_FALSE(SimPendingDeletions().empty());
      EXPECT_EQ(SimPendingDeletions()[0], "C:\\zelk.exe");
      for (const std::string &path : SimPendingDeletions()) {
        EXPECT_NE(path, "C:");
        EXPECT_NE(path, "C:\\");
      }
    } else {
      EXPECT_EQ(SimReadFile("C:\\WINDOWS\\WININIT.INI"),
                "[rename]\r\nNUL=C:\\UNINST~1.EXE\r\nNUL=C:\\zelk.exe\r\n");
    }
  }
}

// A name no file can have (wildcards, "<", a file named with a backslash
// after it) cannot be held by anyone: it is no leftover, so it asks for no
// retry, schedules nothing and does not keep the product registered.
TEST_F(LeftoversTest, ANameNoFileCanHaveIsNoLeftover) {
  for (const char *arguments : {"", "/S"}) {
    SimReset();
    SetQuietMode(0);
    Install(VER_PLATFORM_WIN32_NT, SIM_ELEVATED);
    Hold(false);
    SimAddFile(In("kept.txt"));
    SimAddFile(kList,
               "zelk.exe\r\nDoc\\manual.txt\r\nDoc\\Deep\\notes.txt\r\nDoc\\Deep\r\nDoc\r\n"
               "a?b.txt\r\n*.txt\r\n<kept>\r\nkept.txt\\\r\nDoc\\Deep\\\r\nuninstall.exe\r\n");
    if (!*arguments) SimQueueAnswer(IDYES);

    Ending run = RunProgram(arguments);

    EXPECT_TRUE(run.exited) << arguments;
    EXPECT_EQ(run.code, 0u) << arguments;
    // The question, and the last box naming the program directory, which
    // the user's kept.txt keeps.
    ASSERT_EQ(SimMessageBoxes().size(), *arguments ? 0u : 2u) << arguments;
    if (!*arguments) {
      EXPECT_EQ(SimMessageBoxes()[1].text, std::string(TEXT_COMPLETED) + "\n\n" +
                                               TEXT_KEPT_FOR_USER + "\n" + kProgramDir + "\n");
    }
    EXPECT_TRUE(Unregistered()) << arguments;
    // Nothing but the self-removal's safety net for this executable; the
    // program directory that keeps the user's file is not scheduled either.
    for (const std::string &path : SimPendingDeletions()) {
      if (path == kModule) continue;
      EXPECT_EQ(path.find(kProgramDir), std::string::npos) << arguments << ": " << path;
    }
    EXPECT_TRUE(SimPathExists(In("kept.txt"))) << arguments;
  }
  SetQuietMode(0);
}

}  // namespace

namespace {

// The user's own files in ZELK's folders: a note in a listed folder, a
// folder of the user's in it, and a file beside the program. They keep
// their folders, which are named at the end and never waited for,
// retried or scheduled; what a program holds still is.
TEST_F(LeftoversTest, TheUsersFilesKeepTheirFoldersWithAWord) {
  struct Case {
    const char *what;
    DWORD platform;
    const char *arguments;
    bool zelkRuns;
  } cases[] = {
      {"NT, boxes", VER_PLATFORM_WIN32_NT, "", false},
      {"NT, quiet", VER_PLATFORM_WIN32_NT, "/S", false},
      {"Windows 95, boxes", VER_PLATFORM_WIN32_WINDOWS, "", false},
      {"NT, boxes, zelk.exe runs", VER_PLATFORM_WIN32_NT, "", true},
      {"NT, quiet, zelk.exe runs", VER_PLATFORM_WIN32_NT, "/S", true},
      {"Windows 95, quiet, zelk.exe runs", VER_PLATFORM_WIN32_WINDOWS, "/S", true},
  };
  for (const Case &c : cases) {
    SimReset();
    SetQuietMode(0);
    Install(c.platform, SIM_ELEVATED);
    Hold(false);
    SimSetInUse(In("zelk.exe"), c.zelkRuns);
    SimAddFile(In("Doc\\my notes.txt"), "mine");
    SimAddFile(In("Doc\\Mine\\tool.txt"), "mine too");
    SimAddFile(In("todo.txt"), "also mine");
    const bool quiet = *c.arguments != 0;
    if (!quiet) {
      SimQueueAnswer(IDYES);
      if (c.zelkRuns) SimQueueAnswer(IDCANCEL);
      SimQueueAnswer(IDOK);
    }

    Ending run = RunProgram(c.arguments);

    EXPECT_TRUE(run.exited) << c.what;
    EXPECT_EQ(run.code, quiet && c.zelkRuns ? 3010u : 0u) << c.what;
    EXPECT_TRUE(Unregistered()) << c.what;
    EXPECT_EQ(SimReadFile(In("Doc\\my notes.txt")), "mine") << c.what;
    EXPECT_EQ(SimReadFile(In("Doc\\Mine\\tool.txt")), "mine too") << c.what;
    EXPECT_EQ(SimReadFile(In("todo.txt")), "also mine") << c.what;
    EXPECT_FALSE(SimPathExists(In("Doc\\manual.txt"))) << c.what;
    EXPECT_FALSE(SimPathExists(In("Doc\\Deep"))) << c.what;
    // Only what a program holds and the self-removal's own go at the next
    // start; the user's folders never.
    std::vector<std::string> scheduled = SimPendingDeletions();
    if (c.platform == VER_PLATFORM_WIN32_WINDOWS && SimPathExists("C:\\WINDOWS\\WININIT.INI")) {
      const std::string wininit = SimReadFile("C:\\WINDOWS\\WININIT.INI");
      EXPECT_EQ(wininit.find("NUL=C:\\PROGRA~1\\Zelk\r\n"), std::string::npos) << c.what;
      EXPECT_EQ(wininit.find("Doc"), std::string::npos) << c.what;
      EXPECT_EQ(wininit.find("zelk.exe") != std::string::npos, c.zelkRuns) << c.what;
    }
    for (const std::string &path : scheduled) {
      if (path.compare(0, kPrefix.size(), kPrefix) != 0 && path != kProgramDir) continue;
      EXPECT_TRUE(path == kModule || (c.zelkRuns && path == In("zelk.exe"))) << c.what << ": " << path;
    }
    const std::string kept = std::string(TEXT_KEPT_FOR_USER) + "\n" + In("Doc") + "\n" + kProgramDir + "\n";
    if (quiet) {
      EXPECT_TRUE(SimMessageBoxes().empty()) << c.what;
      continue;
    }
    ASSERT_EQ(SimMessageBoxes().size(), c.zelkRuns ? 3u : 2u) << c.what;
    if (c.zelkRuns) {  // the Retry box names what ZELK holds, not the user's folder
      EXPECT_EQ(SimMessageBoxes()[1].text, std::string(TEXT_FILES_LEFT) + "\n\n" + In("zelk.exe") +
                                               "\n\n" + TEXT_CLOSE_USERS)
          << c.what;
    }
    EXPECT_EQ(SimMessageBoxes().back().text,
              std::string(c.zelkRuns ? TEXT_AT_RESTART : TEXT_COMPLETED) + "\n\n" + kept)
        << c.what;
  }
  SetQuietMode(0);
}

// A path the system cannot take is never "not there": the entry stays
// listed, is named in full, and ZELK stays registered.
TEST_F(LeftoversTest, AnEntryTooLongToNameKeepsZelkRegistered) {
  const std::string deep = std::string(120, 'd') + "\\" + std::string(120, 'e') + ".txt";
  for (const char *arguments : {"", "/S"}) {
    SimReset();
    SetQuietMode(0);
    Install(VER_PLATFORM_WIN32_NT, SIM_ELEVATED);
    Hold(false);
    SimAddFile(kList, "zelk.exe\r\n" + deep + "\r\nuninstall.exe\r\n");
    const bool quiet = *arguments != 0;
    if (!quiet) {
      SimQueueAnswer(IDYES);
      SimQueueAnswer(IDOK);
    }

    Ending run = RunProgram(arguments);

    EXPECT_FALSE(run.exited) << arguments;
    EXPECT_EQ(run.code, quiet ? 1603u : 0u) << arguments;
    EXPECT_TRUE(Registered()) << arguments;
    EXPECT_FALSE(SimPathExists(In("zelk.exe"))) << arguments;
    EXPECT_TRUE(SimLaunches().empty()) << arguments;
    EXPECT_TRUE(SimPendingDeletions().empty()) << arguments;
    if (quiet) {
      EXPECT_TRUE(SimMessageBoxes().empty());
      continue;
    }
    // No Retry box: nothing holds it. The box that says ZELK stays names it.
    ASSERT_EQ(SimMessageBoxes().size(), 2u);
    EXPECT_EQ(SimMessageBoxes()[1].flags, kStaysStyle);
    EXPECT_EQ(SimMessageBoxes()[1].text, std::string(TEXT_FILES_LEFT) + "\n\n" + kPrefix + deep +
                                             "\n\n" + TEXT_STAYS_INSTALLED);
  }
  SetQuietMode(0);
}

// An uninstall cut short after it unregistered the product leaves this
// executable with neither list nor entry: run again, it removes itself. A
// registered product without its list still stops at the error.
TEST_F(LeftoversTest, WithoutListAndEntryOnlyTheExecutableGoes) {
  for (bool registered : {false, true}) {
    SimReset();
    SetQuietMode(0);
    SimSetPlatformId(VER_PLATFORM_WIN32_NT);
    SimSetElevation(SIM_ELEVATED);
    SimAddFile(kModule, "MZ");
    SimAddFile(In("user.txt"), "mine");
    if (registered) SetText(HKEY_LOCAL_MACHINE, kEntryPath, "DisplayName", "ZELK file manager");
    SimSetCommandLine("\"" + kModule + "\" /S");

    Ending run = RunProgram();

    EXPECT_EQ(run.exited, !registered) << registered;
    EXPECT_EQ(run.code, registered ? 1603u : 0u) << registered;
    EXPECT_EQ(SimLaunches().size(), registered ? 0u : 1u) << registered;
    EXPECT_EQ(SimReadFile(In("user.txt")), "mine") << registered;
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, kEntryPath), registered) << registered;
    // The user's file keeps the program directory: never scheduled.
    const std::vector<std::string> &pending = SimPendingDeletions();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), kProgramDir), 0) << registered;
    EXPECT_EQ(std::count(pending.begin(), pending.end(), kModule), registered ? 0 : 1);
  }
  SetQuietMode(0);
}

}  // namespace
