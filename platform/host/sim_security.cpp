// The security slice: the process token's elevation, the modules and the
// functions the program finds in them at run time, the system's random
// generator, security descriptors from their text form, the system and
// Windows directories, and deletions scheduled for the next restart.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/host/sim.h"

namespace {

// Simulates the advapi32 and kernel32 functions a program reaches through GetProcAddress: the
// process token and its elevation, a random generator, descriptor conversion from text, the
// Windows directory, and deletions scheduled with MoveFileExA. GetProcAddress maps a module handle
// from SimModuleNamed, or the restart-manager handle, to a table entry, unless a test has marked
// the name missing. Token handles and descriptor blocks live in the tokens and descriptors maps
// until SimCloseSecurityHandle or LocalFree. SimNoteCreatedDirectory reads such a block back when
// a directory is made with it. Scheduled deletions live in a registry value that SimRestart
// carries out after WININIT.INI and then removes.
const DWORD ERROR_INSUFFICIENT_BUFFER_ = 122;
const DWORD ERROR_PROC_NOT_FOUND_ = 127;
const DWORD TOKEN_ELEVATION_CLASS = 20;  // TokenElevation
const WORD SE_DACL_PRESENT_ = 0x0004;
const WORD SE_DACL_AUTO_INHERIT_REQ_ = 0x0100;
const WORD SE_DACL_AUTO_INHERITED_ = 0x0400;
const WORD SE_DACL_PROTECTED_ = 0x1000;
const WORD SE_SELF_RELATIVE_ = 0x8000;

// Fixed values handed out as module handles by SimModuleNamed and compared in GetProcAddress.
HMODULE const kernel32 = (HMODULE)(ULONG_PTR)0x7b000000;
HMODULE const advapi32 = (HMODULE)(ULONG_PTR)0x7c000000;
// The pseudo handle GetCurrentProcess returns; OpenProcessTokenSim accepts no other process.
HANDLE const currentProcess = (HANDLE)(LONG_PTR)-1;

// Read by GetTokenInformationSim and MoveFileExSim; SimResetSecurity sets it to SIM_NOT_ELEVATED.
SimElevation elevation;
// Export names GetProcAddress reports as not found in kernel32 and advapi32.
std::set<std::string> missingExports;
// Bytes the random generator hands out first, oldest first, before it falls back to randomCounter.
std::deque<BYTE> randomBytes;
BYTE randomCounter;
std::string windowsDirectory;
std::string systemDirectory;
// One entry per directory passed to SimNoteCreatedDirectory, in that order.
std::vector<SimCreatedDirectory> createdDirectories;
// Parsed from the registry value for SimPendingDeletions.
std::vector<std::string> pendingDeletions;
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingValue[] = "PendingFileRenameOperations";
std::map<uintptr_t, DWORD> tokens;  // handle: the access it was opened with
// Next token handle; after a reset it starts at 0x70000000 and steps by 4.
uintptr_t nextToken;
// The blocks come from malloc in the descriptor conversion and are freed only by LocalFree, a
// reset, or a drop of the handles.
std::map<void *, size_t> descriptors;  // LocalAlloc'd blocks and their sizes

// ASCII lower-casing only, for module names.
std::string Lower(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}

// Copies text with its terminator when it fits and returns the length without the terminator.
// Otherwise, or with a null buffer, it writes nothing and returns the size needed including it.
// For "C:\WINDOWS" (10 characters) a size of 10 returns 11, and a size of 11 copies and returns
// 10.
DWORD CopyOut(const std::string &text, LPSTR buffer, UINT size) {
  if (text.size() + 1 > size || !buffer) return (DWORD)text.size() + 1;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return (DWORD)text.size();
}

// --- Security descriptors: text form to self-relative bytes and back --------

const struct {
  // Two-letter SID names replaced by their full text before parsing; only these are known.
  const char *alias;
  const char *sid;
} sidAliases[] = {
    {"SY", "S-1-5-18"},     {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"},
    {"WD", "S-1-1-0"},      {"AU", "S-1-5-11"},     {"CO", "S-1-3-0"},
    {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},     {"IU", "S-1-5-4"},
};

const struct {
  // Two-letter right names; a rights field is read two letters at a time and their masks are ORed.
  const char *letters;
  DWORD mask;
} rightNames[] = {
    {"FA", 0x1f01ff},   {"FR", 0x120089},   {"FW", 0x120116},   {"FX", 0x1200a0},
    {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
};

const struct {
  // ACE flag letters and their bits; DescribeDescriptor writes them back in this table's order.
  const char *letters;
  BYTE flag;
} aceFlagNames[] = {{"OI", 0x01}, {"CI", 0x02}, {"NP", 0x04}, {"IO", 0x08}, {"ID", 0x10}};

// Little-endian, as the self-relative layout stores its words; GetWord and GetDword read them
// back.
void PutWord(std::string &out, WORD value) {
  out += (char)(value & 0xff);
  out += (char)(value >> 8);
}

void PutDword(std::string &out, DWORD value) {
  for (int i = 0; i < 4; ++i) out += (char)((value >> (8 * i)) & 0xff);
}

WORD GetWord(const unsigned char *p) { return (WORD)(p[0] | (p[1] << 8)); }
DWORD GetDword(const unsigned char *p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// "S-1-5-32-544" to its binary form; false when it is not one.
bool SidBytes(const std::string &text, std::string &out) {
  // An alias is replaced first. Each dash-separated field after "S-1-" must then be a non-empty
  // run of digits. The first number is the 6-byte big-endian authority, the rest little-endian
  // DWORD subauthorities: "S-1-5-32-544" gives 01 02, 00 00 00 00 00 05, 20 00 00 00, 20 02 00 00.
  std::string sid = text;
  for (const auto &alias : sidAliases)
    if (text == alias.alias) sid = alias.sid;
  if (sid.compare(0, 4, "S-1-") != 0) return false;
  std::vector<unsigned long long> numbers;
  size_t at = 4;
  while (at <= sid.size()) {
    size_t end = sid.find('-', at);
    if (end == std::string::npos) end = sid.size();
    // An empty field fails, so "S-1-" alone and a trailing or doubled dash are refused.
    if (end == at) return false;
    for (size_t i = at; i < end; ++i)
      if (sid[i] < '0' || sid[i] > '9') return false;
    numbers.push_back(std::stoull(sid.substr(at, end - at)));
    at = end + 1;
  }
  // At most 16 numbers: one authority and up to 15 subauthorities, whose count is the second byte.
  if (numbers.empty() || numbers.size() > 16) return false;
  out += (char)1;
  out += (char)(numbers.size() - 1);
  for (int i = 5; i >= 0; --i) out += (char)((numbers[0] >> (8 * i)) & 0xff);
  for (size_t i = 1; i < numbers.size(); ++i) PutDword(out, (DWORD)numbers[i]);
  return true;
}

// The subset of the text form that the program may use: a DACL with its
// flags and allow or deny entries. Anything else is refused, as a text the
// system cannot read is.
bool ParseDescriptor(const std::string &text, std::string &out) {
  // Only a text starting with "D:" is parsed; another one-letter section, such as an owner, is
  // reported as well as refused.
  if (text.compare(0, 2, "D:") != 0) {
    if (!text.empty() && text.find(':') == 1)
      SimReportProblem("the simulation reads only a DACL in a descriptor: " + text);
    return false;
  }
  // Control flags before the first '(' may be P, AR and AI, in any order; any other letter fails.
  WORD control = SE_SELF_RELATIVE_ | SE_DACL_PRESENT_;
  size_t at = 2;
  while (at < text.size() && text[at] != '(') {
    if (text.compare(at, 2, "AI") == 0) {
      control |= SE_DACL_AUTO_INHERITED_;
      at += 2;
    } else if (text.compare(at, 2, "AR") == 0) {
      control |= SE_DACL_AUTO_INHERIT_REQ_;
      at += 2;
    } else if (text[at] == 'P') {
      control |= SE_DACL_PROTECTED_;
      at += 1;
    } else {
      return false;
    }
  }
  std::string aces;
  WORD count = 0;
  // Each entry is "(type;flags;rights;;;sid)": six fields with the two object fields empty; any
  // text between entries fails.
  while (at < text.size()) {
    if (text[at] != '(') return false;
    size_t end = text.find(')', at);
    if (end == std::string::npos) return false;
    std::vector<std::string> fields;
    std::string body = text.substr(at + 1, end - at - 1);
    size_t start = 0;
    for (;;) {
      size_t semicolon = body.find(';', start);
      fields.push_back(body.substr(start, semicolon - start));
      if (semicolon == std::string::npos) break;
      start = semicolon + 1;
    }
    if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty()) return false;
    BYTE type;
    if (fields[0] == "A")
      type = 0;
    else if (fields[0] == "D")
      type = 1;
    else
      return false;
    // Flags are read two letters at a time, so an odd run like "OIC" fails on its last letter;
    // "OICI" gives 0x03.
    BYTE flags = 0;
    for (size_t i = 0; i < fields[1].size(); i += 2) {
      bool known = false;
      for (const auto &name : aceFlagNames)
        if (fields[1].compare(i, 2, name.letters) == 0) {
          flags |= name.flag;
          known = true;
        }
      if (!known) return false;
    }
    DWORD mask = 0;
    // Rights are either hex after "0x", which must be non-empty and wholly hex, or two-letter
    // names ORed together.
    if (fields[2].compare(0, 2, "0x") == 0) {
      char *rest = nullptr;
      mask = (DWORD)strtoul(fields[2].c_str() + 2, &rest, 16);
      if (fields[2].size() == 2 || *rest) return false;
    } else {
      for (size_t i = 0; i < fields[2].size(); i += 2) {
        bool known = false;
        for (const auto &name : rightNames)
          if (fields[2].compare(i, 2, name.letters) == 0) {
            mask |= name.mask;
            known = true;
          }
        if (!known) return false;
      }
    }
    std::string sid;
    if (!SidBytes(fields[5], sid)) return false;
    // Each ACE is type, flags, a size of 8 plus the SID, the mask, then the SID: "(A;;FA;;;SY)"
    // has a 12-byte SID and so a 20-byte ACE.
    aces += (char)type;
    aces += (char)flags;
    PutWord(aces, (WORD)(8 + sid.size()));
    PutDword(aces, mask);
    aces += sid;
    ++count;
    at = end + 1;
  }
  // A 20-byte header with no owner, group or SACL, then the DACL at offset 20 with its 8-byte
  // header. "D:P(A;OICI;FA;;;SY)" makes control 0x9004 and 20 + 8 + 20 = 48 bytes; "D:" alone
  // gives an empty DACL and 28 bytes.
  out.clear();
  out += (char)1;  // revision
  out += (char)0;
  PutWord(out, control);
  PutDword(out, 0);   // owner
  PutDword(out, 0);   // group
  PutDword(out, 0);   // SACL
  PutDword(out, 20);  // DACL, right after this header
  out += (char)2;     // ACL revision
  out += (char)0;
  PutWord(out, (WORD)(8 + aces.size()));
  PutWord(out, count);
  PutWord(out, 0);
  out += aces;
  return true;
}

// Reads a binary SID back to text and sets length to its byte size. It gives "" when fewer bytes
// are available than the SID claims, or when the revision is not 1. An alias comes back in full:
// SY's bytes give "S-1-5-18".
std::string SidText(const unsigned char *p, size_t available, size_t &length) {
  if (available < 8 || p[0] != 1) return "";
  size_t count = p[1];
  length = 8 + 4 * count;
  if (available < length) return "";
  unsigned long long authority = 0;
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | p[2 + i];
  std::string out = "S-1-" + std::to_string(authority);
  for (size_t i = 0; i < count; ++i) out += "-" + std::to_string(GetDword(p + 8 + 4 * i));
  return out;
}

// The self-relative descriptor spelt out (see SimCreatedDirectories); ""
// when it cannot be read.
std::string DescribeDescriptor(const unsigned char *p, size_t size) {
  // Accepts only what ParseDescriptor makes: self-relative, revision 1, and no owner, group or
  // SACL. The text comes back in one form: control flags in the order P, AR, AI, rights as a hex
  // mask and SIDs in full. "D:AIP(A;;FA;;;SY)" thus returns as "D:PAI(A;;0x...;;;S-1-5-18)".
  if (size < 20 || p[0] != 1) return "";
  WORD control = GetWord(p + 2);
  if (!(control & SE_SELF_RELATIVE_)) return "";
  if (GetDword(p + 4) || GetDword(p + 8) || GetDword(p + 12)) return "";  // owner, group, SACL
  if (!(control & SE_DACL_PRESENT_)) return "(no DACL)";
  DWORD dacl = GetDword(p + 16);
  if (dacl == 0) return "D:NO_ACCESS_CONTROL";
  // Each offset and size is checked against the block before it is read, so a truncated block
  // gives "".
  if (dacl + 8 > size) return "";
  const unsigned char *acl = p + dacl;
  WORD aclSize = GetWord(acl + 2), count = GetWord(acl + 4);
  if (dacl + aclSize > size) return "";
  std::string out = "D:";
  if (control & SE_DACL_PROTECTED_) out += "P";
  if (control & SE_DACL_AUTO_INHERIT_REQ_) out += "AR";
  if (control & SE_DACL_AUTO_INHERITED_) out += "AI";
  size_t at = 8;
  for (WORD i = 0; i < count; ++i) {
    if (at + 8 > aclSize) return "";
    const unsigned char *ace = acl + at;
    WORD aceSize = GetWord(ace + 2);
    // Only allow (0) and deny (1) entries are read; a SID that does not fill its ACE exactly also
    // fails.
    if (aceSize < 8 || at + aceSize > aclSize || ace[0] > 1) return "";
    std::string flags;
    for (const auto &name : aceFlagNames)
      if (ace[1] & name.flag) flags += name.letters;
    char mask[16];
    snprintf(mask, sizeof mask, "0x%x", (unsigned)GetDword(ace + 4));
    size_t sidLength = 0;
    std::string sid = SidText(ace + 8, aceSize - 8, sidLength);
    if (sid.empty() || sidLength != (size_t)aceSize - 8) return "";
    out += std::string("(") + (ace[0] == 0 ? "A" : "D") + ";" + flags + ";" + mask + ";;;" + sid +
           ")";
    at += aceSize;
  }
  return out;
}

// --- The functions handed out by GetProcAddress -------------------------------

BOOL WINAPI OpenProcessTokenSim(HANDLE process, DWORD access, HANDLE *token) {
  if (SimEnterCall("OpenProcessToken")) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only the current-process pseudo handle is accepted.
  if (process != currentProcess || !token) {
    SimReportProblem("OpenProcessToken on a process that is not this one");
    SimSetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle is remembered with its access for GetTokenInformationSim; after a reset the first
  // is 0x70000000 and the next 0x70000004.
  uintptr_t value = nextToken;
  nextToken += 4;
  tokens[value] = access;
  *token = (HANDLE)value;
  return TRUE;
}

BOOL WINAPI GetTokenInformationSim(HANDLE token, DWORD informationClass, LPVOID information,
                                   DWORD length, LPDWORD returned) {
  if (SimEnterCall("GetTokenInformation")) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto found = tokens.find((uintptr_t)token);
  if (found == tokens.end()) {
    SimReportProblem("GetTokenInformation with a handle that is not an open token");
    SimSetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Checks run in this order: injected failure, unknown handle, a token opened without
  // TOKEN_QUERY, a class other than TokenElevation, then an unknown elevation.
  if (!(found->second & TOKEN_QUERY)) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (informationClass != TOKEN_ELEVATION_CLASS) {
    SimReportProblem("GetTokenInformation for a class the simulation does not know");
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (elevation == SIM_ELEVATION_UNKNOWN) {
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size is reported before the buffer check, so a call with length 0 fails with
  // ERROR_INSUFFICIENT_BUFFER yet tells the caller 4 bytes are needed.
  if (returned) *returned = sizeof(DWORD);
  if (length < sizeof(DWORD) || !information) {
    SimSetLastError(ERROR_INSUFFICIENT_BUFFER_);
    return FALSE;
  }
  // 1 only for SIM_ELEVATED, 0 for not elevated.
  DWORD elevated = elevation == SIM_ELEVATED ? 1 : 0;
  memcpy(information, &elevated, sizeof elevated);
  return TRUE;
}

// Fills from queued bytes first, then from a counter that wraps at 256: with 9 queued and the
// counter at 0, a 3-byte call gives 9, 0, 1. It returns 1, or 0 on an injected failure that leaves
// the buffer untouched.
BYTE WINAPI RtlGenRandomSim(LPVOID buffer, ULONG length) {
  if (SimEnterCall("SystemFunction036")) return 0;
  BYTE *out = (BYTE *)buffer;
  for (ULONG i = 0; i < length; ++i) {
    if (!randomBytes.empty()) {
      out[i] = randomBytes.front();
      randomBytes.pop_front();
    } else {
      out[i] = randomCounter++;
    }
  }
  return 1;
}

BOOL WINAPI ConvertStringSecurityDescriptorSim(LPCSTR text, DWORD revision,
                                               PSECURITY_DESCRIPTOR *descriptor, ULONG *size) {
  if (SimEnterCall("ConvertStringSecurityDescriptorToSecurityDescriptorA")) {
    SimSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::string bytes;
  // A revision other than SDDL_REVISION_1, or a text ParseDescriptor refuses, fails with
  // ERROR_INVALID_PARAMETER.
  if (!text || !descriptor || revision != SDDL_REVISION_1 || !ParseDescriptor(text, bytes)) {
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The block is remembered with its size so that LocalFree can free it and
  // SimNoteCreatedDirectory can read it back.
  void *block = malloc(bytes.size());
  memcpy(block, bytes.data(), bytes.size());
  descriptors[block] = bytes.size();
  *descriptor = block;
  if (size) *size = (ULONG)bytes.size();
  return TRUE;
}

UINT WINAPI GetSystemWindowsDirectorySim(LPSTR buffer, UINT size) {
  if (SimEnterCall("GetSystemWindowsDirectoryA")) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return CopyOut(windowsDirectory, buffer, size);
}

BOOL WINAPI MoveFileExSim(LPCSTR existing, LPCSTR newName, DWORD flags) {
  if (SimEnterCall("MoveFileExA")) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only a scheduled deletion is accepted: delay-until-reboot with no new name.
  if (flags != MOVEFILE_DELAY_UNTIL_REBOOT || newName || !existing) {
    SimReportProblem("MoveFileExA other than a deletion at the next restart");
    SimSetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The schedule lives under HKEY_LOCAL_MACHINE: administrators only.
  if (elevation != SIM_ELEVATED) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SimAddPendingOperation(u"\\??\\" + SimAnsiToUtf16(existing), u"");
  return TRUE;
}

FARPROC AsFarProc(void (*function)(void)) { return (FARPROC)function; }

// Looked up by module and exact name, so "OpenProcessToken" asked of kernel32 is not found.
const struct {
  HMODULE module;
  const char *name;
  FARPROC function;
} exportsTable[] = {
    {advapi32, "OpenProcessToken", AsFarProc((void (*)(void))OpenProcessTokenSim)},
    {advapi32, "GetTokenInformation", AsFarProc((void (*)(void))GetTokenInformationSim)},
    {advapi32, "SystemFunction036", AsFarProc((void (*)(void))RtlGenRandomSim)},
    {advapi32, "ConvertStringSecurityDescriptorToSecurityDescriptorA",
     AsFarProc((void (*)(void))ConvertStringSecurityDescriptorSim)},
    {kernel32, "GetSystemWindowsDirectoryA", AsFarProc((void (*)(void))GetSystemWindowsDirectorySim)},
    {kernel32, "MoveFileExA", AsFarProc((void (*)(void))MoveFileExSim)},
    {advapi32, "RegQueryValueExW", AsFarProc((void (*)(void))SimRegQueryValueExW)},
    {advapi32, "RegSetValueExW", AsFarProc((void (*)(void))SimRegSetValueExW)},
};

}  // namespace

// --- Control -------------------------------------------------------------------

void SimResetSecurity() {
  // Starts not elevated, with Windows in C:\WINDOWS, no tokens, and every descriptor block freed.
  elevation = SIM_NOT_ELEVATED;
  missingExports.clear();
  randomBytes.clear();
  randomCounter = 0;
  windowsDirectory = "C:\\WINDOWS";
  systemDirectory = "C:\\WINDOWS\\system32";
  createdDirectories.clear();
  pendingDeletions.clear();
  tokens.clear();
  nextToken = 0x70000000;
  for (auto &block : descriptors) free(block.first);
  descriptors.clear();
}

// Tokens not closed plus descriptor blocks not freed.
int SimOpenSecurityHandles() { return (int)(tokens.size() + descriptors.size()); }

// Forgets the tokens and frees the blocks, leaving elevation, directories and the registry as they
// are.
void SimDropSecurityHandles() {
  tokens.clear();
  for (auto &block : descriptors) free(block.first);
  descriptors.clear();
}

void SimSetElevation(SimElevation value) { elevation = value; }
void SimSetExportMissing(const std::string &function, bool missing) {
  if (missing)
    missingExports.insert(function);
  else
    missingExports.erase(function);
}
// Appended after any bytes still queued.
void SimQueueRandomBytes(const std::vector<BYTE> &bytes) {
  randomBytes.insert(randomBytes.end(), bytes.begin(), bytes.end());
}
void SimSetWindowsDirectory(const std::string &path) { windowsDirectory = path; }
void SimSetSystemDirectory(const std::string &path) { systemDirectory = path; }
const std::vector<SimCreatedDirectory> &SimCreatedDirectories() { return createdDirectories; }
// Decodes the registry value as little-endian UTF-16 and reads it as pairs of path and new name;
// an odd last byte is dropped, and the value's type is not checked.
std::vector<SimPendingOperation> SimPendingOperations() {
  std::vector<SimPendingOperation> operations;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!SimRegistryGetValue(HKEY_LOCAL_MACHINE, kSessionManager, kPendingValue, &type, &data))
    return operations;
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); i++) text[i] = (char16_t)(data[2 * i] | (data[2 * i + 1] << 8));
  size_t at = 0;
  while (at < text.size()) {
    // Zero units between pairs, such as the closing empty string, are skipped, so an empty path
    // never makes an entry.
    if (text[at] == 0) {
      at++;
      continue;
    }
    size_t end = text.find(u'\0', at);
    if (end == std::u16string::npos) end = text.size();
    SimPendingOperation operation;
    operation.path = text.substr(at, end - at);
    // When the path has no terminator, end is the text size and the new name stays empty, so the
    // entry counts as a deletion.
    size_t targetEnd = end + 1 <= text.size() ? text.find(u'\0', end + 1) : std::u16string::npos;
    if (targetEnd == std::u16string::npos) targetEnd = text.size();
    if (end + 1 <= text.size()) operation.newName = text.substr(end + 1, targetEnd - end - 1);
    operations.push_back(operation);
    at = targetEnd + 1;
  }
  return operations;
}

void SimAddPendingOperation(const std::u16string &path, const std::u16string &newName) {
  // The whole value is read, extended and written back, so earlier operations keep their order and
  // the new one comes last.
  std::vector<SimPendingOperation> operations = SimPendingOperations();
  operations.push_back({path, newName});
  std::vector<BYTE> data;
  auto put = [&](const std::u16string &text) {
    for (char16_t c : text) {
      data.push_back((BYTE)(c & 0xFF));
      data.push_back((BYTE)(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
  };
  for (const SimPendingOperation &operation : operations) {
    put(operation.path);
    put(operation.newName);
  }
  put(u"");
  SimRegistryPutValue(HKEY_LOCAL_MACHINE, kSessionManager, kPendingValue, REG_MULTI_SZ, data);
}

const std::vector<std::string> &SimPendingDeletions() {
  pendingDeletions.clear();
  for (const SimPendingOperation &operation : SimPendingOperations()) {
    if (!operation.newName.empty()) continue;
    std::u16string path = operation.path;
    if (path.compare(0, 4, u"\\??\\") == 0) path.erase(0, 4);
    pendingDeletions.push_back(SimUtf16ToAnsi(path));
  }
  return pendingDeletions;
}

void SimRestart() {
  SimRunWininit();
  // WININIT.INI runs first; then a copy of the list is walked, and a missing path or a directory
  // that still has contents is left alone.
  for (const std::string &path : std::vector<std::string>(SimPendingDeletions())) {
    DWORD attributes = SimFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !SimListTree(path).empty()) continue;
    SimRemoveTree(path);
  }
  pendingDeletions.clear();
  // The session manager empties the value once it has run.
  if (SimRegistryKeyExists(HKEY_LOCAL_MACHINE, kSessionManager))
    SimRegistryDeleteValue(HKEY_LOCAL_MACHINE, kSessionManager, kPendingValue);
}

// Records the path and, when a descriptor is given, its text from DescribeDescriptor. Only blocks
// made by the descriptor conversion and not yet freed are known; any other pointer is reported and
// leaves security empty.
void SimNoteCreatedDirectory(const std::string &path, const SECURITY_ATTRIBUTES *sa) {
  SimCreatedDirectory made;
  made.path = path;
  if (sa && sa->lpSecurityDescriptor) {
    auto found = descriptors.find(sa->lpSecurityDescriptor);
    if (found == descriptors.end()) {
      SimReportProblem("CreateDirectoryA with a security descriptor the simulation did not make");
    } else {
      made.security = DescribeDescriptor((const unsigned char *)found->first, found->second);
      if (made.security.empty()) SimReportProblem("CreateDirectoryA with an unreadable descriptor");
    }
  }
  createdDirectories.push_back(made);
}

// Case-insensitive, with ".dll" added when absent: "KERNEL32" and "kernel32.dll" both give
// kernel32; any other name gives null.
HMODULE SimModuleNamed(const char *name) {
  std::string module = Lower(name);
  if (module.size() < 4 || module.compare(module.size() - 4, 4, ".dll") != 0) module += ".dll";
  if (module == "kernel32.dll") return kernel32;
  if (module == "advapi32.dll") return advapi32;
  return nullptr;
}

// True only when the handle was an open token, which it then removes; closing it again returns
// false.
bool SimCloseSecurityHandle(HANDLE handle) { return tokens.erase((uintptr_t)handle) > 0; }

// --- Calls ------------------------------------------------------------------------

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // An injected failure or a null name sets ERROR_PROC_NOT_FOUND.
  if (SimEnterCall("GetProcAddress") || !name) {
    SimSetLastError(ERROR_PROC_NOT_FOUND_);
    return nullptr;
  }
  // The restart-manager handle goes to its own table, which does not consult missingExports.
  if (SimIsRestartManager(module)) return SimRestartManagerExport(name);
  if (module != kernel32 && module != advapi32) {
    SimReportProblem(std::string("GetProcAddress in a module the simulation does not know: ") +
                     name);
    SimSetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  for (const auto &entry : exportsTable)
    if (entry.module == module && strcmp(entry.name, name) == 0 && !missingExports.count(name))
      return entry.function;
  SimSetLastError(ERROR_PROC_NOT_FOUND_);
  return nullptr;
}

HANDLE GetCurrentProcess(void) {
  // The result of SimEnterCall is ignored, so an injected failure cannot make this call fail.
  SimEnterCall("GetCurrentProcess");
  return currentProcess;
}

std::string SimSystemDirectory() { return systemDirectory; }
std::string SimWindowsDirectory() { return windowsDirectory; }

// The Windows 95 family has it too; the NT family answers the user's own
// Windows directory under Terminal Services, here the system's.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  if (SimEnterCall("GetWindowsDirectoryA")) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return CopyOut(windowsDirectory, buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  if (SimEnterCall("GetSystemDirectoryA")) {
    SimSetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return CopyOut(systemDirectory, buffer, size);
}

// Frees what the descriptor conversion handed out; NULL on success. An
// injected failure changes only the answer.
HLOCAL LocalFree(HLOCAL memory) {
  bool fail = SimEnterCall("LocalFree");
  // A null pointer returns null before any lookup. An unknown pointer is reported and returned as
  // a failure.
  if (!memory) return nullptr;
  auto found = descriptors.find(memory);
  if (found == descriptors.end()) {
    SimReportProblem("LocalFree of memory the simulation did not hand out");
    SimSetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  // A known block is freed even under an injected failure, which then returns the pointer as
  // though the free had failed.
  free(found->first);
  descriptors.erase(found);
  return fail ? memory : nullptr;
}
