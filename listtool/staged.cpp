#include "listtool/staged.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (base == "CONIN$" || base == "CONOUT$") return false;
  // COM0 to COM9 and LPT0 to LPT9, and with a superscript one, two or three
  // (UTF-8 C2 B9, C2 B2, C2 B3), which Windows takes for the same ports.
  if (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) {
    std::string port = base.substr(3);
    if (port.size() == 1 && port[0] >= '0' && port[0] <= '9') return false;
    if (port == "\xc2\xb9" || port == "\xc2\xb2" || port == "\xc2\xb3") return false;
  }
  return true;
}

// A name for a message on one line: control characters as \xNN.
std::string Printable(const std::string &name) {
  std::string shown;
  for (unsigned char c : name) {
    if (c >= 0x20 && c != 0x7f) {
      shown += (char)c;
      continue;
    }
    char escaped[5];
    snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

// What a file system object other than a file or directory is, for messages.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no file or directory";
}

// Empty when the file can be opened for reading, else why not.
std::string Unreadable(const std::string &linuxPath) {
  int fd = open(linuxPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::string("cannot be read: ") + strerror(errno);
  close(fd);
  return "";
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
    entry.shownPath = holder ? holder->shownPath + "\\" + Printable(name) : Printable(name);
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

    // Only files and directories are installed; a link to a directory
    // stays a link on the simulated disk, and a link to a file installs as
    // that file only when it lies in the staged tree, which alone is packed.
    std::string refusal;
    if (S_ISLNK(status.st_mode)) {
      struct stat target;
      char resolved[PATH_MAX];
      std::string real = realpath(linuxPath.c_str(), resolved) ? resolved : "";
      bool inside = real.compare(0, rootReal.size() + 1, rootReal + "/") == 0;
      if (stat(linuxPath.c_str(), &target) != 0 || real.empty()) {
        refusal = "a link that leads nowhere";
      } else if (S_ISDIR(target.st_mode)) {
        entry.directory = true;
        entry.link = true;
        if (inside) entry.linkTarget = LinkTarget(real.substr(rootReal.size() + 1));
      } else if (!S_ISREG(target.st_mode)) {
        refusal = "a link to " + KindOf(target.st_mode) +
                  ": only files and directories can be installed";
      } else if (!inside) {
        refusal = "a link to a file outside the staged directory (" + Printable(real) +
                  "): only what is staged is packed";
      } else {
        refusal = Unreadable(linuxPath);
      }
    } else if (S_ISDIR(status.st_mode)) {
      entry.directory = true;
    } else if (!S_ISREG(status.st_mode)) {
      refusal = KindOf(status.st_mode) + ": only files and directories can be installed";
    } else {
      refusal = Unreadable(linuxPath);
    }
    if (!refusal.empty()) {
      if (entry.problem.empty()) entry.problem = refusal;
      entry.reachable = false;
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
