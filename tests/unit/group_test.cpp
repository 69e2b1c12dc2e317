#include <cstring>

#include "settings/settings.h"
#include "uninstall/kept.h"
#include "uninstall/uninstall.h"
#include "uninstall_world.h"

using namespace world;

namespace {

const std::string kCommonPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

class GroupTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ForgetKeptFolders();
  }
  std::string Folder(const std::string &group) { return kPrograms + "\\" + group; }
  std::string CommonFolder(const std::string &group) { return kCommonPrograms + "\\" + group; }
};

// The group every user sees, recorded where the installer records it.
void SetCommonGroup(const std::string &group) {
  SetText(HKEY_LOCAL_MACHINE, kEntryPath, "CommonGroup", group);
}

// Stand-in for the Program Manager that, as Wine's shell does, reads the
// name up to the first "," or ")" and deletes that group's folder with
// everything in it (the common one when the second parameter is 1).
std::vector<std::string> executedCommands;
void RecordCommand(const std::string &command) { executedCommands.push_back(command); }
void DeleteLikeTheShell(const std::string &command) {
  executedCommands.push_back(command);
  const std::string head = "[DeleteGroup(";
  if (command.compare(0, head.size(), head) != 0) return;
  size_t end = command.find_first_of(",)", head.size());
  std::string name = command.substr(head.size(), end - head.size());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  bool common = command.compare(end, 3, ",1)") == 0;
  const std::string folder = (common ? kCommonPrograms : kPrograms) + "\\" + name;
  if (SimPathExists(folder)) SimRemoveTree(folder);
}

TEST_F(GroupTest, TheCommandGoesToTheProgramManagerAsItExpects) {
  const std::string group = "ZELK file manager";
  SimAddFile(Folder(group) + "\\ZELK.lnk");
  SetGroup(group);
  executedCommands.clear();
  SimOnProgramManagerCommand(RecordCommand);
  SimClearCalls();

  RemoveProgramGroup();

  EXPECT_FALSE(SimPathExists(Folder(group)));
  const std::vector<std::string> expected = {
      "DdeInitializeA",      "DdeCreateStringHandleA", "DdeCreateStringHandleA",
      "DdeConnect",          "DdeFreeStringHandle",    "DdeFreeStringHandle",
      "DdeClientTransaction", "DdeFreeDataHandle",     "DdeDisconnect",
      "DdeUninitialize"};
  ASSERT_EQ(DdeFunctions(), expected);
  const std::vector<SimDdeCall> &dde = SimDdeCalls();
  EXPECT_EQ(dde[0].callback, &IgnoreDdeCallback);
  EXPECT_EQ(dde[0].command, (DWORD)APPCMD_CLIENTONLY);
  EXPECT_EQ(dde[0].reserved, 0u);
  for (int i : {1, 2}) {
    EXPECT_EQ(dde[i].text, "PROGMAN");
    EXPECT_EQ(dde[i].codePage, CP_WINANSI);
  }
  EXPECT_EQ(dde[3].text, "PROGMAN");
  EXPECT_EQ(dde[3].topic, "PROGMAN");
  EXPECT_FALSE(dde[3].hasContext);
  ASSERT_TRUE(dde[3].succeeded);

  const SimDdeCall &execute = dde[6];
  const std::string command = "[DeleteGroup(" + group + ")]";
  EXPECT_EQ(execute.data, command + std::string(1, '\0'));
  EXPECT_EQ(execute.length, command.size() + 1);
  EXPECT_EQ(execute.conversation, dde[3].conversation);
  EXPECT_FALSE(execute.hasItem);
  EXPECT_EQ(execute.format, 0u);
  EXPECT_EQ(execute.type, (UINT)XTYP_EXECUTE);
  EXPECT_EQ(execute.timeout, 5000u);
  EXPECT_FALSE(execute.hasResult);
  EXPECT_EQ(executedCommands, std::vector<std::string>{command});
  EXPECT_EQ(dde[8].conversation, dde[3].conversation);
  EXPECT_TRUE(dde[8].succeeded);
  EXPECT_TRUE(dde[9].succeeded);
  for (const SimDdeCall &call : dde) {
    if (call.function != "DdeFreeDataHandle") {
      EXPECT_EQ(call.instance, dde[0].instance) << call.function;
    }
  }
  EXPECT_STREQ(KeptFolders(), "");
}

// Plain shortcuts go, hidden ones too; a read-only one, a subfolder and
// the folder stay, the folder is recorded for the closing box, and the
// Program Manager, which would delete it whole, is not asked.
TEST_F(GroupTest, AFolderThatStaysIsNamedAndGetsNoCommand) {
  const std::string folder = Folder("ZELK");
  SimAddFile(folder + "\\ZELK.lnk");
  SimAddFile(folder + "\\Read me.lnk", "", FILE_ATTRIBUTE_HIDDEN);
  SimAddFile(folder + "\\Locked.lnk", "", FILE_ATTRIBUTE_READONLY);
  SimAddFile(folder + "\\Tools\\Editor.lnk");
  SetGroup("ZELK");
  executedCommands.clear();
  SimOnProgramManagerCommand(DeleteLikeTheShell);
  SimClearCalls();

  RemoveProgramGroup();

  EXPECT_FALSE(SimPathExists(folder + "\\ZELK.lnk"));
  EXPECT_FALSE(SimPathExists(folder + "\\Read me.lnk"));
  EXPECT_EQ(SimFileAttributes(folder + "\\Locked.lnk"), (DWORD)FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(SimPathExists(folder + "\\Tools\\Editor.lnk"));
  EXPECT_EQ(CountCalls("RemoveDirectoryA"), 1);
  EXPECT_FALSE(Called("SetFileAttributesA"));
  EXPECT_TRUE(SimDdeCalls().empty());
  EXPECT_TRUE(executedCommands.empty());
  EXPECT_TRUE(IsKeptFolder(folder.c_str()));
}

// The user's own note and folder in the group folder, byte for byte.
TEST_F(GroupTest, TheUsersFilesInTheGroupFolderStay) {
  for (bool common : {false, true}) {
    SimReset();
    ForgetKeptFolders();
    const std::string folder = common ? CommonFolder("ZELK") : Folder("ZELK");
    SimAddFile(folder + "\\ZELK.lnk");
    SimAddFile(folder + "\\my notes.txt", "my own words\r\n");
    SimAddFile(folder + "\\My Tools\\tool.txt", "tool");
    if (common)
      SetCommonGroup("ZELK");
    else
      SetGroup("ZELK");
    executedCommands.clear();
    SimOnProgramManagerCommand(DeleteLikeTheShell);

    RemoveProgramGroup();

    EXPECT_FALSE(SimPathExists(folder + "\\ZELK.lnk")) << common;
    EXPECT_EQ(SimReadFile(folder + "\\my notes.txt"), "my own words\r\n") << common;
    EXPECT_EQ(SimReadFile(folder + "\\My Tools\\tool.txt"), "tool") << common;
    EXPECT_TRUE(executedCommands.empty()) << common;
    EXPECT_EQ(std::string(KeptFolders()), folder + "\n") << common;
  }
}

// A name the command's syntax does not carry as it is gets no command: the
// service would read another group out of it and delete that one's folder.
TEST_F(GroupTest, ANameTheCommandCannotCarryGetsNone) {
  struct Case {
    const char *group;
    bool sent;
  } cases[] = {
      {"Games, ZELK", false}, {"ZELK (2)", false},  {"ZELK)", false},    {"[ZELK]", false},
      {"ZELK \"2\"", false},  {"ZELK ", false},     {"Games,1", false},  {"ZELK 2", true},
      {"ZELK.Files", true},   {"ZELK & Co", true},
  };
  for (const Case &c : cases) {
    SimReset();
    SetGroup(c.group);
    SimAddFile(Folder(c.group) + "\\ZELK.lnk");
    SimAddFile(Folder("Games") + "\\save.txt", "level 9");
    SimAddFile(CommonFolder("Games") + "\\save.txt", "level 9");
    executedCommands.clear();
    SimOnProgramManagerCommand(DeleteLikeTheShell);

    RemoveProgramGroup();

    EXPECT_FALSE(SimPathExists(Folder(c.group) + "\\ZELK.lnk")) << c.group;
    EXPECT_EQ(executedCommands.size(), c.sent ? 1u : 0u) << c.group;
    if (c.sent) {
      EXPECT_EQ(executedCommands[0], "[DeleteGroup(" + std::string(c.group) + ")]");
    }
    EXPECT_EQ(SimReadFile(Folder("Games") + "\\save.txt"), "level 9") << c.group;
    EXPECT_EQ(SimReadFile(CommonFolder("Games") + "\\save.txt"), "level 9") << c.group;
  }
}

// The group every user sees, recorded in the uninstall entry, goes for
// whoever uninstalls: the account's own "Group" may be missing.
TEST_F(GroupTest, TheCommonGroupGoesForAnyAccount) {
  SetCommonGroup("ZELK");
  SimAddFile(CommonFolder("ZELK") + "\\ZELK.lnk");
  SimAddFile(CommonFolder("ZELK") + "\\Read me.lnk");
  SimAddFile(CommonFolder("Other") + "\\Other.lnk");
  SimAddFile(Folder("Mine") + "\\Mine.lnk");
  executedCommands.clear();
  SimOnProgramManagerCommand(DeleteLikeTheShell);

  RemoveProgramGroup();

  EXPECT_FALSE(SimPathExists(CommonFolder("ZELK")));
  EXPECT_TRUE(SimPathExists(CommonFolder("Other") + "\\Other.lnk"));
  EXPECT_TRUE(SimPathExists(Folder("Mine") + "\\Mine.lnk"));
  EXPECT_EQ(executedCommands, std::vector<std::string>{"[DeleteGroup(ZELK,1)]"});
  EXPECT_STREQ(KeptFolders(), "");
}

// Both recorded: each goes from its own Programs folder, and each command
// is sent once both folders of its name are gone.
TEST_F(GroupTest, TheAccountsGroupAndTheCommonGroupBothGo) {
  SetGroup("ZELK Old");
  SetCommonGroup("ZELK");
  SimAddFile(Folder("ZELK Old") + "\\ZELK.lnk");
  SimAddFile(CommonFolder("ZELK") + "\\ZELK.lnk");
  executedCommands.clear();
  SimOnProgramManagerCommand(DeleteLikeTheShell);

  RemoveProgramGroup();

  EXPECT_FALSE(SimPathExists(Folder("ZELK Old")));
  EXPECT_FALSE(SimPathExists(CommonFolder("ZELK")));
  EXPECT_EQ(executedCommands,
            (std::vector<std::string>{"[DeleteGroup(ZELK Old)]", "[DeleteGroup(ZELK,1)]"}));
}

// A folder of the group's name in the other Programs folder is not ZELK's
// group there, and a service that took the one for the other would delete
// it whole: no command while it is there.
TEST_F(GroupTest, AFolderOfTheSameNameInTheOtherProgramsFolderWithholdsTheCommand) {
  for (bool common : {false, true}) {
    SimReset();
    const std::string ours = common ? CommonFolder("ZELK") : Folder("ZELK");
    const std::string theirs = common ? Folder("ZELK") : CommonFolder("ZELK");
    if (common)
      SetCommonGroup("ZELK");
    else
      SetGroup("ZELK");
    SimAddFile(ours + "\\ZELK.lnk");
    SimAddFile(theirs + "\\notes.txt", "theirs");
    executedCommands.clear();
    SimOnProgramManagerCommand(DeleteLikeTheShell);

    RemoveProgramGroup();

    EXPECT_FALSE(SimPathExists(ours)) << common;
    EXPECT_EQ(SimReadFile(theirs + "\\notes.txt"), "theirs") << common;
    EXPECT_TRUE(executedCommands.empty()) << common;
  }
}

// Where there is no common Programs folder (the Windows 95 family), the
// common group gets no folder steps and no command; a recorded value that
// is not a plain text or that fills the buffer is no name.
TEST_F(GroupTest, ACommonGroupWithoutAPlaceOrANameIsLeftAlone) {
  struct Case {
    const char *what;
    std::string commonPrograms;
    DWORD type;
    std::string data;
  } cases[] = {
      {"no common Programs folder", "", REG_SZ, std::string("ZELK") + '\0'},
      {"a number", kCommonPrograms, REG_DWORD, std::string("ZELK")},
      {"a name that fills the buffer", kCommonPrograms, REG_SZ, std::string(MAX_PATH, 'Z')},
      {"empty", kCommonPrograms, REG_SZ, std::string(1, '\0')},
      {"climbing out", kCommonPrograms, REG_SZ, std::string("..\\ZELK") + '\0'},
  };
  for (const Case &c : cases) {
    SimReset();
    SimSetCommonProgramsFolder(c.commonPrograms);
    SimRegistryPutValue(HKEY_LOCAL_MACHINE, kEntryPath, "CommonGroup", c.type,
                        std::vector<BYTE>(c.data.begin(), c.data.end()));
    SimAddFile(CommonFolder("ZELK") + "\\ZELK.lnk");
    SimClearCalls();

    RemoveProgramGroup();

    EXPECT_FALSE(Called("FindFirstFileA")) << c.what;
    EXPECT_TRUE(SimPathExists(CommonFolder("ZELK") + "\\ZELK.lnk")) << c.what;
    EXPECT_TRUE(SimDdeCalls().empty()) << c.what;
  }
}

TEST_F(GroupTest, AFolderOfPlainFilesGoesAway) {
  SetGroup("ZELK");
  SimAddFile(Folder("ZELK") + "\\ZELK.lnk");
  SimAddFile(Folder("ZELK") + "\\Uninstall.lnk");
  SimAddFile(Folder("Other") + "\\Other.lnk");

  RemoveProgramGroup();

  EXPECT_FALSE(SimPathExists(Folder("ZELK")));
  EXPECT_TRUE(SimPathExists(Folder("Other") + "\\Other.lnk"));
}

TEST_F(GroupTest, NoGroupNameDoesNothing) {
  for (bool stored : {false, true}) {
    SimReset();
    if (stored) SetGroup("");
    SimAddFile(kPrograms + "\\keep.lnk");
    SimClearCalls();
    RemoveProgramGroup();
    EXPECT_FALSE(Called("SHGetSpecialFolderLocation")) << stored;
    EXPECT_FALSE(Called("FindFirstFileA")) << stored;
    EXPECT_TRUE(SimDdeCalls().empty()) << stored;
    EXPECT_TRUE(SimPathExists(kPrograms + "\\keep.lnk"));
  }
}

TEST_F(GroupTest, TheGroupIsReadUnderTheRootInForce) {
  SetText(HKEY_LOCAL_MACHINE, "Software\\Zelk", "Group", "Machine group");
  SetGroup("User group");
  SelectSettingsRoot(HKEY_LOCAL_MACHINE);
  RemoveProgramGroup();
  SelectSettingsRoot(HKEY_CURRENT_USER);
  const SimDdeCall *execute = FindDde("DdeClientTransaction");
  ASSERT_NE(execute, nullptr);
  EXPECT_STREQ(execute->data.c_str(), "[DeleteGroup(Machine group)]");
}

// Whatever fails on the way, the other half still runs and nothing stays
// open: the item list and the DDE instance are released. Without the
// Programs folder nothing tells what the command would reach: none is sent.
TEST_F(GroupTest, EachHalfRunsWhenTheOtherCannot) {
  struct Case {
    const char *what;
    const char *failing;     // a call made to fail, or none
    bool programManager;
    bool folderSteps;        // the group folder was searched
    bool commandTried;       // the DDE conversation was begun
    bool commandSent;        // the execute transaction reached a server
  } cases[] = {
      {"no Program Manager", nullptr, false, true, true, false},
      {"no Programs folder", "SHGetSpecialFolderLocation", true, false, false, false},
      {"no path for the list", "SHGetPathFromIDListA", true, false, false, false},
      {"no DDE instance", "DdeInitializeA", true, true, true, false},
      {"no connection", "DdeConnect", true, true, true, false},
  };
  for (const Case &c : cases) {
    SimReset();
    SetGroup("ZELK");
    SimAddFile(Folder("ZELK") + "\\ZELK.lnk");
    SimSetProgramManager(c.programManager);
    executedCommands.clear();
    SimOnProgramManagerCommand(RecordCommand);
    if (c.failing) SimFailCall(c.failing, true);
    SimClearCalls();

    RemoveProgramGroup();

    EXPECT_EQ(Called("FindFirstFileA"), c.folderSteps) << c.what;
    EXPECT_EQ(SimPathExists(Folder("ZELK")), !c.folderSteps) << c.what;
    EXPECT_EQ(executedCommands.size(), c.commandSent ? 1u : 0u) << c.what;
    EXPECT_EQ(Called("DdeInitializeA"), c.commandTried) << c.what;
    if (c.commandTried && strcmp(c.failing ? c.failing : "", "DdeInitializeA") != 0) {
      // Without a conversation the transaction and the disconnect are
      // still made, and fail quietly.
      EXPECT_TRUE(Called("DdeClientTransaction")) << c.what;
      EXPECT_TRUE(Called("DdeDisconnect")) << c.what;
      EXPECT_TRUE(Called("DdeUninitialize")) << c.what;
    } else {
      EXPECT_FALSE(Called("DdeCreateStringHandleA")) << c.what;
    }
    EXPECT_EQ(SimOpenHandleCount(), 0) << c.what << ": " << SimOpenHandleReport();
    for (const std::string &problem : SimProblems()) ADD_FAILURE() << c.what << ": " << problem;
  }
}

// A name that would lead out of the Programs folder gets no folder steps,
// and the Program Manager, which would follow it as far, is not asked.
TEST_F(GroupTest, ANameLeavingTheProgramsFolderGetsNoFolderSteps) {
  const char *names[] = {"..",        "..\\Startup",  "ZELK\\..\\..\\Startup",
                         ".. ",       "...",          "\\Startup",
                         "/Startup",  "C:\\Startup",  "C:Startup",
                         "\\\\server\\share", "ZELK/../../Startup"};
  for (const char *name : names) {
    SimReset();
    SetGroup(name);
    SimAddFile(kPrograms + "\\Startup\\keep.lnk");
    SimAddFile(kPrograms + "\\top.lnk");
    SimAddFile("C:\\Startup\\keep.lnk");
    SimClearCalls();

    RemoveProgramGroup();

    EXPECT_FALSE(Called("FindFirstFileA")) << name;
    EXPECT_FALSE(Called("DeleteFileA")) << name;
    EXPECT_FALSE(Called("RemoveDirectoryA")) << name;
    EXPECT_TRUE(SimPathExists(kPrograms + "\\Startup\\keep.lnk")) << name;
    EXPECT_TRUE(SimPathExists(kPrograms + "\\top.lnk")) << name;
    EXPECT_TRUE(SimPathExists("C:\\Startup\\keep.lnk")) << name;
    EXPECT_TRUE(SimDdeCalls().empty()) << name;
  }
}

// The folder, its search pattern and each entry path must fit 260
// characters; what would not is left alone instead of cut short.
TEST_F(GroupTest, PathsThatDoNotFitAreNotCut) {
  // Programs folder of 240 characters: the group folder "…\ab" and the
  // search pattern (+4) fit with a name of 14, not with one of 15.
  const std::string programs = "C:\\" + std::string(237, 'p');
  struct Case {
    std::string group;
    bool searched;
  } cases[] = {{std::string(14, 'g'), true}, {std::string(15, 'g'), false}};
  for (const Case &c : cases) {
    SimReset();
    SimSetProgramsFolder(programs);
    SetGroup(c.group);
    SimAddDirectory(programs + "\\" + c.group);
    SimClearCalls();
    RemoveProgramGroup();
    EXPECT_EQ(Called("FindFirstFileA"), c.searched) << c.group.size();
    EXPECT_EQ(SimPathExists(programs + "\\" + c.group), !c.searched) << c.group.size();
    // Only a folder known to be gone lets the command go.
    EXPECT_EQ(Called("DdeClientTransaction"), c.searched) << c.group.size();
  }
}

TEST_F(GroupTest, TheCallbackAnswersNothing) {
  EXPECT_EQ(IgnoreDdeCallback(XTYP_EXECUTE, 0, nullptr, nullptr, nullptr, nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(IgnoreDdeCallback(0x80f2 /* disconnect */, 1, reinterpret_cast<HCONV>(1),
                              reinterpret_cast<HSZ>(2), reinterpret_cast<HSZ>(3),
                              reinterpret_cast<HDDEDATA>(4), 5, 6),
            nullptr);
}

// A group folder, or any folder on its path from the drive root, that is a
// junction leads elsewhere: nothing there is deleted, and the Program
// Manager, which would delete where the link leads, is not asked. The
// folder stays, named. The same for the common group.
TEST_F(GroupTest, AGroupReachedThroughALinkIsLeftAlone) {
  const std::string common = kCommonPrograms;
  struct Case {
    const char *what;
    bool isCommon;
    std::string group;
    std::string link;  // made a junction to C:\\Victim
  } cases[] = {
      {"the group folder", false, "ZELK", Folder("ZELK")},
      {"a folder above it", false, "Apps\\ZELK", Folder("Apps")},
      {"a folder above it, named with a forward slash", false, "Apps/ZELK", Folder("Apps")},
      {"the Programs folder", false, "ZELK", kPrograms},
      {"a folder above the Programs folder", false, "ZELK", "C:\\Users\\User\\AppData"},
      {"the first level below the drive root", false, "ZELK", "C:\\Users"},
      {"the common group folder", true, "ZELK", CommonFolder("ZELK")},
      {"the common Programs folder", true, "ZELK", common},
      {"a folder above the common Programs folder", true, "ZELK", "C:\\ProgramData\\Microsoft"},
      {"the common first level below the drive root", true, "ZELK", "C:\\ProgramData"},
  };
  for (const Case &c : cases) {
    SimReset();
    ForgetKeptFolders();
    SimSetProgramManager(true);
    const std::string folder = c.isCommon ? CommonFolder(c.group) : Folder(c.group);
    // What the group folder's path reaches through the junction.
    const std::string reached = "C:\\Victim" + folder.substr(c.link.size());
    SimAddFile(reached + "\\ZELK.lnk");
    SimAddFile("C:\\Victim\\ZELK.lnk");
    SimMakeJunction(c.link, "C:\\Victim");
    ASSERT_TRUE(SimPathExists(folder + "\\ZELK.lnk")) << c.what;
    if (c.isCommon)
      SetCommonGroup(c.group);
    else
      SetGroup(c.group);

    RemoveProgramGroup();

    EXPECT_TRUE(SimDeletions().empty()) << c.what;
    EXPECT_TRUE(SimPathExists(reached + "\\ZELK.lnk")) << c.what;
    EXPECT_TRUE(SimPathExists("C:\\Victim\\ZELK.lnk")) << c.what;
    EXPECT_TRUE(SimDdeCalls().empty()) << c.what;
    EXPECT_TRUE(IsKeptFolder(folder.c_str())) << c.what;
  }
}

// StartUp and Administrative Tools hold other programs' shortcuts; an
// earlier installer took an empty StartUp for the group. Named as the
// group, in any spelling Windows reads as the same folder, nothing in them
// goes and the Program Manager is not asked; the folder is named.
TEST_F(GroupTest, TheShellsOwnFoldersAreNoGroup) {
  struct Case {
    const char *group;
    bool common;
    std::string folder;  // where the group name leads
    bool left;
  } cases[] = {
      {"StartUp", false, Folder("StartUp"), true},
      {"startup", false, Folder("StartUp"), true},
      {"StartUp.", false, Folder("StartUp"), true},
      {"StartUp ", false, Folder("StartUp"), true},
      {"Administrative Tools", false, Folder("Administrative Tools"), true},
      {"StartUp", true, CommonFolder("StartUp"), true},
      {"Administrative Tools", true, CommonFolder("Administrative Tools"), true},
      {"StartUp Tools", false, Folder("StartUp Tools"), false},
  };
  for (const Case &c : cases) {
    SimReset();
    ForgetKeptFolders();
    SimAddFile(c.folder + "\\ZELK.lnk");
    SimAddFile(c.folder + "\\Other program.lnk", "theirs");
    if (c.common)
      SetCommonGroup(c.group);
    else
      SetGroup(c.group);
    executedCommands.clear();
    SimOnProgramManagerCommand(DeleteLikeTheShell);

    RemoveProgramGroup();

    const std::string what = std::string(c.group) + (c.common ? " (common)" : "");
    EXPECT_EQ(SimPathExists(c.folder + "\\ZELK.lnk"), c.left) << what;
    EXPECT_EQ(SimPathExists(c.folder + "\\Other program.lnk"), c.left) << what;
    // Named as the group's name leads there.
    const std::string named = (c.common ? kCommonPrograms : kPrograms) + "\\" + c.group;
    EXPECT_EQ(IsKeptFolder(named.c_str()), c.left) << what;
    EXPECT_EQ(executedCommands.empty(), c.left) << what;
  }
}

// The installer puts only shortcuts into the group folder, and the folder
// is wherever the user's own programs say: nothing else there goes, and
// so the folder stays.
TEST_F(GroupTest, OnlyShortcutsGo) {
  struct Case {
    const char *name;
    bool deleted;
  } cases[] = {
      {"ZELK.lnk", true},      {"Setup.PIF", true},   {"Home page.Url", true},
      {"a.LnK", true},         {".lnk", true},        {"notes.txt", false},
      {"ZELK.lnk.exe", false}, {"lnk", false},        {"ZELKlnk", false},
      {"ZELK.ln", false},      {"boot.ini", false},
  };
  for (const Case &c : cases) {
    SimReset();
    SetGroup("ZELK");
    SimAddFile(Folder("ZELK") + "\\" + c.name);
    SimAddFile(Folder("ZELK") + "\\Uninstall.lnk");

    RemoveProgramGroup();

    EXPECT_FALSE(SimPathExists(Folder("ZELK") + "\\Uninstall.lnk")) << c.name;
    EXPECT_EQ(SimPathExists(Folder("ZELK") + "\\" + c.name), !c.deleted) << c.name;
    EXPECT_EQ(SimPathExists(Folder("ZELK")), !c.deleted) << c.name;
  }
}

}  // namespace
