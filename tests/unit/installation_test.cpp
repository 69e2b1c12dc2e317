// Installation mode on the simulation: the installer's undo, its check for
// links and the commit of an upgrade go by the uninstall's rules for list
// entries, leave the user's files and the installer's own files alone, and
// write the final list; the measure writes the size the entry shows.
#include <string>
#include <vector>

#include "app/entry.h"
#include "installation/installation.h"
#include "uninstall_world.h"

using namespace world;

namespace {

class InstallationTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    SimSetModulePath(kModule);
    SimAddFile(kModule, std::string(3000, 'u'));
    SimRegistryPutText(HKEY_LOCAL_MACHINE, kEntryPath, "DisplayName", "ZELK file manager");
  }
  int Run(const std::string &arguments) {
    SimSetCommandLine("\"" + kModule + "\" installation " + arguments);
    return UninstallerMain(SimInstance(), 0, ArgumentString(GetCommandLineA()), SW_SHOWDEFAULT);
  }
  static std::string Lines(const std::vector<std::string> &entries) {
    std::string bytes;
    for (const std::string &entry : entries) bytes += entry + "\r\n";
    return bytes;
  }
  DWORD EstimatedSize() {
    std::vector<unsigned char> data;
    DWORD type = 0;
    if (!SimRegistryGetValue(HKEY_LOCAL_MACHINE, kEntryPath, "EstimatedSize", &type, &data))
      return 0xFFFFFFFF;
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    DWORD value = 0;
    memcpy(&value, data.data(), sizeof value);
    return value;
  }
};

TEST_F(InstallationTest, UndoDeletesWhatTheListNamesAndNothingThroughALinkOrOutside) {
  SimAddFile(In("Doc\\manual.txt"), "ours");
  SimAddFile(In("zelk.exe"), "MZ");
  SimAddFile("C:\\Users\\User\\MyDocs\\manual.txt", "the user's");
  SimAddFile("C:\\Users\\User\\MyDocs\\Deep\\notes.txt", "the user's");
  SimMakeJunction(In("Linked"), "C:\\Users\\User\\MyDocs");
  SimAddFile("C:\\Program Files\\other.txt", "another program's");
  SimAddFile(In("Uninstall.add"),
             Lines({"Doc", "Doc\\manual.txt", "zelk.exe", "Linked\\Deep\\notes.txt",
                    "Linked\\Deep", "Linked\\manual.txt", "..\\other.txt",
                    "C:\\Program Files\\other.txt", "\\Program Files\\other.txt",
                    "uninstall.exe"}));

  EXPECT_EQ(Run("undo Uninstall.add"), INSTALLATION_DONE);

  EXPECT_FALSE(SimPathExists(In("Doc")));
  EXPECT_FALSE(SimPathExists(In("zelk.exe")));
  EXPECT_EQ(SimReadFile("C:\\Users\\User\\MyDocs\\manual.txt"), "the user's");
  EXPECT_EQ(SimReadFile("C:\\Users\\User\\MyDocs\\Deep\\notes.txt"), "the user's");
  EXPECT_EQ(SimReadFile("C:\\Program Files\\other.txt"), "another program's");
  // This executable goes by the installer's hand, after the mode ends.
  EXPECT_TRUE(SimPathExists(kModule));
  EXPECT_TRUE(SimMessageBoxes().empty());
}

TEST_F(InstallationTest, UndoReportsWhatStays) {
  SimAddFile(In("zelk.exe"), "MZ");
  SimSetInUse(In("zelk.exe"), true);
  SimAddFile(In("Uninstall.add"), Lines({"zelk.exe"}));
  EXPECT_EQ(Run("undo Uninstall.add"), INSTALLATION_REFUSED);
  EXPECT_TRUE(SimPathExists(In("zelk.exe")));
  SimSetInUse(In("zelk.exe"), false);
}

TEST_F(InstallationTest, CheckRefusesAListThatWouldWriteThroughALink) {
  SimAddFile("C:\\Users\\User\\MyDocs\\manual.txt", "the user's");
  SimAddFile(In("Uninstall.new"), Lines({"Doc\\manual.txt", "Doc", "zelk.exe"}));
  EXPECT_EQ(Run("check Uninstall.new"), INSTALLATION_DONE);
  SimMakeJunction(In("Doc"), "C:\\Users\\User\\MyDocs");
  EXPECT_EQ(Run("check Uninstall.new"), INSTALLATION_REFUSED);
  SimAddFile(In("Uninstall.new"), Lines({"..\\Elsewhere\\zelk.exe"}));
  EXPECT_EQ(Run("check Uninstall.new"), INSTALLATION_REFUSED);
  // Reading never changes anything.
  EXPECT_EQ(SimReadFile("C:\\Users\\User\\MyDocs\\manual.txt"), "the user's");
}

TEST_F(InstallationTest, CommitDeletesWhatTheNewVersionDoesNotShipAndWritesTheFinalList) {
  // v1 shipped plugins\old.dll and Doc\old.txt; v2 ships plugins\new.dll.
  // The working list also names what the upgrade set aside and the
  // installer's own files.
  SimAddFile(In("zelk.exe"), std::string(5000, 'z'));
  SimAddFile(In("plugins\\old.dll"), "old");
  SimAddFile(In("plugins\\new.dll"), std::string(2000, 'n'));
  SimAddFile(In("Doc\\old.txt"), "old");
  SimAddFile(In("Doc\\mine.txt"), std::string(4096, 'm'));  // the user's own
  SimAddFile(In("Held\\held.dll"), "held");
  SimSetInUse(In("Held\\held.dll"), true);
  SimAddFile(In("Uninstall.bak\\0"), "v1 zelk.exe");
  SimAddFile(In("Uninstall.bak\\uninstall.exe"), "v1");
  SimAddFile(In("Uninstall.bak\\Uninstall.lst"), "v1 list");
  SimAddFile(In("Uninstall.add"), "plugins\\new.dll\r\n");
  const std::string keep = Lines({"Zelk.bat", "$UseBat.$$$", "plugins\\new.dll", "plugins",
                                  "ZELK.EXE"});
  SimAddFile(In("Uninstall.new"), keep);
  SimAddFile(kList, Lines({"Uninstall.new", "Uninstall.add", "Uninstall.del", "Uninstall.tmp",
                           "Uninstall.bak\\0", "Uninstall.bak\\uninstall.exe",
                           "Uninstall.bak\\Uninstall.lst", "Uninstall.bak", "plugins\\old.dll",
                           "Doc\\old.txt", "Doc", "Held\\held.dll", "Held", "zelk.exe",
                           "plugins", "uninstall.exe", "Uninstall.lst", "Zelk.bat",
                           "$UseBat.$$$", "plugins\\new.dll", "zelk.exe"}));

  EXPECT_EQ(Run("commit Uninstall.lst Uninstall.new"), INSTALLATION_DONE);

  EXPECT_FALSE(SimPathExists(In("plugins\\old.dll")));
  EXPECT_FALSE(SimPathExists(In("Doc\\old.txt")));
  EXPECT_EQ(SimReadFile(In("Doc\\mine.txt")), std::string(4096, 'm'));
  EXPECT_FALSE(SimPathExists(In("Uninstall.bak")));
  EXPECT_FALSE(SimPathExists(In("Uninstall.add")));
  EXPECT_FALSE(SimPathExists(In("Uninstall.del")));
  // What the new version ships, the lists and this executable stay; the
  // new list's names are matched in any case.
  EXPECT_TRUE(SimPathExists(In("plugins\\new.dll")));
  EXPECT_TRUE(SimPathExists(In("zelk.exe")));
  EXPECT_EQ(SimReadFile(In("Uninstall.new")), keep);
  EXPECT_TRUE(SimPathExists(kList));
  EXPECT_TRUE(SimPathExists(kModule));
  // The final list: what could not go first, then the new list byte for byte.
  EXPECT_EQ(SimReadFile(In("Uninstall.tmp")), Lines({"Doc", "Held\\held.dll", "Held"}) + keep);
  EXPECT_EQ(EstimatedSize(), 0xFFFFFFFFu);  // measured once the installer has tidied up

  // What the final list names, the list itself and uninstall.exe; not the
  // user's file in a listed folder.
  EXPECT_EQ(Run("measure Uninstall.tmp"), INSTALLATION_DONE);
  size_t bytes = 4 + 5000 + 2000 + (Lines({"Doc", "Held\\held.dll", "Held"}) + keep).size() +
                 3000;
  EXPECT_EQ(EstimatedSize(), (DWORD)((bytes + 1023) / 1024));
  EXPECT_TRUE(SimMessageBoxes().empty());
  SimSetInUse(In("Held\\held.dll"), false);
}

TEST_F(InstallationTest, CommitLeavesALinkedFolderAndWhatItLeadsTo) {
  SimAddFile("C:\\Users\\User\\MyDocs\\old.txt", "the user's");
  SimMakeJunction(In("Doc"), "C:\\Users\\User\\MyDocs");
  SimAddFile(In("Uninstall.new"), Lines({"zelk.exe"}));
  SimAddFile(In("zelk.exe"), "MZ");
  SimAddFile(kList, Lines({"Doc\\old.txt", "Doc", "zelk.exe"}));
  EXPECT_EQ(Run("commit Uninstall.lst Uninstall.new"), INSTALLATION_DONE);
  EXPECT_EQ(SimReadFile("C:\\Users\\User\\MyDocs\\old.txt"), "the user's");
}

TEST_F(InstallationTest, CommitWithoutRoomForTheFinalListChangesNoList) {
  SimAddFile(In("old.dll"), "old");
  SimAddFile(In("Uninstall.new"), Lines({"zelk.exe"}));
  const std::string working = Lines({"old.dll", "zelk.exe"});
  SimAddFile(kList, working);
  SimRefuseCreation(In("Uninstall.tmp"));
  EXPECT_EQ(Run("commit Uninstall.lst Uninstall.new"), INSTALLATION_REFUSED);
  EXPECT_FALSE(SimPathExists(In("Uninstall.tmp")));
  EXPECT_FALSE(SimPathExists(In("Uninstall.del")));
  EXPECT_EQ(SimReadFile(kList), working);
}

// Every call of a commit and of an undo failing in turn, once or from then
// on: whatever fails, nothing outside the program directory goes, nor what
// the new version ships, the user's file or a list the installer relies
// on; the mode never shows a box and leaves no handle open; a commit that
// reports success has written the whole final list, and nothing is
// deleted through a junction, even when reading a level's attributes fails.
class InstallationFaults : public InstallationTest, public ::testing::WithParamInterface<bool> {
 protected:
  const std::string keep_ = Lines({"Zelk.bat", "$UseBat.$$$", "plugins\\new.dll", "plugins",
                                   "zelk.exe"});
  const std::string working_ =
      Lines({"Uninstall.new", "Uninstall.add", "Uninstall.bak\\0", "Uninstall.bak",
             "plugins\\old.dll", "Doc\\old.txt", "Doc", "..\\outside.txt", "Linked\\mine.txt",
             "plugins", "zelk.exe", "plugins\\new.dll"});
  void Install() {
    SimReset();
    SimTest::SetUp();
    InstallationTest::SetUp();
    SimAddFile(In("zelk.exe"), "MZ");
    SimAddFile(In("plugins\\old.dll"), "old");
    SimAddFile(In("plugins\\new.dll"), "new");
    SimAddFile(In("Doc\\old.txt"), "old");
    SimAddFile(In("Doc\\mine.txt"), "the user's");
    SimAddFile(In("Uninstall.bak\\0"), "v1 zelk.exe");
    SimAddFile(In("Uninstall.add"), Lines({"plugins\\new.dll"}));
    SimAddFile("C:\\Program Files\\outside.txt", "another program's");
    SimAddFile("C:\\Users\\User\\MyDocs\\mine.txt", "the user's");
    SimMakeJunction(In("Linked"), "C:\\Users\\User\\MyDocs");
    SimAddFile(In("Uninstall.new"), keep_);
    SimAddFile(kList, working_);
  }
  void CheckInvariants(int code, const std::string &what) {
    for (const SimDeletion &deletion : SimDeletions())
      EXPECT_EQ(deletion.path.compare(0, kPrefix.size(), kPrefix), 0) << what << deletion.path;
    // The undo deletes what Uninstall.add names: plugins\\new.dll.
    for (const char *kept : {"zelk.exe", "Doc\\mine.txt"})
      EXPECT_TRUE(SimPathExists(In(kept))) << what << kept;
    if (what[0] == 'c') {
      EXPECT_TRUE(SimPathExists(In("plugins\\new.dll"))) << what;
    }
    EXPECT_EQ(SimReadFile("C:\\Program Files\\outside.txt"), "another program's") << what;
    EXPECT_EQ(SimReadFile("C:\\Users\\User\\MyDocs\\mine.txt"), "the user's") << what;
    EXPECT_EQ(SimReadFile(kList), working_) << what;
    EXPECT_EQ(SimReadFile(In("Uninstall.new")), keep_) << what;
    EXPECT_TRUE(SimMessageBoxes().empty()) << what;
    EXPECT_EQ(SimOpenHandleCount(), 0) << what << SimOpenHandleReport();
    EXPECT_TRUE(code == INSTALLATION_DONE || code == INSTALLATION_REFUSED ||
                code == INSTALLATION_UNUSABLE)
        << what << code;
  }
};

TEST_P(InstallationFaults, EveryCallFailingInTurnHarmsNothing) {
  for (const char *arguments : {"commit Uninstall.lst Uninstall.new", "undo Uninstall.add"}) {
    Install();
    long first = SimCallCount();
    int clean = Run(arguments);
    long calls = SimCallCount() - first;
    ASSERT_EQ(clean, INSTALLATION_DONE) << arguments;
    ASSERT_GT(calls, 10) << arguments;
    for (long n = 1; n <= calls; n++) {
      Install();
      SimFailNthCall(n, GetParam());
      int code = Run(arguments);
      SimFailNthCall(0, false);
      std::string what = std::string(arguments) + " failing at call " + std::to_string(n) + ": ";
      CheckInvariants(code, what);
      if (code == INSTALLATION_DONE && arguments[0] == 'c') {
        std::string result = SimReadFile(In("Uninstall.tmp"));
        ASSERT_GE(result.size(), keep_.size()) << what;
        EXPECT_EQ(result.substr(result.size() - keep_.size()), keep_) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OnceOrFromThenOn, InstallationFaults, ::testing::Bool());

TEST_F(InstallationTest, CommandLinesThatAreNotTheInstallersDoNothing) {
  SimAddFile(In("zelk.exe"), "MZ");
  SimAddFile(In("Uninstall.add"), Lines({"zelk.exe"}));
  for (const char *arguments :
       {"", "undo", "undo Uninstall.add extra", "erase Uninstall.add", "UNDO Uninstall.add",
        "commit Uninstall.add", "check", "undo ..\\Zelk\\Uninstall.add", "undo missing.lst",
        "commit Uninstall.lst Uninstall.add x", "measure", "measure missing.lst"}) {
    EXPECT_EQ(Run(arguments), INSTALLATION_UNUSABLE) << arguments;
    EXPECT_TRUE(SimPathExists(In("zelk.exe"))) << arguments;
  }
  EXPECT_TRUE(SimMessageBoxes().empty());
}

}  // namespace
