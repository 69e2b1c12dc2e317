// zelk-list: writes and checks the uninstall list of a staged product with
// uninstall mode's own reading, entry rules and deletion passes.
//
//   zelk-list make  [--codepage N] [--directory WINPATH] DIR
//   zelk-list check [--codepage N] [--directory WINPATH] LIST DIR
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "listtool/check.h"
#include "listtool/staged.h"
#include "uninstall/uninstall.h"

namespace {

const char *const kUsage =
    "usage: zelk-list make [--codepage N] [--directory WINPATH] DIR\n"
    "       zelk-list check [--codepage N] [--directory WINPATH] LIST DIR\n";

struct Options {
  std::string command;
  int codePage = 1252;
  // The longest usual place, so that "too long" errs on the safe side.
  std::string directory = "C:\\Program Files (x86)\\ZELK";
  std::vector<std::string> operands;
};

int Usage(const std::string &problem) {
  std::cerr << "zelk-list: " << problem << "\n" << kUsage;
  return 2;
}

// Windows' ANSI code pages, the ones uninstall.exe can read its list in; a
// number as written, so that "01252" is no page.
bool ParseCodePage(const std::string &text, int *value) {
  static const char *const pages[] = {"874",  "932",  "936",  "949",  "950",  "1250", "1251",
                                      "1252", "1253", "1254", "1255", "1256", "1257", "1258"};
  for (const char *page : pages)
    if (text == page) {
      *value = atoi(page);
      return true;
    }
  return false;
}

// The names the installer writes at the top of the program directory
// itself: the uninstaller, its list, the list's new copy and its working
// files, the folder where an upgrade sets the earlier files aside, and the
// two files register mode writes beside the program on the Windows 95
// family.
bool InstallersOwnName(const std::string &name) {
  static const char *const own[] = {"uninstall.exe", LIST_FILE_NAME, "Uninstall.new",
                                    "Uninstall.add", "Uninstall.del", "Uninstall.tmp",
                                    "Uninstall.bak", "Zelk.bat", "$UseBat.$$$"};
  for (const char *taken : own)
    if (strcasecmp(name.c_str(), taken) == 0) return true;
  return false;
}

// The entries in the one-pass order: each directory after its contents.
void AppendInOrder(const StagedTree &tree, const std::vector<int> &indices, bool top,
                   std::string &list, std::vector<int> &lineEntries) {
  for (int index : indices) {
    const StagedEntry &entry = tree.entries[(size_t)index];
    // The installer adds these two itself; the self-removal deletes the one
    // and the uninstall the other.
    if (top && (strcasecmp(entry.listPath.c_str(), "uninstall.exe") == 0 ||
                strcasecmp(entry.listPath.c_str(), LIST_FILE_NAME) == 0))
      continue;
    if (!entry.reachable) continue;
    if (!entry.link) AppendInOrder(tree, entry.children, false, list, lineEntries);
    list += entry.listPath + "\r\n";
    lineEntries.push_back(index);
  }
}

int Make(const Options &options, const std::string &directory) {
  StagedTree tree = ReadStagedTree(options.operands[0], options.codePage);
  std::vector<std::string> problems;
  for (const StagedEntry &entry : tree.entries) {
    if (!entry.problem.empty()) problems.push_back(entry.shownPath + ": " + entry.problem);
    else if (entry.parent < 0 && InstallersOwnName(entry.shownPath))
      problems.push_back(entry.shownPath + ": a name the installer writes itself at the top");
    if (entry.link && entry.reachable)
      problems.push_back(entry.shownPath +
                         ": a link to a directory: the installer would copy what it leads to");
  }
  std::string list;
  std::vector<int> lineEntries;
  AppendInOrder(tree, tree.top, true, list, lineEntries);
  CheckReport report = CheckList(list, tree, directory);
  for (const std::string &clash : report.clashes) {
    size_t tab = clash.find('\t');
    problems.push_back(clash.substr(0, tab) + ": the same name as " + clash.substr(tab + 1) +
                       " when case is ignored");
  }
  for (const Finding &finding : report.findings)
    problems.push_back(tree.entries[(size_t)lineEntries[(size_t)finding.line - 1]].shownPath +
                       ": " + finding.what);
  if (problems.empty()) {
    for (const std::string &path : report.leftBehind)
      problems.push_back(path + ": would be left behind");
    if (report.passes > 1)
      problems.push_back("the list takes " + std::to_string(report.passes) + " passes");
  }
  if (!problems.empty()) {
    for (const std::string &problem : problems) std::cerr << "zelk-list: " << problem << "\n";
    std::cerr << "zelk-list: no list written\n";
    return 1;
  }
  fwrite(list.data(), 1, list.size(), stdout);
  return fflush(stdout) == 0 ? 0 : 2;
}

int Check(const Options &options, const std::string &directory) {
  const std::string &listPath = options.operands[0];
  struct stat status;
  std::ifstream file(listPath, std::ios::binary);
  if (stat(listPath.c_str(), &status) != 0 || !file)
    throw ReadError("cannot read " + listPath + ": " + strerror(errno));
  if (S_ISDIR(status.st_mode)) throw ReadError("cannot read " + listPath + ": a directory");
  std::ostringstream bytes;
  if (status.st_size > 0 && !(bytes << file.rdbuf())) throw ReadError("cannot read " + listPath);
  StagedTree tree = ReadStagedTree(options.operands[1], options.codePage);
  CheckReport report = CheckList(bytes.str(), tree, directory);
  for (const std::string &clash : report.clashes) {
    size_t tab = clash.find('\t');
    std::cerr << "zelk-list: note: " << clash.substr(0, tab) << " is " << clash.substr(tab + 1)
              << " on Windows, where case is ignored\n";
  }
  for (const Finding &finding : report.findings)
    std::cout << listPath << ":" << finding.line << ": " << finding.what << "\n";
  for (const std::string &path : report.leftBehind) std::cout << "left behind: " << path << "\n";
  std::cout << report.passes << " passes, " << report.deleted << " deleted, "
            << report.leftBehind.size() << " left behind, " << report.refused << " refused\n";
  std::cout.flush();
  if (!std::cout) return 2;
  return report.leftBehind.empty() && report.refused == 0 ? 0 : 1;
}

int Run(int argc, char **argv) {
  Options options;
  if (argc < 2) return Usage("no command");
  options.command = argv[1];
  for (int i = 2; i < argc; i++) {
    std::string argument = argv[i];
    if ((argument == "--codepage" || argument == "--directory") && i + 1 < argc) {
      std::string value = argv[++i];
      if (argument == "--directory")
        options.directory = value;
      else if (!ParseCodePage(value, &options.codePage))
        return Usage("code page " + value +
                     " is not one of Windows' ANSI code pages (874, 932, 936, 949, 950, "
                     "1250 to 1258)");
    } else if (argument.size() > 1 && argument[0] == '-') {
      return Usage("unknown option " + argument);
    } else {
      options.operands.push_back(argument);
    }
  }
  size_t operands = options.command == "make" ? 1 : options.command == "check" ? 2 : 0;
  if (!operands) return Usage("unknown command " + options.command);
  if (options.operands.size() != operands) return Usage("wrong number of operands");

  std::string probe;
  try {
    ToCodePage("A", options.codePage, &probe);
  } catch (const ReadError &) {
    return Usage("no code page " + std::to_string(options.codePage) + " known here");
  }
  std::string directory;
  while (options.directory.size() > 3 && options.directory.back() == '\\')
    options.directory.pop_back();
  if (!ToCodePage(options.directory, options.codePage, &directory) || directory.size() < 3 ||
      !isalpha((unsigned char)directory[0]) || directory.compare(1, 2, ":\\") != 0 ||
      directory.size() >= MAX_PATH - 2)
    return Usage("not a full Windows directory path: " + options.directory);
  if (directory.size() == 3) directory.pop_back();  // a root: the prefix adds the backslash
  return options.command == "make" ? Make(options, directory) : Check(options, directory);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception &error) {
    std::cerr << "zelk-list: " << error.what() << "\n";
    return 2;
  }
}
