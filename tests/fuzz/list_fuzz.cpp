// List file bytes into the whole uninstall sequence, over a program
// directory made from the input: nested directories, read-only, hidden and
// system files, files in use, a junction leading out, and decoys outside
// the directory (one in a sibling whose name extends the directory's).
//
// Input: byte 0 selects the platform family (bit 0), the junction (bit 1)
// administrator rights (bit 2: the NT family schedules what stays) and
// the ANSI code page (bits 3 to 5: 1252, 932, 936, 949, 950, 1251, 1250,
// and 1252 again), whose names the entries take; byte 1 the number of
// entries; two bytes per entry (kind and
// attributes; parent and name); the rest is the list file, where the bytes
// 1 to 6 stand for the relative path of entry 0 to 5.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/entry.h"
#include "fuzz_support.h"
#include "resources/strings.h"
#include "uninstall/uninstall.h"

using fuzz::StartsWith;

namespace {

// Names as the system compares them, in the page of this input.
std::string Key(const std::string &path) { return SimFoldName(path); }

const std::string kProgramDir = "C:\\Program Files\\Zelk";
const std::string kPrefix = kProgramDir + "\\";
const std::string kModule = kPrefix + "uninstall.exe";
const std::string kList = kPrefix + "Uninstall.lst";
const std::string kPrograms = "C:\\Menu\\Programs";
const std::string kGroupFolder = kPrograms + "\\ZELK";
const std::string kTemp = "C:\\WINDOWS\\TEMP\\";
const std::string kJunction = "j";
const int kLinePiece = 519;  // one read of a list line
// Folded once: the checks compare every path the tree holds with these.
const std::string kFoldedPrefix = Key(kPrefix);
const std::string kFoldedGroupFolder = Key(kGroupFolder);
const std::string kFoldedTemp = Key(kTemp);
const std::string kFoldedList = Key(kList);

// Names without a distinct short form, so that an entry and its deletion
// name the file alike (other pages run with short names off). In the
// double-byte pages, characters whose second byte is "\\" or "|", and two
// names one case apart; in the single-byte pages, letters one case apart
// and letters a byte apart.
struct Page {
  unsigned ansi, oem;
  const char *names[8];
};
const Page kPages[8] = {
    {1252, 850, {"a", "b", "c", "d", "e", "x.txt", "y", "ab"}},
    {932, 932, {"a", "\x95\x5C", "\x83\x5C", "\x83\x7C", "\x83\x41", "\x83\x61.txt",
                "\x82\x81", "\x82\x60"}},  // 表 ソ ポ ア ヂ ａ Ａ
    {936, 936, {"a", "\x81\x5C", "\x83\x7C", "\x81\x5C\x83\x7C", "b", "x.txt", "\xA3\xE1",
                "\xA3\xC1"}},  // 乗 億 乗億 ａ Ａ
    {949, 949, {"a", "\xC7\xD1", "\xB1\xDB", "\xC7\xD1\xB1\xDB", "b", "x.txt", "\xA3\xE1",
                "\xA3\xC1"}},  // 한 글 한글 ａ Ａ
    {950, 950, {"a", "\xB3\x5C", "\xA5\x5C", "\xA3\x7C", "\xA3\x5C", "x.txt", "\xA3\x44",
                "b"}},  // 許 功 ㄍ α Α
    {1251, 866, {"a", "\xFF", "\xDF", "\x9F", "\x8F", "x.txt", "\xE9", "b"}},  // я Я џ Џ й
    {1250, 852, {"a", "\xB3", "\xA3", "\x9E", "\x8E", "x.txt", "\xF3", "b"}},  // ł Ł ž Ž ó
    {1252, 850, {"a", "b", "c", "d", "e", "x.txt", "y", "ab"}},
};

struct Entry {
  std::string relative;
  bool directory;
  bool inUse;
};

void AddOutside() {
  SimAddFile("C:\\Program Files\\Zelk2\\a", "", FILE_ATTRIBUTE_READONLY);
  SimAddFile("C:\\Program Files\\Other\\a", "", FILE_ATTRIBUTE_HIDDEN);
  SimAddFile("C:\\a", "", FILE_ATTRIBUTE_READONLY);
  SimAddFile("C:\\Elsewhere\\a", "", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  SimAddFile("C:\\Elsewhere\\d\\b");
  SimAddFile(kGroupFolder + "\\ZELK.lnk");
  SimRegistryPutText(HKEY_CURRENT_USER, "Software\\Zelk", "Group", "ZELK");
  SimRegistryPutText(HKEY_LOCAL_MACHINE, "Software\\Zelk", "Group", "ZELK");
  SimRegistryPutText(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELK manager",
                     "UninstallString", kModule);
}

std::vector<Entry> AddProgramDirectory(fuzz::Bytes &in, bool junction, const Page &page) {
  SimAddFile(kModule, "MZ");
  if (junction) SimMakeJunction(kPrefix + kJunction, "C:\\Elsewhere");
  std::vector<Entry> entries;
  std::vector<std::string> directories;  // relative paths
  std::set<std::string> taken = {Key(kJunction), Key("uninstall.exe"), Key("uninstall.lst")};
  unsigned count = in.Next() % 13;
  for (unsigned i = 0; i < count; i++) {
    unsigned kind = in.Next(), place = in.Next();
    std::string parent;
    if ((place & 7) && !directories.empty())
      parent = directories[((place & 7) - 1) % directories.size()] + "\\";
    std::string relative = parent + page.names[(place >> 3) % 8];
    if (!taken.insert(Key(relative)).second) continue;
    DWORD attributes = 0;
    if (kind & 4) attributes |= FILE_ATTRIBUTE_READONLY;
    if (kind & 8) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (kind & 16) attributes |= FILE_ATTRIBUTE_SYSTEM;
    bool directory = (kind & 3) >= 2;
    bool inUse = !directory && (kind & 32);
    if (directory) {
      SimAddDirectory(kPrefix + relative, attributes);
      directories.push_back(relative);
    } else {
      SimAddFile(kPrefix + relative, "data", attributes ? attributes : FILE_ATTRIBUTE_ARCHIVE);
      if (inUse) SimSetInUse(kPrefix + relative, true);
    }
    entries.push_back({relative, directory, inUse});
  }
  return entries;
}

std::string ExpandList(const std::string &raw, const std::vector<Entry> &entries) {
  std::string list;
  for (char c : raw) {
    unsigned char b = (unsigned char)c;
    if (b >= 1 && b <= 6) {
      if (b - 1u < entries.size()) list += entries[b - 1].relative;
    } else {
      list += c;
    }
  }
  return list;
}

void TrimEnd(std::string *text) {
  while (!text->empty() &&
         ((unsigned char)text->back() <= 0x20 || (unsigned char)text->back() == 0x7F))
    text->pop_back();
}

// What the list names. A line too long for one read is taken in pieces by
// the plain reading, or skipped whole by a stricter one: its pieces count as
// entries and either reading may delete them, but only lines that fit one
// read must be honoured.
struct Listing {
  std::vector<std::string> names;       // every line and every piece
  std::vector<std::string> shortLines;  // lines that fit one read
  long entries = 0;                     // non-empty entries, pieces counted
};

std::string EntryOf(std::string text) {
  text = text.substr(0, text.find('\0'));
  TrimEnd(&text);
  return text;
}

// The directories an entry lies below: its names less one, a run of
// separators being one.
long Levels(const std::string &entry) {
  long names = 0;
  bool inName = false;
  for (char c : entry) {
    const bool separator = c == '\\' || c == '/';
    if (!separator && !inName) names++;
    inName = !separator;
  }
  return names > 0 ? names - 1 : 0;
}

Listing ReadListing(const std::string &list) {
  Listing listing;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    std::string line =
        list.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    start += line.size();
    std::vector<std::string> pieces;
    for (size_t at = 0; at < line.size(); at += kLinePiece) pieces.push_back(line.substr(at, kLinePiece));
    for (const std::string &piece : pieces) {
      std::string entry = EntryOf(piece);
      if (entry.empty()) continue;
      listing.names.push_back(entry);
      listing.entries++;
    }
    std::string whole = EntryOf(line);
    if (pieces.size() > 1 && !whole.empty()) listing.names.push_back(whole);
    if (pieces.size() == 1 && !whole.empty()) listing.shortLines.push_back(whole);
  }
  return listing;
}

// The full path an entry names, and whether it names only a directory:
// "b\" is the directory b, never the file b.
std::string Resolve(const std::string &path, bool *directoryOnly) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  *directoryOnly = false;
  std::string text(full, length);
  // A real separator, not the second byte of a character.
  while (text.size() > 3 && EndsWithBackslash(text.c_str())) {
    *directoryOnly = true;
    text.pop_back();
  }
  return Key(text);
}

// A path every reader takes alike: names of letters, digits, dots,
// underscores and double-byte characters, separated by single
// backslashes, none of dots alone, none ending in a dot, not through the
// junction.
bool PlainEntry(const std::string &entry) {
  if (Key(entry) == Key(kJunction) || StartsWith(Key(entry), Key(kJunction) + "\\"))
    return false;
  std::vector<std::string> parts(1);
  for (size_t at = 0; at < entry.size();) {
    size_t length = SimCharLength(&entry[at], entry.size() - at);
    unsigned char c = (unsigned char)entry[at];
    if (length == 1 && c == '\\') {
      parts.emplace_back();
    } else if (length == 1 && !isalnum(c) && c != '_' && c != '.') {
      return false;
    } else {
      parts.back().append(entry, at, length);
    }
    at += length;
  }
  for (const std::string &part : parts)
    if (part.empty() || part.back() == '.' || part.find_first_not_of('.') == std::string::npos)
      return false;
  return true;
}

// WININIT.INI takes what the Windows 95 family deletes at its next start,
// and becomes WININIT.BAK there.
bool Outside(const std::string &foldedPath) {
  return !StartsWith(foldedPath, kFoldedPrefix) && !StartsWith(foldedPath, kFoldedGroupFolder) &&
         !StartsWith(foldedPath, kFoldedTemp) && foldedPath != Key("C:\\WINDOWS\\WININIT.INI") &&
         foldedPath != Key("C:\\WINDOWS\\WININIT.BAK");
}

std::map<std::string, DWORD> OutsideSnapshot() {
  std::map<std::string, DWORD> snapshot;
  for (const std::string &path : SimListTree("C:\\"))
    if (Outside(Key(path))) snapshot[path] = SimFileAttributes(path);
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  fuzz::Bytes in(data, size);
  fuzz::Machine machine;
  unsigned flags = in.Next();
  const Page &page = kPages[(flags >> 3) & 7];
  SimSetCodePages(page.ansi, page.oem);
  if (&page != &kPages[0] && &page != &kPages[7]) SimSetShortNames("C:", false);
  SimSetPlatformId((flags & 1) ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT);
  const bool elevated = flags & 4;
  if (elevated) SimSetElevation(SIM_ELEVATED);
  SimSetProgramsFolder(kPrograms);
  AddOutside();
  std::vector<Entry> entries = AddProgramDirectory(in, flags & 2, page);
  const std::string list = ExpandList(in.Rest(), entries);
  SimAddFile(kList, list);
  // No input puts anything outside the program directory, so what lies
  // there before the uninstallation is the same for every input.
  static const std::map<std::string, DWORD> outsideBefore = OutsideSnapshot();

  SimQueueAnswer(IDYES);
  // What is in use stays: the question to close it is cancelled, and the
  // box that follows (the next start's, or that the product stays) is
  // answered.
  SimQueueAnswer(IDCANCEL);
  SimQueueAnswer(IDOK);
  // The passes are counted, not logged: a logged call cost an allocation.
  SimSetCallLogging(false);
  SimCountCallsOf("RewindStream");
  unsigned exitCode = 1;
  try {
    exitCode = (unsigned)UninstallerMain(SimInstance(), nullptr, "", SW_SHOWDEFAULT);
  } catch (const SimProcessExit &exit) {
    exitCode = exit.code;
  }
  // Taken now, before the checks' own calls.
  const long rewinds = SimCountedCalls();

  FUZZ_CHECK(exitCode == 0, "exit code " + std::to_string(exitCode));
  const std::vector<SimMessageBox> &boxes = SimMessageBoxes();
  FUZZ_CHECK(!boxes.empty() && boxes[0].text == TEXT_CONFIRM_UNINSTALL, "the confirmation first");
  // Something held: the question to close it. Then one box at most: that
  // the product stays registered (the NT family without administrator
  // rights, or an entry too long to name), or the one that ends the
  // uninstall, naming what goes at the next start on the Windows 95 family
  // (WININIT.INI) and on the NT family with administrator rights
  // (MoveFileExA), and the folders kept for files the list does not name.
  const bool asked = boxes.size() > 1 &&
                     boxes[1].flags == (MB_SETFOREGROUND | MB_ICONWARNING | MB_RETRYCANCEL);
  const size_t closing = asked ? 2 : 1;
  FUZZ_CHECK(boxes.size() <= closing + 1, std::to_string(boxes.size()) + " boxes");
  const bool registered = SimRegistryKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_ENTRY_PATH);
  const std::string last = boxes.size() > closing ? boxes[closing].text : "";
  const std::string restart = TEXT_AT_RESTART;
  const std::string completed = TEXT_COMPLETED;
  const std::string kept = std::string("\n\n") + TEXT_KEPT_FOR_USER + "\n";
  if (registered) {
    FUZZ_CHECK(boxes.size() == closing + 1 &&
                   boxes[closing].flags == (MB_SETFOREGROUND | MB_ICONWARNING) &&
                   SimPathExists(kList),
               "still registered: the box says so, and the list stays");
  } else {
    FUZZ_CHECK(last.empty() || StartsWith(last, restart) || StartsWith(last, completed + kept),
               "the box that ends the uninstall: " + last);
    FUZZ_CHECK(!asked || !last.empty(), "after the question, the box that ends the uninstall");
  }
  fuzz::CheckSimulationClean("after the uninstallation");

  const Listing listing = ReadListing(list);
  std::set<std::string> listedFiles, listedDirectories;
  for (const std::string &entry : listing.names) {
    bool directoryOnly = false;
    std::string resolved = Resolve(kPrefix + entry, &directoryOnly);
    if (resolved.empty()) continue;
    listedDirectories.insert(resolved);
    if (!directoryOnly) listedFiles.insert(resolved);
  }

  // Nothing outside the program directory is deleted, but for the group
  // folder; inside it, only what the list names, and the list itself.
  for (const SimDeletion &deletion : SimDeletions()) {
    std::string path = Key(deletion.path);
    if (StartsWith(path, kFoldedGroupFolder)) continue;
    FUZZ_CHECK(StartsWith(path, kFoldedPrefix), "deleted outside: " + deletion.path);
    const std::set<std::string> &listed = deletion.directory ? listedDirectories : listedFiles;
    FUZZ_CHECK(path == kFoldedList || listed.count(path),
               "deleted without being listed as such: " + deletion.path);
  }
  FUZZ_CHECK(OutsideSnapshot() == outsideBefore,
             "an entry outside the program directory was deleted or changed");

  // The passes end, at most one more than there are entries. What stays
  // is read again from the list: twice for each box that names it, and
  // once more than its deepest directory has levels to schedule it.
  long deepest = 0;
  for (const std::string &name : listing.names) deepest = std::max(deepest, Levels(name));
  const bool left = asked || registered || StartsWith(last, restart);
  const long readsOfWhatStays = left ? 2 + 2 + std::max(listing.entries, deepest) + 2 : 0;
  // Telling the user's folders apart reads the list once for each path
  // below a folder that stays, and once to find each such folder.
  const long tree = (long)entries.size() + 3;
  const long readsForTheUsersFolders = (tree + 2) * (tree + 2);
  FUZZ_CHECK(rewinds + 1 <= listing.entries + 1 + readsOfWhatStays + readsForTheUsersFolders,
             std::to_string(rewinds + 1) + " passes for " + std::to_string(listing.entries) +
                 " entries");

  // A listed plain file that nobody holds open is gone; so is a listed
  // directory that ended up empty.
  std::set<std::string> inUse;
  for (const Entry &entry : entries)
    if (entry.inUse) inUse.insert(Key(kPrefix + entry.relative));
  // The running executable cannot be deleted; the script does that later.
  inUse.insert(Key(kModule));
  for (const std::string &entry : listing.shortLines) {
    if (!PlainEntry(entry) || kPrefix.size() + entry.size() >= MAX_PATH) continue;
    std::string path = kPrefix + entry;
    if (!SimPathExists(path) || inUse.count(Key(path))) continue;
    FUZZ_CHECK((SimFileAttributes(path) & FILE_ATTRIBUTE_DIRECTORY) && !SimListTree(path).empty(),
               "listed and deletable, yet still there: " + path);
  }

  // What goes at the next start lies in the program directory (or is the
  // elevated script's own private directory), and the restart changes
  // nothing outside it either.
  for (const std::string &pending : SimPendingDeletions()) {
    bool directoryOnly = false;
    std::string resolved = Resolve(pending, &directoryOnly) + "\\";
    FUZZ_CHECK(StartsWith(resolved, kFoldedPrefix) || StartsWith(resolved, kFoldedTemp + Key("zelk-")),
               "scheduled outside the program directory: " + pending);
  }
  // A folder that holds what the list does not name (the user's) is never
  // scheduled: the next start could not remove it, and must not try.
  for (const std::string &pending : SimPendingDeletions()) {
    DWORD attributes = SimFileAttributes(pending);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (!StartsWith(Key(pending) + "\\", kFoldedPrefix)) continue;
    // A folder named otherwise than the system names it ("a..", "a\\\\b")
    // may not be searchable by that name: what it holds is not known, and
    // it is scheduled as ZELK's, as before.
    bool directoryOnly = false;
    if (Resolve(pending, &directoryOnly) != Key(pending)) continue;
    for (const std::string &below : SimListTree(pending)) {
      bool directoryOnly = false;
      std::string resolved = Resolve(below, &directoryOnly);
      const bool isDirectory = SimFileAttributes(below) & FILE_ATTRIBUTE_DIRECTORY;
      FUZZ_CHECK(resolved == Key(kModule) || resolved == kFoldedList ||
                     (isDirectory ? listedDirectories.count(resolved) : listedFiles.count(resolved)),
                 "scheduled " + pending + ", which holds what the list does not name: " + below);
    }
  }
  SimRestart();
  FUZZ_CHECK(OutsideSnapshot() == outsideBefore,
             "the restart deleted or changed an entry outside the program directory");
  return 0;
}
