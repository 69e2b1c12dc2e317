/*
 * Drives the uninstaller against the simulated system: RunListPasses with crafted list texts,
 * TrimLineEnd on single lines, and RunUninstall on a prepared installation. Each case resets the
 * simulation, lays down files, junctions and registry values, and runs the code. It then checks
 * the recorded deletions, calls, message boxes and launches. ListTest reads deletions back in
 * recorded order. SequenceTest builds a full installation and clears the call log, so counts and
 * orders start with the run. Tests in which the run ends the process catch SimProcessExit to read
 * its code.
 */
#include <cstring>

#include "messages/messages.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "uninstall/uninstall.h"
#include "uninstall_world.h"

using namespace world;

namespace {

class ListTest : public SimTest {
 protected:
  // Gives the paths in the order the simulation recorded their deletion, files and directories
  // alike, so cases can compare the exact sequence.
  std::vector<std::string> Deleted() {
    std::vector<std::string> paths;
    for (const SimDeletion &deletion : SimDeletions()) paths.push_back(deletion.path);
    return paths;
  }
};

// A pass walks the whole list, and the run stops after the first pass that deletes nothing, so the
// count is the deleting passes plus one. In the nested case, pass 1 deletes only f.txt, passes 2
// to 4 delete C, B and A as each empties, and pass 5 deletes nothing: 5.
TEST_F(ListTest, PassesRepeatUntilOneDeletesNothing) {
  struct Case {
    const char *what;
    std::vector<std::string> files;  // below the program directory
    std::string list;
    int passes;
    std::vector<std::string> deleted;  // in order
  } cases[] = {
      {"a directory before its two files",
       {"Doc\\a.txt", "Doc\\b.txt"},
       "Doc\r\nDoc\\a.txt\r\nDoc\\b.txt\r\n",
       3,
       {"Doc\\a.txt", "Doc\\b.txt", "Doc"}},
      {"nested directories, outermost first",
       {"A\\B\\C\\f.txt"},
       "A\nA\\B\nA\\B\\C\nA\\B\\C\\f.txt\n",
       5,
       {"A\\B\\C\\f.txt", "A\\B\\C", "A\\B", "A"}},
      {"blank lines only", {"keep.txt"}, "\r\n\n   \n\t\r\n", 1, {}},
      {"a duplicate and a missing entry",
       {"a.txt"},
       "a.txt\nmissing.txt\na.txt\n",
       2,
       {"a.txt"}},
      {"read-only, hidden and system files",
       {},
       "ro.txt\nhidden.txt\nsystem.txt\n",
       2,
       {"ro.txt", "hidden.txt", "system.txt"}},
      {"a directory that keeps an unlisted file",
       {"Doc\\listed.txt", "Doc\\unlisted.txt"},
       "Doc\nDoc\\listed.txt\n",
       2,
       {"Doc\\listed.txt"}},
      // The running executable cannot go yet: the script deletes it later.
      {"this executable listed", {"uninstall.exe", "zelk.exe"},
       "uninstall.exe\r\nzelk.exe\r\n", 2, {"zelk.exe"}},
  };
  for (const Case &c : cases) {
    SimReset();
    for (const std::string &file : c.files) SimAddFile(In(file));
    // These three files exist in every case, so a case that does not list them shows they stay.
    // The case that lists them shows that read-only, hidden and system attributes do not stop a
    // deletion.
    SimAddFile(In("ro.txt"), "", FILE_ATTRIBUTE_READONLY);
    SimAddFile(In("hidden.txt"), "", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    SimAddFile(In("system.txt"), "", FILE_ATTRIBUTE_SYSTEM);

    EXPECT_EQ(RunListPasses(c.list), c.passes) << c.what;
    std::vector<std::string> expected;
    for (const std::string &entry : c.deleted) expected.push_back(In(entry));
    EXPECT_EQ(Deleted(), expected) << c.what;
  }
}

// Each list names the target among decoys that share its name up to the
// bytes in question; exactly the target must go.
TEST_F(ListTest, LineRules) {
  struct Case {
    const char *what;
    std::string list;
    std::string target;
  } cases[] = {
      {"CR LF", "a.txt\r\n", "a.txt"},
      {"trailing blanks and tabs", "a.txt \t  \t\r\n", "a.txt"},
      {"trailing control bytes and DEL", "a.txt\x0b\x0c\x7f\x1f\n", "a.txt"},
      {"blanks at the start are kept", "  a.txt\n", "  a.txt"},
      {"a NUL ends the entry", std::string("a.txt\0b.txt\n", 12), "a.txt"},
      {"0x1A is an ordinary byte", "\x1a\nb.txt\n", "b.txt"},
      {"last line without a line end", "\n\nb.txt", "b.txt"},
      {"blank lines around", "\n \n\t\n\r\nb.txt\r\n\r\n\n", "b.txt"},
      {"bytes above 0x7F stay", "caf\xe9 \xa0\n", "caf\xe9 \xa0"},
      {"a blank inside the name", "Read me.txt \r\n", "Read me.txt"},
  };
  // Decoys: the name with two leading blanks shows leading blanks are kept, the shorter caf name
  // shows that bytes above 0x7F are not trimmed, and Read shows that a blank inside a name does
  // not end it.
  const std::vector<std::string> files = {"a.txt",     "  a.txt",     "b.txt",
                                          "caf\xe9 \xa0", "caf\xe9",  "Read me.txt",
                                          "Read"};
  for (const Case &c : cases) {
    SimReset();
    for (const std::string &file : files) SimAddFile(In(file));
    RunListPasses(c.list);
    // Exactly one deletion is expected, so a decoy taken by mistake fails the case as surely as a
    // missed target.
    EXPECT_EQ(Deleted(), std::vector<std::string>{In(c.target)}) << c.what;
  }
}

// Only trailing control bytes, blanks and DEL are cut. A byte above 0x7F, such as 0x80 or 0xFF,
// ends the trimming, where a signed comparison would count it as below the blank. An empty line
// stays empty.
TEST_F(ListTest, TrimLineEndStopsAtTheFirstOtherByte) {
  struct Case {
    const char *line;
    const char *trimmed;
  } cases[] = {{"", ""},           {" \t\r\n", ""},         {"a \x01\x7f", "a"},
               {" a", " a"},       {"a\xff \n", "a\xff"},   {"a b ", "a b"},
               {"\x80\x20", "\x80"}};
  for (const Case &c : cases) {
    char line[32];
    strcpy(line, c.line);
    TrimLineEnd(line);
    EXPECT_STREQ(line, c.trimmed) << '"' << c.line << '"';
  }
}

// An entry that would lead out of the program directory is neither deleted
// nor has its attributes changed; the other entries go on.
TEST_F(ListTest, EntriesLeavingTheDirectoryAreRefused) {
  // Parent steps with either slash, dot names padded with a blank or a third dot, rooted,
  // drive-relative, absolute, UNC and device paths, and entries that end at the program directory
  // or above it.
  const char *entries[] = {
      "..\\Other\\victim.txt",        "Doc\\..\\..\\Other\\victim.txt",
      "Doc/../../Other/victim.txt",   ".. \\Other\\victim.txt",
      "...\\Other\\victim.txt",       "\\victim.txt",
      "/victim.txt",                  "C:victim.txt",
      "C:\\victim.txt",               "\\\\server\\share\\victim.txt",
      "//server/share/victim.txt",    "\\\\?\\C:\\victim.txt",
      "Doc\\..",                      "..",
  };
  for (const char *entry : entries) {
    SimReset();
    SimSetCurrentDirectory("C:\\");
    SimAddFile(In("Doc\\inside.txt"));
    // Both victims are read-only, so even an attribute change without a deletion shows.
    SimAddFile("C:\\Program Files\\Other\\victim.txt", "", FILE_ATTRIBUTE_READONLY);
    SimAddFile("C:\\victim.txt", "", FILE_ATTRIBUTE_READONLY);
    SimAddFile(In("ok.txt"));

    // The refused entry comes first, so the test also shows the pass goes on to ok.txt.
    RunListPasses(std::string(entry) + "\r\nok.txt\r\n");

    EXPECT_EQ(Deleted(), std::vector<std::string>{In("ok.txt")}) << entry;
    EXPECT_EQ(SimFileAttributes("C:\\Program Files\\Other\\victim.txt"),
              (DWORD)FILE_ATTRIBUTE_READONLY)
        << entry;
    EXPECT_EQ(SimFileAttributes("C:\\victim.txt"), (DWORD)FILE_ATTRIBUTE_READONLY) << entry;
    // ok.txt only, in the first pass; the second skips it, deleted.
    EXPECT_EQ(CountCalls("SetFileAttributesA"), 1) << entry;
  }
}

TEST_F(ListTest, NoDeletionFollowsALinkOutOfTheDirectory) {
  SimAddFile("C:\\Elsewhere\\victim.txt", "", FILE_ATTRIBUTE_READONLY);
  SimAddFile("C:\\Elsewhere\\Deep\\victim.txt");
  // One junction is at the top level and one is under Doc. link\Deep is a directory behind the
  // link, and it must not be removed either.
  SimMakeJunction(In("link"), "C:\\Elsewhere");
  SimMakeJunction(In("Doc\\link"), "C:\\Elsewhere");
  SimAddFile(In("ok.txt"));

  RunListPasses("link\\victim.txt\nlink\\Deep\\victim.txt\nlink\\Deep\nDoc\\link\\victim.txt\n"
            "ok.txt\n");

  EXPECT_EQ(Deleted(), std::vector<std::string>{In("ok.txt")});
  EXPECT_EQ(SimFileAttributes("C:\\Elsewhere\\victim.txt"), (DWORD)FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(SimPathExists("C:\\Elsewhere\\Deep\\victim.txt"));
}

// The levels of one entry are not read again for the next entry that has
// them, so the check must tell a shared level from a different one.
TEST_F(ListTest, LevelsSharedWithThePreviousEntryStillStopAtALink) {
  struct Case {
    const char *what;
    std::string list;
  } cases[] = {
      {"a sibling whose name begins with the checked one's", "a\\b\\f.txt\na\\bc\\victim.txt\n"},
      {"the same sibling after forward slashes", "a/b/f.txt\na/bc/victim.txt\n"},
      {"a link one level below the checked ones", "a\\b\\f.txt\na\\b\\link\\victim.txt\n"},
      {"a link after an entry at the top", "f.txt\nbc\\victim.txt\n"},
      {"a link whose name begins the checked one's", "c\\bc\\f.txt\nc\\b\\victim.txt\n"},
  };
  for (const Case &c : cases) {
    SimReset();
    SimAddFile("C:\\Elsewhere\\victim.txt");
    SimAddFile(In("a\\b\\f.txt"));
    SimAddFile(In("f.txt"));
    // Each junction sits next to a real level whose name shares a prefix with it. In every case
    // the first entry is deletable and the second leads through a junction, so exactly one
    // deletion is expected.
    SimMakeJunction(In("a\\bc"), "C:\\Elsewhere");
    SimMakeJunction(In("a\\b\\link"), "C:\\Elsewhere");
    SimMakeJunction(In("bc"), "C:\\Elsewhere");
    SimAddFile(In("c\\bc\\f.txt"));
    SimMakeJunction(In("c\\b"), "C:\\Elsewhere");
    RunListPasses(c.list);
    EXPECT_TRUE(SimPathExists("C:\\Elsewhere\\victim.txt")) << c.what;
    EXPECT_EQ(Deleted().size(), 1u) << c.what;
  }
}

TEST_F(ListTest, TheEntriesOfOneDirectoryReadItsLevelsOncePerPass) {
  SimAddFile(In("a\\b\\f1.txt"));
  SimAddFile(In("a\\b\\f2.txt"));
  SimAddFile(In("a\\b\\f3.txt"));
  SimAddFile(In("a\\b\\held.txt"));
  // held.txt stays in use, so pass 1 leaves it behind; pass 2 runs and deletes nothing, and the
  // run returns 2.
  SimSetInUse(In("a\\b\\held.txt"), true);

  EXPECT_EQ(RunListPasses("a\\b\\f1.txt\na\\b\\f2.txt\na\\b\\f3.txt\na\\b\\held.txt\n"), 2);
  // Pass 1: "a" and "a\b" once, then each entry's own; pass 2: the same
  // for the one entry left.
  EXPECT_EQ(CountCalls("GetFileAttributesA"), (2 + 4) + (2 + 1));
  EXPECT_TRUE(SimPathExists(In("a\\b\\held.txt")));
}

// A level taken as checked is one this pass read since the last entry; a
// link made by someone else in the meantime is found when it could matter.
TEST_F(ListTest, ALinkMadeWhileThePassesRunIsFound) {
  struct Case {
    const char *what;
    std::string list;
    std::string trigger;  // the call before which the link is made
    std::string link;     // replaced by a junction to C:\Elsewhere
  } cases[] = {
      {"at a level that did not exist for the previous entry",
       "gone\\f.txt\ngone\\victim.txt\n", "DeleteFileA", "gone"},
      {"at a level read in the previous pass", "ok.txt\na\\victim.txt\n", "RewindStream", "a"},
  };
  // In the first case gone never exists, so the link appears at the first deletion attempt. In the
  // second, ok.txt goes in pass 1, so a pass 2 follows with a\victim.txt still held, and the link
  // replaces a when the list is rewound.
  for (const Case &c : cases) {
    SimReset();
    SimAddFile("C:\\Elsewhere\\victim.txt");
    SimAddFile(In("ok.txt"));
    SimAddFile(In("a\\victim.txt"));
    SimSetInUse(In("a\\victim.txt"), true);
    bool made = false;
    // The hook runs before every simulated call but acts only once, at the first call to the
    // trigger.
    SimBeforeEachCall([&](const std::string &function) {
      if (made || function != c.trigger) return;
      // A real directory must go first so the junction can take its name.
      if (SimPathExists(In(c.link))) SimRemoveTree(In(c.link));
      SimMakeJunction(In(c.link), "C:\\Elsewhere");
      made = true;
    });
    RunListPasses(c.list);
    EXPECT_TRUE(made) << c.what;
    EXPECT_TRUE(SimPathExists("C:\\Elsewhere\\victim.txt")) << c.what;
  }
}

// A line longer than the buffer is skipped whole: none of its pieces is
// taken as an entry, though a piece names an existing file.
TEST_F(ListTest, ALineTooLongForTheBufferIsSkippedWhole) {
  // One byte short of the buffer size. In most cases a deletable tail, victim.txt, follows it, and
  // a reader that split the long line would see that tail as an entry of its own.
  const std::string filler(LIST_LINE_SIZE - 1, 'x');
  struct Case {
    const char *what;
    std::string list;
  } cases[] = {
      {"in the middle", "first.txt\n" + filler + "victim.txt\r\nlast.txt\n"},
      {"of exactly one buffer and its line feed", "first.txt\n" + filler + "\nlast.txt\n"},
      {"over three buffers", "first.txt\n" + filler + filler + "victim.txt\nlast.txt"},
      {"at the end without a line end", "first.txt\nlast.txt\n" + filler + "victim.txt"},
      {"of blanks after an entry", "first.txt\nvictim.txt" + std::string(600, ' ') +
                                       "\nlast.txt\n"},
  };
  for (const Case &c : cases) {
    SimReset();
    SimAddFile(In("first.txt"));
    SimAddFile(In("last.txt"));
    SimAddFile(In("victim.txt"));
    RunListPasses(c.list);
    // first.txt and last.txt on either side of the long line show that its neighbours are still
    // read.
    EXPECT_EQ(Deleted(), (std::vector<std::string>{In("first.txt"), In("last.txt")})) << c.what;
  }
}

// The directory prefix and the entry must fit 259 characters together; a
// longer entry is skipped, never cut to a shorter name.
TEST_F(ListTest, AnEntryWhoseFullPathDoesNotFitIsSkipped) {
  // This is the room left for the entry in MAX_PATH's 260 characters, once the prefix and the
  // terminating NUL are counted. fits gives a full path of exactly 259 characters; the entry cut
  // plus one c gives 260.
  const size_t room = MAX_PATH - 1 - kPrefix.size();
  const std::string fits(room, 'f');
  const std::string cut(room, 'c');
  SimAddFile(In(fits));
  SimAddFile(In(cut));

  // A file named cut exists, so an entry shortened to fit would delete it; it must survive.
  RunListPasses(cut + "c\n" + fits + "\n");

  EXPECT_EQ(Deleted(), std::vector<std::string>{In(fits)});
  EXPECT_TRUE(SimPathExists(In(cut)));
}

class SequenceTest : public SimTest {
 protected:
  // Lays down the module, a program file, a read-only file under Doc, and the list naming them
  // with no final line end. It also adds a start-menu shortcut in group ZELK and the registry
  // keys, then clears the call log.
  void Install() {
    SetMessageInstance(SimInstance());
    SimAddFile(kModule, "MZ");
    SimAddFile(In("zelk.exe"));
    SimAddFile(In("Doc\\manual.txt"), "", FILE_ATTRIBUTE_READONLY);
    SimAddFile(kList, "Doc\r\nDoc\\manual.txt\r\nzelk.exe");
    SimAddFile(kPrograms + "\\ZELK\\ZELK.lnk");
    SetGroup("ZELK");
    SetText(HKEY_CURRENT_USER, "Software\\Zelk\\Highlight\\Group0", "Mask", "*.exe");
    // A second group value under HKEY_LOCAL_MACHINE; the expected DeleteGroup(ZELK) shows the
    // group is not taken from it.
    SetText(HKEY_LOCAL_MACHINE, "Software\\Zelk", "Group", "Machine");
    SetText(HKEY_LOCAL_MACHINE, kEntryPath, "DisplayName", "ZELK manager");
    // Another product's key, which must survive the run.
    SetText(HKEY_CURRENT_USER, "Software\\Other", "Kept", "yes");
    SimClearCalls();
  }
  void ExpectNothingRemoved(const char *what) {
    EXPECT_TRUE(SimPathExists(kModule)) << what;
    EXPECT_TRUE(SimPathExists(In("zelk.exe"))) << what;
    EXPECT_TRUE(SimPathExists(In("Doc\\manual.txt"))) << what;
    EXPECT_TRUE(SimPathExists(kPrograms + "\\ZELK\\ZELK.lnk")) << what;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Zelk\\Highlight\\Group0")) << what;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Zelk")) << what;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEntryPath)) << what;
    EXPECT_TRUE(SimLaunches().empty()) << what;
    EXPECT_TRUE(SimDdeCalls().empty()) << what;
  }
};

// What the Program Manager saw of the machine when the command came.
struct AtCommand {
  // Filled by LookAround when the simulated Program Manager receives its command. The callback
  // gets only the command text, so the snapshot is kept in this file-level variable.
  bool listFile, userKey, machineKey, entry;
} atCommand;
void LookAround(const std::string &) {
  atCommand = {SimPathExists(kList), KeyExists(HKEY_CURRENT_USER, "Software\\Zelk"),
               KeyExists(HKEY_LOCAL_MACHINE, "Software\\Zelk"),
               KeyExists(HKEY_LOCAL_MACHINE, kEntryPath)};
}

TEST_F(SequenceTest, RemovesEverythingInItsOrderAndHandsOver) {
  Install();
  SimOnProgramManagerCommand(LookAround);
  // Answers the confirmation box with Yes.
  SimQueueAnswer(IDYES);

  unsigned exitCode = 99;
  try {
    RunUninstall();
    ADD_FAILURE() << "RunUninstall returned";
  } catch (const SimProcessExit &exit) {
    exitCode = exit.code;
  }
  EXPECT_EQ(exitCode, 0u);

  ASSERT_EQ(SimMessageBoxes().size(), 1u);
  EXPECT_EQ(SimMessageBoxes()[0].text, TEXT_CONFIRM_UNINSTALL);
  EXPECT_EQ(SimMessageBoxes()[0].caption, TEXT_TITLE);
  EXPECT_EQ(SimMessageBoxes()[0].flags, (UINT)(MB_SETFOREGROUND | MB_ICONQUESTION | MB_YESNO));
  EXPECT_EQ(SimMessageBoxes()[0].owner, nullptr);

  // The steps, each once and in this order.
  const std::vector<std::string> milestones = {
      "GetModuleFileNameA", "SetCurrentDirectoryA",       "MessageBoxA",
      "OpenStream",         "RewindStream",               "CloseStream",
      "SHGetSpecialFolderLocation", "DdeInitializeA",     "RegDeleteKeyA",
      "DeleteFileA",        "GetTempPathA",               "OpenStream",
      "CloseStream",        "GetVersionExA",              "GetEnvironmentVariableA",
      "SetCurrentDirectoryA", "CreateProcessA",           "ExitProcess"};
  // Milestones are matched as a subsequence of the call log, so other calls may fall between them.
  // OpenStream and CloseStream each appear twice: first for the list file, then for the script.
  size_t at = 0;
  for (const std::string &call : SimCalls())
    if (at < milestones.size() && call == milestones[at]) at++;
  EXPECT_EQ(at, milestones.size()) << "missing from the order: " << milestones[at];

  // The group was read under HKEY_CURRENT_USER before either product key
  // was erased; the list goes last, after the entry, so that a run cut
  // short can always be finished.
  const SimDdeCall *execute = FindDde("DdeClientTransaction");
  ASSERT_NE(execute, nullptr);
  EXPECT_STREQ(execute->data.c_str(), "[DeleteGroup(ZELK)]");
  EXPECT_TRUE(atCommand.listFile);
  EXPECT_TRUE(atCommand.userKey);
  EXPECT_TRUE(atCommand.machineKey);
  EXPECT_TRUE(atCommand.entry);

  EXPECT_FALSE(SimPathExists(In("zelk.exe")));
  EXPECT_FALSE(SimPathExists(In("Doc")));
  EXPECT_FALSE(SimPathExists(kList));
  // The executable stays, as does the script checked below; the launched script is what deletes
  // both later.
  EXPECT_TRUE(SimPathExists(kModule));
  EXPECT_FALSE(SimPathExists(kPrograms + "\\ZELK"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Zelk"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Zelk"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEntryPath));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Other"));
  EXPECT_EQ(SettingsRoot, HKEY_CURRENT_USER);

  ASSERT_EQ(SimLaunches().size(), 1u);
  EXPECT_EQ(SimLaunches()[0].workingDirectory, "C:\\Program Files");
  EXPECT_EQ(SimLaunches()[0].commandLine,
            "C:\\WINDOWS\\system32\\cmd.exe /D /V:OFF /c \"\"C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat\"\"");
  EXPECT_TRUE(SimPathExists("C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat"));
}

// Module paths without a backslash, or that cannot be read, end the run before any box. No and
// Cancel end it at the confirmation, and a missing list ends it at an error box after Yes.
TEST_F(SequenceTest, EachEarlyEndLeavesEverythingInPlace) {
  struct Case {
    const char *what;
    std::string modulePath;
    int answer;  // 0: no box expected
    bool listFile;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
  } cases[] = {
      {"no backslash in the module path", "uninstall.exe", 0, true, {}},
      {"the module path cannot be read", "", 0, true, {}},
      {"the user says No", kModule, IDNO, true, {{TEXT_CONFIRM_UNINSTALL, TEXT_TITLE}}},
      {"the box is closed otherwise", kModule, IDCANCEL, true,
       {{TEXT_CONFIRM_UNINSTALL, TEXT_TITLE}}},
      {"no list file", kModule, IDYES, false,
       {{TEXT_CONFIRM_UNINSTALL, TEXT_TITLE}, {"Cannot open list file Uninstall.lst", TEXT_TITLE}}},
  };
  for (const Case &c : cases) {
    SimReset();
    Install();
    // The list is removed before the run, so opening it fails after Yes.
    if (!c.listFile) DeleteFileA(kList.c_str());
    SimSetModulePath(c.modulePath);
    if (c.answer) SimQueueAnswer(c.answer);
    // A second answer, for the error box that follows the missing list.
    if (!c.listFile) SimQueueAnswer(IDOK);

    RunUninstall();

    ExpectNothingRemoved(c.what);
    ASSERT_EQ(SimMessageBoxes().size(), c.boxes.size()) << c.what;
    for (size_t i = 0; i < c.boxes.size(); i++) {
      EXPECT_EQ(SimMessageBoxes()[i].text, c.boxes[i].first) << c.what;
      EXPECT_EQ(SimMessageBoxes()[i].caption, c.boxes[i].second) << c.what;
    }
    if (!c.listFile) {
      EXPECT_EQ(SimMessageBoxes()[1].flags, (UINT)(MB_SETFOREGROUND | MB_ICONERROR)) << c.what;
    }
    // The list remains where the case had one; without a list, the module is checked instead.
    EXPECT_TRUE(SimPathExists(c.listFile ? kList : kModule)) << c.what;
    // Every early end returns normally, without ending the process.
    EXPECT_FALSE(Called("ExitProcess")) << c.what;
  }
}

// Whenever nothing will remove the executable, the user is told so with
// the warning box, after everything else has gone, and no script is left.
TEST_F(SequenceTest, WithoutAStartedScriptTheUserIsWarned) {
  const std::string script = "C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat";
  struct Case {
    const char *what;
    void (*arrange)(const std::string &script);
    // Only the failed launch has a written script, so only that case ends the process; every other
    // case returns after the warning.
    bool exits;  // a script was written: the process ends as after a launch
  } cases[] = {
      {"the script cannot be created",
       [](const std::string &s) { SimRefuseCreation(s); }, false},
      {"a directory stands at the script's name",
       [](const std::string &s) { SimAddDirectory(s); }, false},
      // Every close fails: the list file's changes nothing, the script's
      // means a script that may be cut short.
      {"the close fails", [](const std::string &) { SimFailCall("CloseStream", true); }, false},
      {"the command processor cannot be started",
       [](const std::string &) { SimFailCall("CreateProcessA", true); }, true},
      // A temporary directory the OEM page cannot name, with no short form.
      {"a volume without 8.3 names",
       [](const std::string &) {
         // A volume without short names and a temporary directory holding 0x80, which the OEM page
         // lacks, so the script path has no form that can be written.
         SimSetShortNames("C:", false);
         SimAddDirectory("C:\\T\x80mp");
         SimSetTempPath("C:\\T\x80mp");
       },
       false},
  };
  for (const Case &c : cases) {
    SimReset();
    Install();
    c.arrange(script);
    // Two answers are queued: Yes for the confirmation and OK for the warning, which is the second
    // box.
    SimQueueAnswer(IDYES);
    SimQueueAnswer(IDOK);

    bool exited = false;
    try {
      RunUninstall();
    } catch (const SimProcessExit &exit) {
      exited = true;
      EXPECT_EQ(exit.code, 0u) << c.what;
    }

    EXPECT_EQ(exited, c.exits) << c.what;
    EXPECT_FALSE(SimPathExists(In("zelk.exe"))) << c.what;
    EXPECT_FALSE(SimPathExists(kList)) << c.what;
    EXPECT_FALSE(SimPathExists(kPrograms + "\\ZELK")) << c.what;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Zelk")) << c.what;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Zelk")) << c.what;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEntryPath)) << c.what;
    EXPECT_TRUE(SimPathExists(kModule)) << c.what;
    EXPECT_TRUE(SimLaunches().empty()) << c.what;
    // No script file anywhere; a directory of that name is not ours to delete.
    for (const std::string &entry : SimListTree("C:\\"))
      EXPECT_EQ(entry.find("Uninstall.Zelk.Bat", entry.size() - 18), std::string::npos)
          << c.what << ": " << entry;
    ASSERT_EQ(SimMessageBoxes().size(), 2u) << c.what;
    ExpectWarningBox(SimMessageBoxes()[1], kModule, c.what);
  }
}

}  // namespace
