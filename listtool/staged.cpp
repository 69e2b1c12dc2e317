#include "listtool/staged.h"

#include <dirent.h>
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/host/sim.h"

namespace {

bool Convert(const std::string &text, const std::string &from, const std::string &to,
             std::string *out) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == (iconv_t)-1) throw ReadError("iconv knows no code page " + from + " / " + to);
  std::string result(text.size() * 4 + 4, '\0');
  char *in = const_cast<char *>(text.data());
  size_t inLeft = text.size();
  char *outStart = &result[0];
  char *outNext = outStart;
  size_t outLeft = result.size();
  bool ok = iconv(converter, &in, &inLeft, &outNext, &outLeft) != (size_t)-1 &&
            iconv(converter, nullptr, nullptr, &outNext, &outLeft) != (size_t)-1;
  iconv_close(converter);
  if (!ok) return false;
  result.resize((size_t)(outNext - outStart));
  *out = result;
  return true;
}

std::string PageName(int codePage) { return "CP" + std::to_string(codePage); }

// Names the Windows file system does not keep as given: it drops trailing
// dots and blanks, refuses these characters, and opens a device for the
// reserved names whatever their extension.
bool WindowsHolds(const std::string &name) {
  if (name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name)
    if (c < 0x20 || strchr("<>:\"\\|?*", c)) return false;
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char &c : base) c = (char)toupper((unsigned char)c);
  static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char *device : devices)
    if (base == device) return false;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
      base[3] >= '1' && base[3] <= '9')
    return false;
  return true;
}

struct Reader {
  int codePage;
  std::string rootReal;  // the staged directory through realpath, for links
  StagedTree tree;

  void ReadDirectory(const std::string &linuxPath, int parent) {
    DIR *dir = opendir(linuxPath.c_str());
    if (!dir) throw ReadError("cannot read " + linuxPath + ": " + strerror(errno));
    std::vector<std::string> names;
    errno = 0;
    while (dirent *found = readdir(dir)) {
      if (strcmp(found->d_name, ".") && strcmp(found->d_name, "..")) names.push_back(found->d_name);
      errno = 0;
    }
    int error = errno;
    closedir(dir);
    if (error) throw ReadError("cannot read " + linuxPath + ": " + strerror(error));
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) Add(linuxPath + "/" + name, name, parent);
  }

  void Add(const std::string &linuxPath, const std::string &name, int parent) {
    struct stat status;
    if (lstat(linuxPath.c_str(), &status) != 0)
      throw ReadError("cannot read " + linuxPath + ": " + strerror(errno));
    StagedEntry entry;
    entry.parent = parent;
    const StagedEntry *holder = parent >= 0 ? &tree.entries[(size_t)parent] : nullptr;
    entry.shownPath = holder ? holder->shownPath + "\\" + name : name;
    entry.reachable = !holder || (holder->reachable && holder->problem.empty());
    std::string converted;
    if (!WindowsHolds(name))
      entry.problem = "not a name Windows can hold";
    else if (!ToCodePage(name, codePage, &converted))
      entry.problem = "code page " + std::to_string(codePage) + " cannot carry this name";
    else if (HoldsSeparator(converted, codePage))
      entry.problem = "code page " + std::to_string(codePage) + " turns this name into a path";
    entry.listPath = holder ? holder->listPath + "\\" + converted : converted;
    if (!entry.problem.empty()) entry.reachable = false;

    if (S_ISLNK(status.st_mode)) {
      struct stat target;
      // A link to a file installs as that file; one to a directory stays
      // a link on the simulated disk.
      if (stat(linuxPath.c_str(), &target) != 0) {
        if (entry.problem.empty()) entry.problem = "a link that leads nowhere";
        entry.reachable = false;
      } else if (S_ISDIR(target.st_mode)) {
        entry.directory = true;
        entry.link = true;
        char resolved[PATH_MAX];
        if (realpath(linuxPath.c_str(), resolved)) {
          std::string real = resolved;
          if (real.compare(0, rootReal.size() + 1, rootReal + "/") == 0)
            entry.linkTarget = LinkTarget(real.substr(rootReal.size() + 1));
        }
      }
    } else {
      entry.directory = S_ISDIR(status.st_mode);
    }
    int index = (int)tree.entries.size();
    tree.entries.push_back(entry);
    (parent >= 0 ? tree.entries[(size_t)parent].children : tree.top).push_back(index);
    if (tree.entries[(size_t)index].directory && !tree.entries[(size_t)index].link)
      ReadDirectory(linuxPath, index);
  }

  // The target's list path, or empty when some level of it cannot be carried.
  std::string LinkTarget(const std::string &relative) {
    std::string out;
    size_t start = 0;
    while (start <= relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      std::string converted;
      std::string name = relative.substr(start, end - start);
      if (!WindowsHolds(name) || !ToCodePage(name, codePage, &converted) ||
          HoldsSeparator(converted, codePage))
        return "";
      out += (out.empty() ? "" : "\\") + converted;
      start = end + 1;
    }
    return out;
  }
};

}  // namespace

// Exactly: a character that would come back as another one (a one-way
// mapping of iconv's, as Windows' best fit has) is not carried.
bool ToCodePage(const std::string &utf8, int codePage, std::string *out) {
  std::string converted, back;
  if (!Convert(utf8, "UTF-8", PageName(codePage), &converted) ||
      !Convert(converted, PageName(codePage), "UTF-8", &back) || back != utf8)
    return false;
  *out = converted;
  return true;
}

bool HoldsSeparator(const std::string &name, int codePage) {
  if (SimAnsiCodePage() != (unsigned)codePage)
    SimSetCodePages((unsigned)codePage, (unsigned)codePage);
  for (size_t at = 0; at < name.size(); at += SimCharLength(name.data() + at, name.size() - at))
    if (name[at] == '\\' || name[at] == '/') return true;
  return false;
}

std::string FromCodePage(const std::string &bytes, int codePage) {
  std::string out;
  return Convert(bytes, PageName(codePage), "UTF-8", &out) ? out : bytes;
}

StagedTree ReadStagedTree(const std::string &directory, int codePage) {
  Reader reader;
  reader.codePage = codePage;
  reader.tree.codePage = codePage;
  char resolved[PATH_MAX];
  if (!realpath(directory.c_str(), resolved))
    throw ReadError("cannot read " + directory + ": " + strerror(errno));
  reader.rootReal = resolved;
  reader.ReadDirectory(directory, -1);
  return std::move(reader.tree);
}
