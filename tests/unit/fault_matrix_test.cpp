// Every platform call of a full registration and a full uninstallation
// (on the NT family also an elevated one; and one with ZELK still running,
// which the user retries once and then cancels) fails in turn, once or
// from then on, with that call's own error. Whatever fails, the program
// ends with code 0, shows no box but its own, deletes nothing outside the
// program directory but the program group and its own script, leaves no
// handle open, never unregisters the product while something of it stays
// unscheduled, and stops only in the states that its failure handling
// allows.
#include <algorithm>
#include <string>
#include <vector>

#include "app/entry.h"
#include "fixture.h"
#include "resources/strings.h"

namespace {

const std::string kProgramDir = "C:\\Program Files\\Zelk";
const std::string kPrefix = kProgramDir + "\\";
const std::string kModule = kPrefix + "uninstall.exe";
const std::string kPrograms = "C:\\Menu\\Programs";
const std::string kGroupFolder = kPrograms + "\\ZELK";
const std::string kScript = "C:\\WINDOWS\\TEMP\\Uninstall.Zelk.Bat";
const char *const kEntry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELK manager";
const char *const kProduct = "Software\\Zelk";
const std::string kNoListFile = std::string(TEXT_NO_LIST_FILE) + " Uninstall.lst";
// What the list names, directories before what they hold.
const std::vector<std::string> kListed = {"Doc",      "Doc\\Sub",      "Doc\\manual.txt",
                                          "Doc\\Sub\\notes.txt", "zelk.exe", "Zelk.bat",
                                          "$UseBat.$$$"};

enum Scenario { REGISTRATION, UNINSTALLATION };

struct Matrix {
  Scenario scenario;
  DWORD platform;
  bool persistent;
  bool elevated = false;
  bool held = false;  // zelk.exe runs throughout, and a program is named for it
};

const UINT kRetryStyle = MB_SETFOREGROUND | MB_ICONWARNING | MB_RETRYCANCEL;
const UINT kStaysStyle = MB_SETFOREGROUND | MB_ICONWARNING;

// An elevated uninstallation's script and its directory.
const std::string kPrivateDirectories = "C:\\WINDOWS\\Temp\\";
const std::string kSystemCmd = "C:\\WINDOWS\\system32\\cmd.exe";

std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

bool Under(const std::string &path, const std::string &directory) {
  std::string p = Lower(path), d = Lower(directory);
  return p == d || p.compare(0, d.size() + 1, d + "\\") == 0;
}

std::string Text(HKEY root, const std::string &path, const std::string &name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!SimRegistryGetValue(root, path, name, &type, &data)) return "(none)";
  return std::string(data.begin(), data.end());
}

void InstallOutside() {
  SimSetProgramsFolder(kPrograms);
  SimAddFile(kModule, "MZ");
  SimAddFile("C:\\Program Files\\Other\\keep.txt", "", FILE_ATTRIBUTE_READONLY);
  SimAddFile("C:\\keep.txt");
  SimRegistryPutText(HKEY_CURRENT_USER, "Software\\Other", "Kept", "another product");
}

// The machine as the installer leaves it before register mode runs.
void InstallForRegistration() {
  InstallOutside();
  SimAddFile(kPrefix + "zelk.exe", "MZ");
  SimAddFile(kGroupFolder + "\\ZELK.lnk");
  SimSetCommandLine("\"" + kModule + "\" register ZELK");
}

// The machine as a registration leaves it.
void InstallForUninstallation() {
  InstallOutside();
  SimAddFile(kPrefix + "zelk.exe", "MZ");
  SimAddFile(kPrefix + "Doc\\manual.txt", "read me", FILE_ATTRIBUTE_READONLY);
  SimAddFile(kPrefix + "Doc\\Sub\\notes.txt", "", FILE_ATTRIBUTE_HIDDEN);
  if (SimPlatformId() == VER_PLATFORM_WIN32_WINDOWS) {
    SimAddFile(kPrefix + "Zelk.bat", "\"" + kPrefix + "Zelk.exe\"\r\n");
    SimAddFile(kPrefix + "$UseBat.$$$");
    // Read and written again when something goes at the next start.
    SimAddFile("C:\\WINDOWS\\WININIT.INI", "[boot]\r\nA=1\r\n[rename]\r\nNUL=C:\\OLD.TXT\r\n");
  }
  std::string list;
  for (const std::string &entry : kListed) list += entry + "\r\n";
  SimAddFile(kPrefix + "Uninstall.lst", list);
  SimAddFile(kGroupFolder + "\\ZELK.lnk");
  SimAddFile(kGroupFolder + "\\Read me.lnk", "", FILE_ATTRIBUTE_ARCHIVE);
  SimRegistryPutText(HKEY_LOCAL_MACHINE, kEntry, "DisplayName", "ZELK file manager");
  SimRegistryPutText(HKEY_LOCAL_MACHINE, kEntry, "UninstallString", "\"" + kModule + "\"");
  SimRegistryPutText(HKEY_CURRENT_USER, kProduct, "Group", "ZELK");
  for (int i = 0; i < 6; i++) {
    std::string group = std::string(kProduct) + "\\Highlight\\Group" + std::to_string(i);
    SimRegistryPutText(HKEY_CURRENT_USER, group, "Mask", "*.*");
    SimRegistryPutNumber(HKEY_CURRENT_USER, group, "NormalColor", 0x13);
  }
  SimRegistryPutText(HKEY_LOCAL_MACHINE, kProduct, "Group", "ZELK");
  SimRegistryPutNumber(HKEY_LOCAL_MACHINE, std::string(kProduct) + "\\Options", "Flags", 1);
  SimSetCommandLine("\"" + kModule + "\"");
}

bool IsRelease(const std::string &function) {
  static const char *const releases[] = {"RegCloseKey",     "FindClose",         "CloseStream",
                                         "CloseHandle",     "DdeUninitialize",   "DdeDisconnect",
                                         "DdeFreeStringHandle", "DdeFreeDataHandle", "SHGetMalloc",
                                         "IMalloc::Release", "FreeLibrary", "RmEndSession"};
  for (const char *release : releases)
    if (function == release) return true;
  return false;
}

struct Outcome {
  bool exited = false;
  unsigned code = 99;
};

Outcome RunProgram() {
  Outcome outcome;
  try {
    outcome.code = (unsigned)UninstallerMain(SimInstance(), nullptr,
                                              ArgumentString(GetCommandLineA()), SW_SHOWDEFAULT);
  } catch (const SimProcessExit &exit) {
    outcome.exited = true;
    outcome.code = exit.code;
  }
  return outcome;
}

class FaultMatrix : public SimTest, public ::testing::WithParamInterface<Matrix> {
 protected:
  int queued = 0;

  void Install() {
    SimReset();
    SimSetPlatformId(GetParam().platform);
    SimSetElevation(GetParam().elevated ? SIM_ELEVATED : SIM_NOT_ELEVATED);
    if (GetParam().scenario == REGISTRATION) {
      InstallForRegistration();
    } else {
      InstallForUninstallation();
      SimQueueAnswer(IDYES);
      if (GetParam().held) {
        SimSetInUse(kPrefix + "zelk.exe", true);
        SimSetRestartManager(true);
        SimSetHolder(kPrefix + "zelk.exe", "ZELK");
        SimQueueAnswer(IDRETRY);
        SimQueueAnswer(IDCANCEL);
      }
      // Whatever a fault leaves: the question for it, the next start's box
      // or that the product stays, and the list-file error or the warning.
      SimQueueAnswer(IDOK);
      SimQueueAnswer(IDOK);
      SimQueueAnswer(IDOK);
    }
    queued = SimPendingAnswers();
  }

  void CheckRegistration(const Outcome &outcome, const std::string &what) {
    EXPECT_FALSE(outcome.exited) << what;
    EXPECT_TRUE(SimMessageBoxes().empty()) << what;
    // Registration deletes nothing but a launcher script of its own that a
    // failed write left cut short.
    for (const SimDeletion &deleted : SimDeletions())
      EXPECT_EQ(deleted.path, kPrefix + "Zelk.bat") << what;
    // The Group value comes only after the entry, and nothing is half
    // written: a value is there whole or not at all.
    bool entry = SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntry);
    std::string group = Text(HKEY_CURRENT_USER, kProduct, "Group");
    EXPECT_TRUE(group == "(none)" || (group == std::string("ZELK", 5) && entry)) << what;
    std::string display = Text(HKEY_LOCAL_MACHINE, kEntry, "DisplayName");
    EXPECT_TRUE(display == "(none)" || display == std::string("ZELK file manager", 18)) << what;
    std::string command = Text(HKEY_LOCAL_MACHINE, kEntry, "UninstallString");
    EXPECT_TRUE(command == "(none)" || command == kModule + '\0' ||
                command == "\"" + kModule + "\"" + '\0')
        << what << ": " << command;
    EXPECT_FALSE(SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct)) << what;
    // A launcher script, when there is one, holds its whole line.
    std::vector<std::string> expectedFiles = {kPrefix + "uninstall.exe", kPrefix + "zelk.exe"};
    if (GetParam().platform == VER_PLATFORM_WIN32_WINDOWS) {
      if (SimPathExists(kPrefix + "Zelk.bat")) {
        // The quoted path, or the short form when the conversion to the
        // OEM code page did not come back whole.
        // A write cut short is taken away again; only when that deletion
        // fails as well (every later call failing) may a part remain.
        std::string line = SimReadFile(kPrefix + "Zelk.bat");
        const std::string quoted = "\"" + kPrefix + "Zelk.exe\"\r\n";
        const std::string shortForm = "C:\\PROGRA~1\\Zelk\\Zelk.exe\r\n";
        if (GetParam().persistent) {
          EXPECT_TRUE(quoted.compare(0, line.size(), line) == 0 ||
                      shortForm.compare(0, line.size(), line) == 0)
              << what << ": " << line;
        } else {
          EXPECT_TRUE(line == quoted || line == shortForm) << what << ": " << line;
        }
        EXPECT_TRUE(SimPathExists(kPrefix + "$UseBat.$$$")) << what;
        expectedFiles.push_back(kPrefix + "Zelk.bat");
      }
      if (SimPathExists(kPrefix + "$UseBat.$$$")) {
        EXPECT_EQ(SimReadFile(kPrefix + "$UseBat.$$$"), "") << what;
        expectedFiles.push_back(kPrefix + "$UseBat.$$$");
      }
    }
    std::vector<std::string> files = SimListTree(kProgramDir);
    std::sort(files.begin(), files.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(files, expectedFiles) << what;
  }

  // The warning box, with texts that a failed string-table load or module
  // query may have left empty.
  static bool IsWarningText(const std::string &text) {
    for (const std::string &completed : {std::string(TEXT_COMPLETED), std::string()})
      for (const std::string &module : {kModule, std::string()})
        for (const std::string &manual :
             {"You should delete " + module + " manually", std::string()})
          if (text == completed + "\n" + manual) return true;
    return false;
  }

  // In a directory that only an elevated uninstallation makes.
  static bool IsPrivate(const std::string &path) {
    return Lower(path).compare(0, kPrivateDirectories.size() + 5,
                               Lower(kPrivateDirectories) + "zelk-") == 0;
  }

  // elevated: 1 or 0, or -1 when a failed lookup may or may not have been
  // the elevation query's (the launch then tells).
  void CheckUninstallation(const Outcome &outcome, int elevatedPath, const std::string &what) {
    bool elevated = elevatedPath == 1;
    const std::vector<SimMessageBox> &boxes = SimMessageBoxes();
    const UINT question = MB_SETFOREGROUND | MB_ICONQUESTION | MB_YESNO;
    const UINT error = MB_SETFOREGROUND | MB_ICONERROR;
    const UINT information = MB_SETFOREGROUND | MB_ICONINFORMATION;
    ASSERT_LE(boxes.size(), 5u) << what;
    // A text that cannot be loaded from the string table comes out empty.
    for (const SimMessageBox &box : boxes) {
      EXPECT_TRUE(box.caption == TEXT_TITLE || box.caption.empty()) << what;
      EXPECT_EQ(box.owner, nullptr) << what;
    }
    bool listFailed = false;
    bool warned = false;
    bool stays = false;
    bool atRestart = false;
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].flags, question) << what;
      EXPECT_TRUE(boxes[0].text == TEXT_CONFIRM_UNINSTALL || boxes[0].text.empty()) << what;
    }
    for (size_t i = 1; i < boxes.size(); i++) {
      const SimMessageBox &box = boxes[i];
      if (box.flags == kRetryStyle) {
        EXPECT_FALSE(stays || atRestart || warned) << what;
      } else if (box.flags == kStaysStyle) {
        stays = true;
      } else if (box.flags == information && IsWarningText(box.text)) {
        warned = true;
      } else if (box.flags == information) {
        // The box that ends the uninstall: the next start, and the folders
        // kept (a failed check keeps a folder rather than guess).
        const std::string kept = std::string("\n\n") + TEXT_KEPT_FOR_USER + "\n";
        const std::string restart = TEXT_AT_RESTART;
        const std::string completed = TEXT_COMPLETED;
        EXPECT_TRUE(box.text == restart || box.text.empty() ||
                    box.text.compare(0, restart.size() + kept.size(), restart + kept) == 0 ||
                    box.text.compare(0, completed.size() + kept.size(), completed + kept) == 0)
            << what << ": " << box.text;
        atRestart = atRestart || box.text.compare(0, restart.size(), restart) == 0 ||
                    box.text.empty();
      } else {
        listFailed = true;
        EXPECT_EQ(box.flags, error) << what;
        EXPECT_EQ(i, 1u) << what;
        EXPECT_TRUE(box.text == kNoListFile || box.text == " Uninstall.lst")
            << what << ": " << box.text;
      }
    }

    // Unregistered only when what stays goes at the next start.
    if (SimPathExists(kPrefix + "zelk.exe") && !SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntry)) {
      bool scheduled = false;
      for (const std::string &path : SimPendingDeletions())
        if (Lower(path) == Lower(kPrefix + "zelk.exe")) scheduled = true;
      if (SimPathExists("C:\\WINDOWS\\WININIT.INI") &&
          Lower(SimReadFile("C:\\WINDOWS\\WININIT.INI")).find("\\zelk\\zelk.exe\r\n") !=
              std::string::npos)
        scheduled = true;
      EXPECT_TRUE(scheduled) << what << ": unregistered, zelk.exe neither gone nor scheduled";
      EXPECT_TRUE(atRestart) << what << ": the rest goes at the next start without a word";
    }
    // Whatever fails, the lines other programs left for the next start stay.
    if (GetParam().platform == VER_PLATFORM_WIN32_WINDOWS && !GetParam().persistent) {
      ASSERT_TRUE(SimPathExists("C:\\WINDOWS\\WININIT.INI")) << what;
      std::string wininit = SimReadFile("C:\\WINDOWS\\WININIT.INI");
      const std::string head = "[boot]\r\nA=1\r\n[rename]\r\n";
      EXPECT_EQ(wininit.compare(0, head.size(), head), 0) << what << ": " << wininit;
      EXPECT_EQ(wininit.substr(wininit.size() - 16), "NUL=C:\\OLD.TXT\r\n") << what << ": " << wininit;
    }
    if (stays) {
      EXPECT_TRUE(SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntry)) << what;
      EXPECT_TRUE(SimPathExists(kPrefix + "Uninstall.lst")) << what;
      EXPECT_TRUE(SimPathExists(kGroupFolder)) << what;
    }

    // Only the program directory and the program group lose anything.
    for (const SimDeletion &deletion : SimDeletions())
      EXPECT_TRUE(Under(deletion.path, kProgramDir) || Under(deletion.path, kGroupFolder) ||
                  Lower(deletion.path) == Lower(kScript) || IsPrivate(deletion.path))
          << what << ": deleted " << deletion.path;
    EXPECT_TRUE(SimPathExists("C:\\Program Files\\Other\\keep.txt")) << what;
    EXPECT_EQ(SimFileAttributes("C:\\Program Files\\Other\\keep.txt"),
              (DWORD)FILE_ATTRIBUTE_READONLY)
        << what;
    EXPECT_TRUE(SimPathExists("C:\\keep.txt")) << what;
    EXPECT_TRUE(SimRegistryKeyExists(HKEY_CURRENT_USER, "Software\\Other")) << what;
    // The executable goes only through the script, after this process.
    EXPECT_TRUE(SimPathExists(kModule)) << what;

    bool removedAnything = !SimDeletions().empty() ||
                           !SimRegistryKeyExists(HKEY_CURRENT_USER, kProduct) ||
                           !SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kProduct) ||
                           !SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntry);
    bool confirmed = !boxes.empty() && SimPendingAnswers() < queued;
    if (!confirmed || listFailed) {
      // Declined, or no list: everything stays.
      EXPECT_FALSE(removedAnything) << what;
      EXPECT_TRUE(SimLaunches().empty()) << what;
      EXPECT_FALSE(warned) << what;
    }
    bool launched = !SimLaunches().empty();
    EXPECT_LE(SimLaunches().size(), 1u) << what;
    // Once confirmed with a list, the end is a started script, the
    // warning, or the box saying that the product stays; never silence,
    // and only one of them.
    if (confirmed && !listFailed) {
      EXPECT_EQ((int)launched + (int)warned + (int)stays, 1) << what;
    }
    if (launched) {
      // Started only after the script was written whole, and then ended.
      EXPECT_TRUE(outcome.exited) << what;
      // Elevated, by the system's command processor from a private
      // directory; else from the temporary directory.
      const SimLaunch &launch = SimLaunches()[0];
      std::string scriptPath = kScript;
      std::string lastLine = "Uninstall.Zelk.Bat\"";
      if (elevatedPath < 0) elevated = launch.hasApplication;
      if (elevated) {
        EXPECT_EQ(launch.application, kSystemCmd) << what;
        size_t open = launch.commandLine.rfind(" \"\"");
        ASSERT_NE(open, std::string::npos) << what;
        scriptPath = launch.commandLine.substr(open + 3, launch.commandLine.size() - open - 5);
        EXPECT_TRUE(IsPrivate(scriptPath)) << what << ": " << scriptPath;
        lastLine = "";
      } else {
        EXPECT_FALSE(launch.hasApplication) << what;
      }
      ASSERT_TRUE(SimPathExists(scriptPath)) << what;
      // Paths in their own or their short form; nineteen lines, the last
      // without a line end.
      std::string script = SimReadFile(scriptPath);
      size_t firstEnd = script.find("\r\n");
      ASSERT_NE(firstEnd, std::string::npos) << what;
      EXPECT_EQ(script.substr(firstEnd - 6, 8), "\" wait\r\n") << what;
      if (elevated) {
        // The script and its directory, each in its own or its short form.
        std::string last = script.substr(script.rfind("\r\n") + 2);
        size_t rd = last.find("\" & rd \"");
        ASSERT_NE(rd, std::string::npos) << what << ": " << last;
        EXPECT_EQ(last.compare(0, 5, "del \""), 0) << what << ": " << last;
        EXPECT_TRUE(IsPrivate(last.substr(5, rd - 5))) << what << ": " << last;
        EXPECT_TRUE(IsPrivate(last.substr(rd + 8))) << what << ": " << last;
        EXPECT_EQ(last.back(), '"') << what << ": " << last;
      } else {
        ASSERT_GE(script.size(), lastLine.size()) << what;
        EXPECT_EQ(script.substr(script.size() - lastLine.size()), lastLine) << what;
      }
      size_t lines = 1;
      for (size_t at = script.find("\r\n"); at != std::string::npos; at = script.find("\r\n", at + 2))
        lines++;
      EXPECT_EQ(lines, 19u) << what;
    } else if (!GetParam().persistent) {
      // A script that was never started, whole or cut short, is deleted
      // again, unless the deletion fails too.
      EXPECT_FALSE(SimPathExists(kScript)) << what << ": a script that was never started";
      // Nor a private directory, with or without a script.
      for (const std::string &entry : SimListTree(kPrivateDirectories))
        EXPECT_FALSE(IsPrivate(entry)) << what << ": left " << entry;
    }
  }
};

TEST_P(FaultMatrix, EveryCallFailingInTurnEndsInAnAllowedState) {
  // A run without faults counts the calls, and must complete.
  Install();
  long first = SimCallCount();
  Outcome clean = RunProgram();
  long calls = SimCallCount() - first;
  ASSERT_GT(calls, 10);
  RecordProperty("injectedFaults", (int)calls);
  EXPECT_EQ(clean.code, 0u);
  if (GetParam().scenario == REGISTRATION) {
    EXPECT_EQ(Text(HKEY_CURRENT_USER, kProduct, "Group"), std::string("ZELK", 5));
  } else if (GetParam().held && GetParam().platform == VER_PLATFORM_WIN32_NT &&
             !GetParam().elevated) {
    // Nothing can be scheduled without administrator rights: it stays.
    EXPECT_FALSE(clean.exited);
    EXPECT_TRUE(SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntry));
    EXPECT_FALSE(SimPathExists(kPrefix + "Doc"));
    EXPECT_TRUE(SimPathExists(kGroupFolder));
    EXPECT_EQ(SimMessageBoxes().size(), 4u);
  } else {
    EXPECT_TRUE(clean.exited);
    EXPECT_FALSE(SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kEntry));
    EXPECT_FALSE(SimPathExists(kPrefix + "Doc"));
    EXPECT_FALSE(SimPathExists(kGroupFolder));
    EXPECT_EQ(SimMessageBoxes().size(), GetParam().held ? 4u : 1u);
    if (GetParam().held) {
      // Each new call is made, so each is failed in turn below.
      for (const char *call : {"LoadLibraryA", "RmStartSession", "RmRegisterResources",
                               "RmGetList", "RmEndSession", "FreeLibrary", "MultiByteToWideChar",
                               "WideCharToMultiByte"})
        EXPECT_NE(std::find(SimCalls().begin(), SimCalls().end(), call), SimCalls().end()) << call;
      EXPECT_NE(std::find(SimCalls().begin(), SimCalls().end(),
                          GetParam().platform == VER_PLATFORM_WIN32_NT ? "MoveFileExA"
                                                                       : "GetWindowsDirectoryA"),
                SimCalls().end());
    }
  }

  // Bytes reach the disk when a stream closes, so that is where a full disk
  // shows: a failing close must cost the script it was writing.
  long closesThatLostAScript = 0;
  for (long n = 1; n <= calls; n++) {
    Install();
    long base = SimCallCount();
    SimFailNthCall(n, GetParam().persistent);
    Outcome outcome = RunProgram();
    const std::vector<std::string> &log = SimCalls();
    const std::string failed = base + n - 1 < (long)log.size() ? log[base + n - 1] : "?";
    const std::string what = "call " + std::to_string(n) + " of " + std::to_string(calls) + " (" +
                             failed + ")" +
                             (GetParam().persistent ? " and every later one" : "") + " failing";
    EXPECT_EQ(outcome.code, 0u) << what;
    // A handle stays open only when the call that would close it failed.
    long failedReleases = 0;
    for (long at = base + n - 1; at < (long)log.size(); at++) {
      if (IsRelease(log[at])) failedReleases++;
      if (!GetParam().persistent) break;
    }
    EXPECT_LE(SimOpenHandleCount(), failedReleases) << what << ": " << SimOpenHandleReport();
    for (const std::string &problem : SimProblems()) ADD_FAILURE() << what << ": " << problem;
    // A failed elevation query means no elevation: the specified path. (The
    // other lookups failing end in the warning, not in a launch.)
    bool queryFailed = failed == "GetModuleHandleA" || failed == "GetProcAddress" ||
                       failed == "OpenProcessToken" || failed == "GetTokenInformation";
    if (GetParam().scenario == REGISTRATION)
      CheckRegistration(outcome, what);
    else
      CheckUninstallation(outcome, !GetParam().elevated ? 0 : queryFailed ? -1 : 1, what);
    if (failed == "CloseStream" && !GetParam().persistent) {
      bool warned = false;
      for (const SimMessageBox &box : SimMessageBoxes())
        if (box.flags == (MB_SETFOREGROUND | MB_ICONINFORMATION)) warned = true;
      if (GetParam().scenario == UNINSTALLATION ? warned && !SimPathExists(kScript)
                                                : !SimPathExists(kPrefix + "Zelk.bat") &&
                                                      SimPathExists(kPrefix + "$UseBat.$$$"))
        closesThatLostAScript++;
    }
    if (HasFailure()) break;  // one readable failure, not hundreds
  }
  // An elevated uninstallation writes its script through a handle, not a
  // stream; registration writes one only on the Windows 95 family.
  if (!GetParam().persistent && !GetParam().elevated && !GetParam().held &&
      (GetParam().scenario == UNINSTALLATION || GetParam().platform == VER_PLATFORM_WIN32_WINDOWS)) {
    EXPECT_EQ(closesThatLostAScript, 1) << "no failed close cost a script";
  }
  SimReset();
}

std::string Name(const ::testing::TestParamInfo<Matrix> &info) {
  return std::string(info.param.scenario == REGISTRATION ? "Registration" : "Uninstallation") +
         (info.param.platform == VER_PLATFORM_WIN32_WINDOWS ? "Windows95" : "NT") +
         (info.param.elevated ? "Elevated" : "") + (info.param.held ? "Held" : "") +
         (info.param.persistent ? "Persistent" : "Once");
}

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, FaultMatrix,
    ::testing::Values(Matrix{REGISTRATION, VER_PLATFORM_WIN32_NT, false},
                      Matrix{REGISTRATION, VER_PLATFORM_WIN32_NT, true},
                      Matrix{REGISTRATION, VER_PLATFORM_WIN32_WINDOWS, false},
                      Matrix{REGISTRATION, VER_PLATFORM_WIN32_WINDOWS, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, false},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, false, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, true, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_WINDOWS, false},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_WINDOWS, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, false, false, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, true, false, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, false, true, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_NT, true, true, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_WINDOWS, false, false, true},
                      Matrix{UNINSTALLATION, VER_PLATFORM_WIN32_WINDOWS, true, false, true}),
    Name);

}  // namespace
