// The uninstall killed before each of its platform calls in turn, as a
// power cut or a deployment tool's time-out would stop it, then run once
// more as a person or a tool would: through the entry while there is one,
// else through the executable while that is left. After the self-removal
// script and a restart, the machine must be as an uninterrupted run leaves
// it, and no run on the way may stop at a list its own earlier run deleted.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/entry.h"
#include "fixture.h"
#include "uninstall_world.h"

namespace {

using world::kEntryPath;
using world::kList;
using world::kModule;
using world::kPrefix;
using world::kProgramDir;

const std::string kPrograms = "C:\\Menu\\Programs";
const std::string kGroupFolder = kPrograms + "\\ZELK";
const char *const kProduct = "Software\\Zelk";

struct Scenario {
  const char *name;
  DWORD platform;
  SimElevation elevation;
  bool held;  // zelk.exe runs throughout: it goes at the next start
};

void Install(const Scenario &scenario) {
  SimSetPlatformId(scenario.platform);
  SimSetElevation(scenario.elevation);
  SimSetProgramsFolder(kPrograms);
  SimAddFile(kModule, "MZ");
  SimAddFile(kPrefix + "zelk.exe", "MZ");
  SimAddFile(kPrefix + "Doc\\manual.txt", "read me", FILE_ATTRIBUTE_READONLY);
  SimAddFile(kPrefix + "Doc\\Sub\\notes.txt");
  SimAddFile(kList, "Doc\r\nDoc\\Sub\r\nDoc\\manual.txt\r\nDoc\\Sub\\notes.txt\r\nzelk.exe\r\n"
                    "uninstall.exe\r\n");
  SimAddFile(kGroupFolder + "\\ZELK.lnk");
  SimAddFile("C:\\Program Files\\Other\\keep.txt");
  SimRegistryPutText(HKEY_LOCAL_MACHINE, kEntryPath, "DisplayName", "ZELK file manager");
  SimRegistryPutText(HKEY_LOCAL_MACHINE, kEntryPath, "UninstallString", "\"" + kModule + "\"");
  SimRegistryPutText(HKEY_CURRENT_USER, kProduct, "Group", "ZELK");
  SimRegistryPutNumber(HKEY_CURRENT_USER, std::string(kProduct) + "\\Highlight\\Group0",
                       "NormalColor", 0x13);
  SimRegistryPutNumber(HKEY_LOCAL_MACHINE, std::string(kProduct) + "\\Options", "Flags", 1);
  SimRegistryPutText(HKEY_CURRENT_USER, "Software\\Other", "Kept", "another product");
  if (scenario.platform == VER_PLATFORM_WIN32_WINDOWS)
    SimAddFile("C:\\WINDOWS\\WININIT.INI", "[rename]\r\nNUL=C:\\OLD.TXT\r\n");
  if (scenario.held) SimSetInUse(kPrefix + "zelk.exe", true);
}

struct Ending {
  bool killed = false;
  bool launched = false;  // the self-removal script was started
  unsigned code = 99;
};

// One quiet run, as deployment tools and the entry's quiet command start it.
Ending RunQuietly(long killBefore) {
  Ending run;
  SimSetCommandLine("\"" + kModule + "\" /S");
  size_t launches = SimLaunches().size();
  SimKillBeforeCall(killBefore);
  try {
    run.code = (unsigned)UninstallerMain(SimInstance(), nullptr,
                                          ArgumentString(GetCommandLineA()), SW_SHOWDEFAULT);
  } catch (const SimProcessExit &exit) {
    run.code = exit.code;
  } catch (const SimProcessKilled &) {
    run.killed = true;
    SimKillProcess();
  }
  SimKillBeforeCall(0);
  run.launched = SimLaunches().size() > launches;
  return run;
}

// What the self-removal script does once the program has ended.
void RunScript() {
  SimRemoveTree(kModule);
  if (SimPathExists(kProgramDir) && SimListTree(kProgramDir).empty()) SimRemoveTree(kProgramDir);
}

// The machine as a person sees it after the restart: files outside the
// Windows directory (the system's own files live there, and the user's
// temporary directory, whose script deletes itself) but for the private
// directories of an elevated self-removal, and both registry roots.
std::string State() {
  std::string state;
  for (const std::string &path : SimListTree("C:\\")) {
    std::string lower = path;
    for (char &c : lower) c = (char)tolower((unsigned char)c);
    if (lower.compare(0, 11, "c:\\windows\\") != 0 ||
        lower.compare(0, 21, "c:\\windows\\temp\\zelk-") == 0)
      state += path + "\n";
  }
  return state + SimRegistryDump(HKEY_LOCAL_MACHINE, "") + SimRegistryDump(HKEY_CURRENT_USER, "");
}

void Restart(const Scenario &scenario) {
  if (scenario.held && SimPathExists(kPrefix + "zelk.exe")) SimSetInUse(kPrefix + "zelk.exe", false);
  SimRestart();
}

// The Windows 95 family's next start deletes files only: a program
// directory that the next start was to remove stays there, empty.
std::string WithoutEmptyProgramDirectory(std::string state) {
  size_t at = state.find(kPrefix + "\n");
  if (at != std::string::npos && state.find(kPrefix, at + 1) == std::string::npos)
    state.erase(at, kPrefix.size() + 1);
  return state;
}

class KillMatrix : public SimTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(KillMatrix, OneMoreRunAfterAKillAnywhereEndsAsAnUninterruptedRun) {
  const Scenario &scenario = GetParam();
  Install(scenario);
  long start = SimCallCount();
  Ending reference = RunQuietly(0);
  long calls = SimCallCount() - start;
  ASSERT_FALSE(reference.killed);
  ASSERT_TRUE(reference.launched);
  EXPECT_EQ(reference.code, scenario.held ? 3010u : 0u);
  RunScript();
  Restart(scenario);
  const std::string expected = State();
  // Nothing of ZELK's is left, and the other product's things are (but on
  // the Windows 95 family an empty program directory the next start was to
  // remove).
  const bool windows95 = scenario.platform == VER_PLATFORM_WIN32_WINDOWS;
  EXPECT_EQ(WithoutEmptyProgramDirectory(expected).find("Zelk"), std::string::npos) << expected;
  EXPECT_NE(expected.find("C:\\Program Files\\Other\\keep.txt"), std::string::npos);

  // One step past the last call: the program ended, and the power went
  // before its script ran.
  for (long kill = 1; kill <= calls + 1; kill++) {
    SCOPED_TRACE(std::string(scenario.name) + ", killed before call " + std::to_string(kill));
    SimReset();
    SelectSettingsRoot(HKEY_CURRENT_USER);
    Install(scenario);
    bool scriptCut = kill > calls;
    Ending first = RunQuietly(scriptCut ? 0 : kill);
    ASSERT_TRUE(first.killed || first.launched);
    if (first.launched && !scriptCut) RunScript();
    if (scriptCut) Restart(scenario);
    // Once more, through the entry's command while there is an entry, else
    // through the executable while it is there.
    bool registered = SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntryPath);
    if (registered || SimPathExists(kModule)) {
      Ending again = RunQuietly(0);
      ASSERT_FALSE(again.killed);
      // Never "Cannot open list file" for a list its own earlier run deleted.
      EXPECT_NE(again.code, 1603u) << "the entry's uninstall could not finish";
      if (again.launched) RunScript();
    }
    Restart(scenario);
    if (windows95 && scriptCut)
      EXPECT_EQ(WithoutEmptyProgramDirectory(State()), WithoutEmptyProgramDirectory(expected));
    else
      EXPECT_EQ(State(), expected);
    if (HasFailure()) break;  // the first kill that shows a fault says it all
  }
  // Where the system lets the uninstall schedule, a script cut short needs
  // no further run: the restart alone finishes it.
  if (scenario.elevation == SIM_ELEVATED || scenario.platform == VER_PLATFORM_WIN32_WINDOWS) {
    SimReset();
    SelectSettingsRoot(HKEY_CURRENT_USER);
    Install(scenario);
    ASSERT_TRUE(RunQuietly(0).launched);
    Restart(scenario);
    EXPECT_EQ(windows95 ? WithoutEmptyProgramDirectory(State()) : State(),
              windows95 ? WithoutEmptyProgramDirectory(expected) : expected)
        << "a script cut short left what the restart did not remove";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, KillMatrix,
    ::testing::Values(Scenario{"NT", VER_PLATFORM_WIN32_NT, SIM_NOT_ELEVATED, false},
                      Scenario{"NT elevated", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, false},
                      Scenario{"NT elevated, in use", VER_PLATFORM_WIN32_NT, SIM_ELEVATED, true},
                      Scenario{"Windows 95", VER_PLATFORM_WIN32_WINDOWS, SIM_NOT_ELEVATED, false},
                      Scenario{"Windows 95, in use", VER_PLATFORM_WIN32_WINDOWS, SIM_NOT_ELEVATED,
                               true}),
    [](const ::testing::TestParamInfo<Scenario> &info) {
      std::string name;
      for (const char *c = info.param.name; *c; c++)
        if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))
          name += *c;
      return name;
    });

}  // namespace

namespace {

// Register mode killed before each of its calls, then run again as the
// installer run again runs it: the same entry, group name and highlight
// groups as one uninterrupted run, and a user's own highlight groups kept.
TEST(RegisterKillMatrix, OneMoreRunAfterAKillAnywhereEndsAsAnUninterruptedRun) {
  for (DWORD platform : {(DWORD)VER_PLATFORM_WIN32_NT, (DWORD)VER_PLATFORM_WIN32_WINDOWS}) {
    auto install = [platform] {
      SimReset();
      SelectSettingsRoot(HKEY_CURRENT_USER);
      SimSetPlatformId(platform);
      SimSetElevation(SIM_ELEVATED);
      SimAddFile(kModule, "MZ");
      SimAddFile(kPrefix + "zelk.exe", "MZ");
      SimAddPendingOperation(u"\\??\\C:\\Program Files\\Zelk\\zelk.exe", u"");
      SimSetCommandLine("\"" + kModule + "\" register ZELK");
    };
    auto run = [](long killBefore) {
      SimKillBeforeCall(killBefore);
      try {
        UninstallerMain(SimInstance(), nullptr, ArgumentString(GetCommandLineA()),
                        SW_SHOWDEFAULT);
      } catch (const SimProcessKilled &) {
        SimKillProcess();
        return true;
      }
      SimKillBeforeCall(0);
      return false;
    };
    auto state = [] {
      std::string files;
      for (const std::string &path : SimListTree("C:\\Program Files")) files += path + "\n";
      return files + SimRegistryDump(HKEY_LOCAL_MACHINE, "") +
             SimRegistryDump(HKEY_CURRENT_USER, "");
    };
    install();
    long start = SimCallCount();
    ASSERT_FALSE(run(0));
    long calls = SimCallCount() - start;
    const std::string expected = state();
    ASSERT_NE(expected.find("Group5"), std::string::npos);
    EXPECT_EQ(expected.find("SeedingHighlight"), std::string::npos);
    for (long kill = 1; kill <= calls; kill++) {
      SCOPED_TRACE("platform " + std::to_string(platform) + ", killed before call " +
                   std::to_string(kill));
      install();
      ASSERT_TRUE(run(kill));
      ASSERT_FALSE(run(0));
      EXPECT_EQ(state(), expected);
      if (::testing::Test::HasFailure()) break;
    }
  }
  SimReset();
}

}  // namespace
