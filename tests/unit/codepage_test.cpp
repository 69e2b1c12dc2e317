// The machine's code pages, and uninstall mode on names in double-byte
// pages, where the second byte of a character may be 0x5C ("\") or 0x7C
// ("|") and is then part of the character.
#include <cstring>

#include "messages/messages.h"
#include "registration/registration.h"
#include "uninstall/uninstall.h"
#include "uninstall_world.h"

using namespace world;

namespace {

// Code page 932 (Japanese).
const std::string kHyo = "\x95\x5C";                  // 表, second byte "\"
const std::string kSo = "\x83\x5C";                   // ソ, second byte "\"
const std::string kPo = "\x83\x7C";                   // ポ, second byte "|"
const std::string kA = "\x83\x41";                    // ア, second byte "A"
const std::string kDzi = "\x83\x61";                  // ヂ, second byte "a"
const std::string kYoteiHyo = "\x97\x5C\x92\xE8\x95\x5C";  // 予定表
const std::string kNouryoku = "\x94\x5C\x97\xCD";     // 能力
// Code page 936 (Simplified Chinese).
const std::string kJou = "\x81\x5C";  // 乗, second byte "\"
const std::string kOku = "\x83\x7C";  // 億, second byte "|"

class CodePageSim : public SimTest {};

TEST_F(CodePageSim, LeadBytesAndConversionsFollowThePages) {
  struct Lead {
    unsigned page;
    unsigned char byte;
    bool lead;
  } leads[] = {
      {932, 0x81, true},  {932, 0x9F, true},  {932, 0xA0, false}, {932, 0xE0, true},
      {932, 0xFC, true},  {932, 0xFD, false}, {932, 0x5C, false}, {936, 0x80, false},
      {936, 0x81, true},  {936, 0xFE, true},  {949, 0xB0, true},  {950, 0xA3, true},
      {1252, 0x81, false}, {1251, 0xFF, false},
  };
  for (const Lead &c : leads) {
    SimSetCodePages(c.page, c.page);
    EXPECT_EQ(IsDBCSLeadByte(c.byte) != 0, c.lead) << c.page << " " << std::hex << (int)c.byte;
  }

  struct Conversion {
    unsigned ansi, oem;
    std::string ansiText, oemText;
    bool back;  // the OEM text converts back to the ANSI one
  } conversions[] = {
      {1251, 866, "C:\\\xFF\xE9", "C:\\\xEF\xA9", true},  // я and й
      {1250, 852, "\xB3" "x", "\x88" "x", true},          // ł
      {932, 932, kYoteiHyo + "\\" + kPo, kYoteiHyo + "\\" + kPo, true},
      {936, 936, kJou + kOku, kJou + kOku, true},
      {1252, 850, "\x80" "uro", "?uro", false},  // no euro sign in 850
      {1251, 866, "\x80", "?", false},           // nor Serbian Dje in 866
  };
  for (const Conversion &c : conversions) {
    SimSetCodePages(c.ansi, c.oem);
    std::string oem = c.ansiText;
    ASSERT_TRUE(CharToOemBuffA(c.ansiText.c_str(), &oem[0], (DWORD)oem.size()));
    EXPECT_EQ(oem, c.oemText) << c.ansi;
    std::string back = oem;
    ASSERT_TRUE(OemToCharBuffA(oem.c_str(), &back[0], (DWORD)back.size()));
    EXPECT_EQ(back == c.ansiText, c.back) << c.ansi;
  }
}

TEST_F(CodePageSim, NamesCompareInUnicodeCaseIgnored) {
  struct Case {
    unsigned page;
    std::string made, asked;
    bool same;
  } cases[] = {
      {1252, "\xFF", "\x9F", true},           // ÿ and Ÿ
      {1251, "\xFF", "\xDF", true},           // я and Я
      {1251, "\xFF", "\x9F", false},          // я and џ
      {932, kA, kDzi, false},                 // second bytes one case apart in ASCII
      {932, "\x82\x81", "\x82\x60", true},    // full-width a and A
      {932, "\x83\xBF", "\x83\x9F", true},    // Greek alpha
      {932, "\x84\x91", "\x84\x60", true},    // Cyrillic ya
      {936, "\xA3\xE1", "\xA3\xC1", true},    // full-width a and A
      {950, "\xA3\x5C", "\xA3\x44", true},    // Greek alpha, second byte "\"
      {932, kHyo, kSo, false},
  };
  for (const Case &c : cases) {
    SimReset();
    SimSetCodePages(c.page, c.page);
    SimAddFile("C:\\D\\" + c.made + ".txt");
    const std::string asked = "C:\\D\\" + c.asked + ".txt";
    EXPECT_EQ(GetFileAttributesA(asked.c_str()) != INVALID_FILE_ATTRIBUTES, c.same) << c.page;
    HANDLE file = CreateFileA(asked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(file == INVALID_HANDLE_VALUE, c.same) << c.page;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
}

TEST_F(CodePageSim, ASecondByteIsNoSeparatorNorWildcardMatch) {
  SimSetCodePages(932, 932);
  const std::string dir = "C:\\" + kYoteiHyo;
  SimAddFile("C:\\" + kSo);
  SimAddFile(dir + "\\" + kSo, "x");
  // A file whose name ends in 0x5C is a file, not a directory asked for.
  EXPECT_EQ(GetFileAttributesA((dir + "\\" + kSo).c_str()), (DWORD)FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(SimListTree(dir), std::vector<std::string>{dir + "\\" + kSo});
  char full[MAX_PATH];
  char *filePart = nullptr;
  ASSERT_GT(GetFullPathNameA((dir + "\\" + kSo).c_str(), MAX_PATH, full, &filePart), 0u);
  EXPECT_EQ(std::string(filePart ? filePart : ""), kSo);

  // "?" takes one character, a double-byte one whole (in the root, where
  // "." and ".." are not listed).
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("C:\\?", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::string(found.cFileName), kSo);
  FindClose(search);
  EXPECT_EQ(FindFirstFileA("C:\\??", &found), INVALID_HANDLE_VALUE);
}

TEST_F(CodePageSim, ShortNamesKeepCharactersWhole) {
  struct Case {
    unsigned ansi, oem;
    std::string shortName;
  } cases[] = {
      {932, 932, kYoteiHyo + "~1"},
      // An OEM page without the characters: one "_" each.
      {932, 437, "____~1"},
  };
  for (const Case &c : cases) {
    SimReset();
    SimSetCodePages(c.ansi, c.oem);
    SimAddDirectory("C:\\" + kYoteiHyo + kSo);
    char buffer[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(("C:\\" + kYoteiHyo + kSo).c_str(), buffer, MAX_PATH), 0u);
    EXPECT_EQ(std::string(buffer), "C:\\" + c.shortName) << c.oem;
    EXPECT_EQ(GetFileAttributesA(buffer), (DWORD)FILE_ATTRIBUTE_DIRECTORY) << c.oem;
  }
}

using DoubleByteListTest = SimTest;

// Names ending in a character whose second byte is "\" or "|", line ends
// trimmed behind them, in one pass when each directory follows its contents.
TEST_F(DoubleByteListTest, DeletesWhatTheListNamesInOnePass) {
  struct Case {
    unsigned page;
    std::vector<std::string> files;
    std::string list;
  } cases[] = {
      {932,
       {kYoteiHyo + "\\" + kNouryoku + ".txt", kSo + "\\" + kPo, kHyo, kA},
       kYoteiHyo + "\\" + kNouryoku + ".txt\r\n" + kYoteiHyo + " \t\r\n" + kSo + "\\" + kPo +
           "\r\n" + kSo + "\r\n" + kHyo + "\n" + kA},
      {936, {kJou + "\\" + kOku, kOku + kJou}, kJou + "\\" + kOku + "\r\n" + kJou + "\r\n" +
                                                   kOku + kJou + "  \r\n"},
  };
  for (const Case &c : cases) {
    SimReset();
    SimSetCodePages(c.page, c.page);
    for (const std::string &file : c.files) SimAddFile(In(file));
    SimAddFile(In(kDzi));  // not listed: ア is not ヂ

    EXPECT_EQ(RunListPasses(c.list), 2) << c.page;

    std::vector<std::string> left = SimListTree(kProgramDir);
    std::vector<std::string> expected = {kList, In(kDzi)};
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << c.page;
  }
}

// Entries that leave the directory, or pass through a link, whatever
// their names hold; the levels checked for one entry are told apart from
// the next entry's by characters, not bytes.
TEST_F(DoubleByteListTest, ContainmentAndLinksHoldForDoubleByteNames) {
  const std::string entries[] = {
      "..\\" + kHyo + "\\victim.txt",
      kHyo + "\\..\\..\\" + kHyo + "\\victim.txt",
      kSo + "\\victim.txt",                   // a junction named ソ
      kYoteiHyo + "\\" + kSo + "\\victim.txt",  // a junction inside a plain directory
      kYoteiHyo + "\\" + kPo + "\\victim.txt",  // the same, after a plain entry there
  };
  for (const std::string &entry : entries) {
    SimReset();
    SimSetCodePages(932, 932);
    SimAddFile("C:\\Program Files\\" + kHyo + "\\victim.txt", "", FILE_ATTRIBUTE_READONLY);
    SimAddFile("C:\\Elsewhere\\victim.txt", "", FILE_ATTRIBUTE_READONLY);
    SimMakeJunction(In(kSo), "C:\\Elsewhere");
    SimMakeJunction(In(kYoteiHyo + "\\" + kSo), "C:\\Elsewhere");
    SimMakeJunction(In(kYoteiHyo + "\\" + kPo), "C:\\Elsewhere");
    SimAddFile(In(kYoteiHyo + "\\ok.txt"));

    RunListPasses(kYoteiHyo + "\\ok.txt\r\n" + entry + "\r\n");

    ASSERT_EQ(SimDeletions().size(), 1u) << entry;
    EXPECT_EQ(SimDeletions()[0].path, In(kYoteiHyo + "\\ok.txt")) << entry;
    EXPECT_EQ(SimFileAttributes("C:\\Program Files\\" + kHyo + "\\victim.txt"),
              (DWORD)FILE_ATTRIBUTE_READONLY)
        << entry;
    EXPECT_EQ(SimFileAttributes("C:\\Elsewhere\\victim.txt"), (DWORD)FILE_ATTRIBUTE_READONLY)
        << entry;
  }
}

// The program directory ends at the module path's last backslash, not at
// a second byte 0x5C in the executable's own name: "表.exe" would otherwise
// make every entry a name beginning with "表" beside it.
TEST_F(DoubleByteListTest, TheProgramDirectoryEndsAtTheRealLastBackslash) {
  SimSetCodePages(932, 932);
  SetMessageInstance(SimInstance());
  const std::string directory = "C:\\Zelk";
  SimSetModulePath(directory + "\\" + kHyo + ".exe");
  SimAddFile(directory + "\\" + kHyo + ".exe", "MZ");
  SimAddFile(directory + "\\a.txt");
  SimAddFile(directory + "\\" + kHyo + "a.txt");  // the user's, not listed
  SimAddFile(directory + "\\Uninstall.lst", "a.txt\r\n");
  SimSetCurrentDirectory(directory);
  SimQueueAnswer(IDYES);
  SimQueueAnswer(IDOK);
  try {
    RunUninstall();
  } catch (const SimProcessExit &) {
  }
  EXPECT_FALSE(SimPathExists(directory + "\\a.txt"));
  EXPECT_TRUE(SimPathExists(directory + "\\" + kHyo + "a.txt"));
  EXPECT_FALSE(SimPathExists(directory + "\\Uninstall.lst"));
  // The user's file keeps the program directory, and the last box says so.
  ASSERT_EQ(SimMessageBoxes().size(), 2u);
  EXPECT_EQ(SimMessageBoxes()[1].text, std::string(TEXT_COMPLETED) + "\n\n" + TEXT_KEPT_FOR_USER +
                                           "\n" + directory + "\n");
}

// On the Windows 95 family register mode writes its launcher and marker
// into the program directory, not beside it under a name that begins with
// the executable's first byte.
TEST_F(DoubleByteListTest, TheLauncherGoesIntoTheProgramDirectory) {
  SimSetCodePages(932, 932);
  SimSetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
  const std::string directory = "C:\\" + kSo + kPo;
  const std::string module = directory + "\\" + kHyo + ".exe";
  SimSetModulePath(module);
  SimAddFile(module, "MZ");
  WriteLauncherScript();
  std::vector<std::string> made = SimListTree(directory);
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{directory + "\\$UseBat.$$$", directory + "\\Zelk.bat",
                                            module}));
  EXPECT_EQ(SimReadFile(directory + "\\Zelk.bat"), directory + "\\Zelk.exe\r\n");
}

// A group named with second bytes 0x5C and 0x7C: its folder and what the
// folder holds go.
TEST_F(DoubleByteListTest, AGroupOfDoubleByteNamesIsRemoved) {
  SimSetCodePages(936, 936);
  SimSetProgramsFolder(kPrograms);
  const std::string group = kOku + kJou;
  SimAddFile(kPrograms + "\\" + group + "\\ZELK.lnk");
  SimAddFile(kPrograms + "\\" + group + "\\" + kJou + ".lnk");
  SetGroup(group);
  RemoveProgramGroup();
  EXPECT_FALSE(SimPathExists(kPrograms + "\\" + group));
}

// A group folder named ソ (83 5C) that is a junction leads elsewhere: what
// lies there stays. Its name ends in 0x5C, which is no separator before
// the end of the path.
TEST_F(DoubleByteListTest, AGroupFolderThatIsALinkIsLeftAloneWhateverItsName) {
  SimSetCodePages(932, 932);
  SimSetProgramsFolder(kPrograms);
  SimAddFile("C:\\Elsewhere\\Editor.lnk");
  SimMakeJunction(kPrograms + "\\" + kSo, "C:\\Elsewhere");
  SetGroup(kSo);
  RemoveProgramGroup();
  EXPECT_TRUE(SimPathExists("C:\\Elsewhere\\Editor.lnk"));
}

// The script for a program in `directory`, its paths in the form given.
std::string ExpectedScript(const std::string &module, const std::string &directory,
                           const std::string &lastLine) {
  std::string attempt = "del \"" + module + "\"\r\nrd \"" + directory + "\"\r\nif not exist \"" +
                        module + "\" goto done\r\n";
  return "\"" + module + "\" wait\r\n" + attempt + attempt + attempt + attempt + attempt +
         ":done\r\nif exist \"" + module + "\" \"" + module + "\" Warning\r\n" + lastLine;
}

// Both scripts, the user's and the elevated one, carry double-byte paths
// to the command processor as the same names: "%" doubled, second bytes
// untouched, the short form where the OEM page lacks a character.
TEST_F(DoubleByteListTest, BothScriptsCarryDoubleBytePaths) {
  struct Case {
    unsigned ansi, oem;
    std::string directory, written;
  } cases[] = {
      {932, 932, "C:\\" + kYoteiHyo + " 100%\\" + kSo + kPo,
       "C:\\" + kYoteiHyo + " 100%%\\" + kSo + kPo},
      {936, 936, "C:\\" + kJou + "%" + kOku, "C:\\" + kJou + "%%" + kOku},
      // A pair no system has, to reach the short form: 437 lacks them all.
      {932, 437, "C:\\" + kHyo + kSo, "C:\\__~1"},
  };
  for (const Case &c : cases) {
    for (int elevated = 0; elevated < 2; elevated++) {
      SimReset();
      SimSetCodePages(c.ansi, c.oem);
      if (elevated) SimSetElevation(SIM_ELEVATED);
      const std::string module = c.directory + "\\ZELKUN.EXE";
      SimAddFile(module, "MZ");
      SimSetCurrentDirectory(c.directory);
      char scriptPath[MAX_PATH];
      ASSERT_EQ(WriteSelfRemovalScript(module.c_str(), elevated, scriptPath), 1)
          << c.ansi << " " << c.oem << " " << elevated;
      std::string script = scriptPath;
      std::string lastLine = "del \"" + script + "\"";
      if (elevated)
        lastLine += " & rd \"" + script.substr(0, script.rfind('\\')) + "\"";
      EXPECT_EQ(SimReadFile(script), ExpectedScript(c.written + "\\ZELKUN.EXE", c.written, lastLine))
          << c.ansi << " " << c.oem << " " << elevated;
    }
  }
}

}  // namespace
