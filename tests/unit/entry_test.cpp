/*
 * Tests the entry point, starting with how a raw command line is split into the argument string
 * after the program name and how SelectMode maps those arguments to a mode. The parameterised
 * table sends each line through ArgumentString and then SelectMode. EntryTest runs UninstallerMain
 * on a simulated command line in warning and wait modes. MessageRingTest checks that MessageText
 * hands out slots from a fixed ring, where five texts stay valid together before the sixth call
 * reuses the first slot.
 */
#include <string>

#include "app/entry.h"
#include "messages/messages.h"
#include "fixture.h"

namespace {

// One row: a raw command line, the argument string expected after the program name and its
// following blanks and tabs, and the mode that argument string selects.
struct DispatchCase {
  const char *commandLine;
  const char *arguments;
  Mode mode;
};

// Taken together, the rows show that a name ends at a blank or tab, and a quoted one also at its
// closing quote. Mode words compare in ASCII case only: "wait" and "warning" must match whole,
// "register" only as a prefix, and "installation" only when more follows a blank. "/S" counts as
// any separate word.
const DispatchCase dispatchCases[] = {
    {"uninstall.exe", "", MODE_UNINSTALL},
    {"", "", MODE_UNINSTALL},
    {" \t ", "", MODE_UNINSTALL},
    {"uninstall.exe wait", "wait", MODE_WAIT},
    {" \t uninstall.exe wait", "wait", MODE_WAIT},
    {"\"C:\\Program Files\\Zelk\\uninstall.exe\" wait", "wait", MODE_WAIT},
    {"\"C:\\Program Files\\Zelk\\uninstall.exe\" \t  wait", "wait", MODE_WAIT},
    {"\"C:\\Program Files\\Zelk\\uninstall.exe\"wait", "wait", MODE_WAIT},
    // An opening quote never closed, and no tab: all of it is the name.
    {"\"C:\\Program Files\\Zelk\\uninstall.exe wait", "", MODE_UNINSTALL},
    // A tab ends a quoted name too; the closing quote is then no name end.
    {"\"C:\\Zelk\tuninstall.exe\" wait", "uninstall.exe\" wait", MODE_UNINSTALL},
    {"\"C:\\Zelk\tuninstall.exe wait", "uninstall.exe wait", MODE_UNINSTALL},
    // A quote inside an unquoted name belongs to the name.
    {"C:\\Zel\"k\\uninstall.exe wait", "wait", MODE_WAIT},
    {"C:\\Zel\"k uninstall.exe\" wait", "uninstall.exe\" wait", MODE_UNINSTALL},
    {"uninstall.exe\twait", "wait", MODE_WAIT},
    {"uninstall.exe WAIT", "WAIT", MODE_WAIT},
    {"uninstall.exe wAiT", "wAiT", MODE_WAIT},
    {"uninstall.exe wait ", "wait ", MODE_UNINSTALL},
    {"uninstall.exe wait\t", "wait\t", MODE_UNINSTALL},
    {"uninstall.exe waiting", "waiting", MODE_UNINSTALL},
    {"uninstall.exe wai", "wai", MODE_UNINSTALL},
    {"uninstall.exe warning", "warning", MODE_WARNING},
    {"uninstall.exe Warning", "Warning", MODE_WARNING},
    {"uninstall.exe WARNING", "WARNING", MODE_WARNING},
    {"uninstall.exe warning ", "warning ", MODE_UNINSTALL},
    {"uninstall.exe /S", "/S", MODE_QUIET_UNINSTALL},
    {"\"C:\\Program Files\\Zelk\\uninstall.exe\" /s", "/s", MODE_QUIET_UNINSTALL},
    // Deployment tools add words of their own: "/S" counts wherever it stands.
    {"uninstall.exe /S ", "/S ", MODE_QUIET_UNINSTALL},
    {"uninstall.exe /S /norestart", "/S /norestart", MODE_QUIET_UNINSTALL},
    {"uninstall.exe /norestart\t/s", "/norestart\t/s", MODE_QUIET_UNINSTALL},
    {"uninstall.exe wait /S", "wait /S", MODE_QUIET_UNINSTALL},
    {"uninstall.exe /S/norestart", "/S/norestart", MODE_UNINSTALL},
    {"uninstall.exe \"/S\"", "\"/S\"", MODE_UNINSTALL},
    {"uninstall.exe /norestart", "/norestart", MODE_UNINSTALL},
    {"uninstall.exe -S", "-S", MODE_UNINSTALL},
    {"uninstall.exe /SILENT", "/SILENT", MODE_UNINSTALL},
    {"uninstall.exe register", "register", MODE_REGISTER},
    {"uninstall.exe REGISTER Zelk", "REGISTER Zelk", MODE_REGISTER},
    {"uninstall.exe Register  Zelk ", "Register  Zelk ", MODE_REGISTER},
    {"uninstall.exe registered", "registered", MODE_REGISTER},
    {"uninstall.exe regist", "regist", MODE_UNINSTALL},
    {"uninstall.exe register\tZelk", "register\tZelk", MODE_REGISTER},
    {"uninstall.exe installation undo Uninstall.add", "installation undo Uninstall.add",
     MODE_INSTALLATION},
    {"uninstall.exe INSTALLATION check x", "INSTALLATION check x", MODE_INSTALLATION},
    {"uninstall.exe installation", "installation", MODE_UNINSTALL},
    {"uninstall.exe installations undo x", "installations undo x", MODE_UNINSTALL},
    // Bytes above 127 equal only themselves, whatever the code page folds.
    {"uninstall.exe w\xc1it", "w\xc1it", MODE_UNINSTALL},
    {"uninstall.exe WA\xcdT", "WA\xcdT", MODE_UNINSTALL},
    {"uninstall.exe warn\xecng", "warn\xecng", MODE_UNINSTALL},
    {"uninstall.exe \xe9wait", "\xe9wait", MODE_UNINSTALL},
    // Letters next to the ASCII range do not fold: '@' and '[' are not 'A'.
    {"uninstall.exe w@it", "w@it", MODE_UNINSTALL},
    {"uninstall.exe w[it", "w[it", MODE_UNINSTALL},
};

class DispatchTable : public SimTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTable, DerivesArgumentsAndMode) {
  const DispatchCase &c = GetParam();
  const char *arguments = ArgumentString(c.commandLine);
  EXPECT_STREQ(arguments, c.arguments);
  // Read in place, never copied: it points into the command line.
  EXPECT_GE(arguments, c.commandLine);
  // The upper bound includes the terminating null, where an empty argument string points.
  EXPECT_LE(arguments, c.commandLine + std::string(c.commandLine).size());
  EXPECT_EQ(SelectMode(arguments), c.mode);
}

// Each row becomes its own test instance.
INSTANTIATE_TEST_SUITE_P(CommandLines, DispatchTable, ::testing::ValuesIn(dispatchCases));

class EntryTest : public SimTest {
 protected:
  // GetCommandLineA returns the simulated line, so the entry receives its arguments the same way
  // the program would. UninstallerMain also records the instance for later MessageText calls.
  int Run(const std::string &commandLine) {
    SimSetCommandLine(commandLine);
    return UninstallerMain(SimInstance(), 0, ArgumentString(GetCommandLineA()), SW_SHOWDEFAULT);
  }
};

TEST_F(EntryTest, WarningModeShowsOneBoxWithTheModulePath) {
  // The "%s" in the path must come through literally in the box, so the module path is inserted as
  // plain text, not used as a format.
  SimSetModulePath("C:\\Program Files\\Zelk 100%s\\uninstall.exe");
  SimQueueAnswer(IDOK);
  EXPECT_EQ(Run("\"C:\\Program Files\\Zelk 100%s\\uninstall.exe\" Warning"), 0);
  ASSERT_EQ(SimMessageBoxes().size(), 1u);
  const SimMessageBox &box = SimMessageBoxes()[0];
  EXPECT_EQ(box.owner, (HWND)0);
  EXPECT_EQ(box.caption, "Uninstall ZELK");
  EXPECT_EQ(box.text,
            "Uninstall completed\nYou should delete C:\\Program Files\\Zelk 100%s\\uninstall.exe "
            "manually");
  EXPECT_EQ(box.flags, 0x10040u);
  // Warning mode shows its box without the one-second sleep of wait mode.
  EXPECT_TRUE(SimSleeps().empty());
}

TEST_F(EntryTest, WarningModeFitsTheLongestModulePath) {
  // 3 + 242 + 14 = 259 characters, the longest path that fits MAX_PATH with its terminator. The
  // box text must hold it whole.
  std::string path = "C:\\" + std::string(242, 'z') + "\\uninstall.exe";
  ASSERT_EQ(path.size(), 259u);
  SimSetModulePath(path);
  SimQueueAnswer(IDOK);
  Run("uninstall.exe warning");
  ASSERT_EQ(SimMessageBoxes().size(), 1u);
  EXPECT_EQ(SimMessageBoxes()[0].text,
            "Uninstall completed\nYou should delete " + path + " manually");
}

TEST_F(EntryTest, WarningModeAnswerDoesNotMatter) {
  SimQueueAnswer(0);  // the box failed: still exit code 0
  EXPECT_EQ(Run("uninstall.exe WARNING"), 0);
  EXPECT_EQ(SimMessageBoxes().size(), 1u);
}

TEST_F(EntryTest, WaitModeSleepsOneSecondAndShowsNothing) {
  EXPECT_EQ(Run("\"C:\\Program Files\\Zelk\\uninstall.exe\" wait"), 0);
  // Exactly one sleep of 1000 milliseconds.
  EXPECT_EQ(SimSleeps(), std::vector<DWORD>{1000});
  EXPECT_TRUE(SimMessageBoxes().empty());
}

TEST_F(EntryTest, TextsComeFromTheInstanceTheEntryRecorded) {
  // Even wait mode, which shows nothing, records the instance, so MessageText loads strings
  // afterwards without SetMessageInstance.
  Run("uninstall.exe wait");
  EXPECT_STREQ(MessageText(IDS_TITLE), "Uninstall ZELK");
  EXPECT_STREQ(MessageText(IDS_COMPLETED), "Uninstall completed");
  EXPECT_STREQ(MessageText(IDS_DELETE_MANUALLY), "You should delete %s manually");
  EXPECT_STREQ(MessageText(IDS_CONFIRM_UNINSTALL), "Continue with uninstall ZELK");
  EXPECT_STREQ(MessageText(IDS_NO_LIST_FILE), "Cannot open list file");
}

class MessageRingTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // Records the simulated instance so that MessageText can load strings without running the
    // entry.
    SetMessageInstance(SimInstance());
  }
};

TEST_F(MessageRingTest, SlotsAreHandedOutInTurnAndTheSixthReusesTheFirst) {
  const char *slots[6];
  // Six calls with the same id, each of which takes the next slot.
  for (int i = 0; i < 6; i++) slots[i] = MessageText(IDS_TITLE);
  // Consecutive slots of one array, wrapping after the fifth.
  int wraps = 0;
  for (int i = 1; i < 6; i++) {
    ptrdiff_t step = slots[i] - slots[i - 1];
    // A wrap goes back MESSAGE_RING_SLOTS - 1 slots. With the five slots shown below, the sixth
    // pointer lies four slots of MESSAGE_TEXT_SIZE bytes before the fifth.
    if (step == -(MESSAGE_RING_SLOTS - 1) * MESSAGE_TEXT_SIZE) {
      wraps++;
    } else {
      EXPECT_EQ(step, MESSAGE_TEXT_SIZE) << "call " << i;
    }
  }
  // Exactly one wrap, the sixth lands on the first slot, and the first five are all distinct.
  EXPECT_EQ(wraps, 1);
  EXPECT_EQ(slots[5], slots[0]);
  for (int i = 0; i < 5; i++)
    for (int j = i + 1; j < 5; j++) EXPECT_NE(slots[i], slots[j]);
}

TEST_F(MessageRingTest, FiveTextsStayValidTogetherAndTheSixthReplacesTheFirst) {
  const char *title = MessageText(IDS_TITLE);
  const char *completed = MessageText(IDS_COMPLETED);
  const char *manually = MessageText(IDS_DELETE_MANUALLY);
  const char *confirm = MessageText(IDS_CONFIRM_UNINSTALL);
  const char *noList = MessageText(IDS_NO_LIST_FILE);
  EXPECT_STREQ(title, "Uninstall ZELK");
  EXPECT_STREQ(completed, "Uninstall completed");
  EXPECT_STREQ(manually, "You should delete %s manually");
  EXPECT_STREQ(confirm, "Continue with uninstall ZELK");
  EXPECT_STREQ(noList, "Cannot open list file");
  // The sixth call overwrites the first slot, so the old title pointer now reads the new text
  // while the other four keep theirs.
  const char *sixth = MessageText(IDS_NO_LIST_FILE);
  EXPECT_EQ(sixth, title);
  EXPECT_STREQ(title, "Cannot open list file");
  EXPECT_STREQ(completed, "Uninstall completed");
}

TEST_F(MessageRingTest, SameIdTwiceGivesTwoSlotsWithEqualTexts) {
  const char *first = MessageText(IDS_TITLE);
  const char *second = MessageText(IDS_TITLE);
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, second);
}

TEST_F(MessageRingTest, UnknownIdOrFailedLoadGivesAnEmptyText) {
  // These five calls fill the ring, so the call with id 199 reuses the first slot, which held
  // "Uninstall ZELK". An empty result then shows the slot was overwritten, not merely left blank.
  MessageText(IDS_TITLE);  // fill every slot first, so emptiness is shown
  MessageText(IDS_TITLE);
  MessageText(IDS_TITLE);
  MessageText(IDS_TITLE);
  MessageText(IDS_TITLE);
  // Neither 199 nor the id after IDS_KEPT_FOR_USER has a string, and each yields "".
  EXPECT_STREQ(MessageText(199), "");
  EXPECT_STREQ(MessageText(IDS_KEPT_FOR_USER + 1), "");
  // A failing LoadStringA also yields "" rather than the slot's earlier text.
  SimFailCall("LoadStringA", true);
  EXPECT_STREQ(MessageText(IDS_TITLE), "");
}

}  // namespace
