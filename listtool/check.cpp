#include "listtool/check.h"

#include <map>
#include <set>
#include <stdexcept>

#include "platform/host/sim.h"
#include "uninstall/uninstall.h"

namespace {

const char *const kModuleName = "uninstall.exe";
// Where links that lead out of the staged tree point on the simulated disk.
const char *const kOutside = "C:\\ZELK-LIST OUTSIDE\\";

struct Disk {
  std::string prefix;                      // program directory and a backslash
  std::map<std::string, std::string> shown;  // real simulated path -> shown path
  std::vector<std::string> unreachable;
  std::vector<std::string> clashes;
  std::set<std::string> ownEntries;  // the executable and the list
};

void Load(Disk &disk, const StagedTree &tree, const std::string &listBytes) {
  int outsideCount = 0;
  for (const StagedEntry &entry : tree.entries) {
    if (!entry.reachable) {
      disk.unreachable.push_back(entry.shownPath);
      continue;
    }
    std::string path = disk.prefix + entry.listPath;
    std::string earlier = SimRealPath(path);
    if (!earlier.empty()) {
      auto found = disk.shown.find(earlier);
      disk.clashes.push_back(entry.shownPath + "\t" +
                             (found != disk.shown.end() ? found->second : earlier));
      // A directory of the same name takes this one's contents; a file
      // stays the one installed first.
      if (!entry.directory || entry.link || !(SimFileAttributes(path) & FILE_ATTRIBUTE_DIRECTORY))
        continue;
    } else if (entry.link) {
      // A target inside the tree is loaded as staged, before or after.
      std::string target = disk.prefix + entry.linkTarget;
      if (entry.linkTarget.empty()) {
        target = kOutside + std::to_string(++outsideCount);
        SimAddDirectory(target);
      }
      SimMakeJunction(path, target);
    } else if (entry.directory) {
      SimAddDirectory(path);
    } else {
      SimAddFile(path);
    }
    disk.shown.emplace(SimRealPath(path), entry.shownPath);
  }
  // What the uninstall finds beside the staged files: itself, running,
  // and the list it reads.
  std::string module = disk.prefix + kModuleName;
  if (!SimPathExists(module)) SimAddFile(module);
  SimSetInUse(module, true);
  std::string list = disk.prefix + LIST_FILE_NAME;
  if (SimFileAttributes(list) != INVALID_FILE_ATTRIBUTES &&
      (SimFileAttributes(list) & FILE_ATTRIBUTE_DIRECTORY))
    throw ReadError(std::string("a directory is staged as ") + LIST_FILE_NAME);
  SimAddFile(list, listBytes);
  disk.ownEntries = {SimRealPath(module), SimRealPath(list)};
}

FileStream *OpenList(const Disk &disk) {
  FileStream *stream = OpenStream((disk.prefix + LIST_FILE_NAME).c_str(), "rb");
  if (!stream) throw std::runtime_error("the simulated list cannot be opened");
  return stream;
}

// Each line as the passes see it, on the disk before they begin.
void Classify(const Disk &disk, CheckReport &report) {
  FileStream *list = OpenList(disk);
  char line[LIST_LINE_SIZE];
  char fullPath[MAX_PATH];
  std::set<std::string> seen;
  int insideLongLine = 0;
  int lineEnds = 0;
  long lineNumber = 1;
  long reportedLong = 0;
  for (int read; (read = ReadListEntry(line, list, &insideLongLine, &lineEnds)) != LIST_READ_END;
       lineNumber += lineEnds ? 1 : 0) {
    if (read == LIST_READ_LONG_LINE) {
      if (reportedLong != lineNumber) {
        report.findings.push_back({lineNumber, "refused: line too long", true, line});
        reportedLong = lineNumber;
      }
      continue;
    }
    if (line[0] == '\0') continue;
    std::string why;
    switch (CheckListEntry(disk.prefix.c_str(), line, fullPath)) {
      case ENTRY_LEAVES_DIRECTORY: why = "refused: leaves the directory"; break;
      case ENTRY_TOO_LONG: why = "refused: too long"; break;
      case ENTRY_THROUGH_LINK: why = "refused: passes through a link"; break;
      default: break;
    }
    if (!why.empty()) {
      report.findings.push_back({lineNumber, why, true, line});
      continue;
    }
    std::string real = SimRealPath(fullPath);
    if (real.empty())
      report.findings.push_back({lineNumber, "not found", false, line});
    else if (!seen.insert(real).second)
      report.findings.push_back({lineNumber, "duplicate", false, line});
  }
  CloseStream(list);
  for (const Finding &finding : report.findings) report.refused += finding.refused ? 1 : 0;
}

}  // namespace

CheckReport CheckList(const std::string &listBytes, const StagedTree &tree,
                      const std::string &programDirectory) {
  SimReset();
  SimSetCallLogging(false);
  // Names compare as they do on a machine of the list's code page.
  SimSetCodePages((unsigned)tree.codePage, (unsigned)tree.codePage);
  Disk disk;
  disk.prefix = programDirectory + "\\";
  SimAddDirectory(programDirectory);
  Load(disk, tree, listBytes);

  CheckReport report;
  report.clashes = disk.clashes;
  Classify(disk, report);

  // Each pass that deleted something rewinds the list for the next one.
  int rewinds = 0;
  SimBeforeEachCall([&rewinds](const std::string &function) {
    if (function == "RewindStream") rewinds++;
  });
  FileStream *list = OpenList(disk);
  DeleteListedEntries(list, disk.prefix.c_str());
  CloseStream(list);
  SimBeforeEachCall(nullptr);
  report.passes = rewinds;
  report.deleted = (int)SimDeletions().size();

  for (std::string path : SimListTree(programDirectory)) {
    if (path.back() == '\\') path.pop_back();
    if (disk.ownEntries.count(path)) continue;
    auto found = disk.shown.find(path);
    report.leftBehind.push_back(found != disk.shown.end() ? found->second
                                                          : path.substr(disk.prefix.size()));
  }
  for (const std::string &path : disk.unreachable) report.leftBehind.push_back(path);
  if (!SimProblems().empty()) throw std::runtime_error("simulation: " + SimProblems().front());
  if (SimOpenHandleCount()) throw std::runtime_error("simulation: " + SimOpenHandleReport());
  SimReset();
  return report;
}
