// The simulation's shared machinery: reset, the call log, fault injection,
// the handle census and the list of problems a test must fail on.
#include <cstring>
#include <map>
#include <sstream>

#include "platform/host/sim.h"

namespace {
std::vector<std::string> calls;
bool logging = true;
long callCount;
long failAt;
bool failPersistent;
std::map<std::string, bool> failByName;
std::vector<std::string> problems;
DWORD lastError;
std::function<void(const std::string &)> beforeEachCall;
std::string countedFunction;
long countedCalls;
long killAt;
}  // namespace

void SimReset() {
  calls.clear();
  logging = true;
  callCount = 0;
  failAt = 0;
  failPersistent = false;
  failByName.clear();
  problems.clear();
  lastError = 0;
  beforeEachCall = nullptr;
  countedFunction.clear();
  countedCalls = 0;
  killAt = 0;
  SimResetProcess();
  SimResetRegistry();
  SimResetFiles();
  SimResetShell();
  SimResetSecurity();
  SimResetRestart();
}

const std::vector<std::string> &SimCalls() { return calls; }
void SimClearCalls() { calls.clear(); }
void SimSetCallLogging(bool on) { logging = on; }

void SimCountCallsOf(const std::string &function) {
  countedFunction = function;
  countedCalls = 0;
}

long SimCountedCalls() { return countedCalls; }

void SimFailNthCall(long nth, bool persistent) {
  // The count is relative to now: with callCount at 10 and nth 3, failAt becomes 13, so the third
  // call from here fails. A persistent failure also fails every call after it. An nth of zero or
  // less turns injection off.
  failAt = nth > 0 ? callCount + nth : 0;
  failPersistent = persistent;
}

long SimCallCount() { return callCount; }

void SimFailCall(const std::string &function, bool fail) { failByName[function] = fail; }

void SimBeforeEachCall(std::function<void(const std::string &function)> hook) {
  beforeEachCall = std::move(hook);
}

// Relative like SimFailNthCall: with callCount at 10 and nth 1, the very next call throws.
void SimKillBeforeCall(long nth) { killAt = nth > 0 ? callCount + nth : 0; }

void SimKillProcess() {
  // A pending kill is cancelled first. Then each slice forgets its open handles, so the census
  // counts none of them.
  killAt = 0;
  SimDropFileHandles();
  SimDropRegistryHandles();
  SimDropShellHandles();
  SimDropSecurityHandles();
  SimDropProcessHandles();
  SimDropRestartHandles();
}

bool SimEnterCall(const char *function) {
  // callCount is not incremented yet, hence the +1. The killed call is neither logged nor counted.
  // killAt is cleared before the throw so it fires once.
  if (killAt > 0 && callCount + 1 == killAt) {
    killAt = 0;
    throw SimProcessKilled{};
  }
  if (beforeEachCall) beforeEachCall(function);
  if (logging) calls.push_back(function);
  // Counted whether or not logging is on.
  if (!countedFunction.empty() && std::strcmp(function, countedFunction.c_str()) == 0)
    ++countedCalls;
  ++callCount;
  bool fail = false;
  // The comparison follows the increment, so failAt names the call itself.
  if (failAt > 0 && (callCount == failAt || (failPersistent && callCount > failAt))) fail = true;
  // Looked up only when set: the name as a key cost an allocation a call.
  if (!failByName.empty()) {
    auto named = failByName.find(function);
    // A name set to false never cancels an nth-call failure; either source alone makes the call
    // fail.
    if (named != failByName.end() && named->second) fail = true;
  }
  return fail;
}

void SimReportProblem(const std::string &problem) { problems.push_back(problem); }
const std::vector<std::string> &SimProblems() { return problems; }

int SimOpenHandleCount() {
  return SimOpenRegistryHandles() + SimOpenFileHandles() + SimOpenShellHandles() +
         SimOpenProcessHandles() + SimOpenSecurityHandles() + SimOpenRestartHandles();
}

std::string SimOpenHandleReport() {
  std::ostringstream out;
  out << "registry " << SimOpenRegistryHandles() << ", files " << SimOpenFileHandles()
      << ", shell and DDE " << SimOpenShellHandles() << ", processes "
      << SimOpenProcessHandles() << ", tokens and descriptors " << SimOpenSecurityHandles()
      << ", libraries and restart sessions " << SimOpenRestartHandles();
  return out.str();
}

void SimSetLastError(DWORD error) { lastError = error; }

// Answers whatever the last SimSetLastError stored; zero after a reset.
DWORD GetLastError(void) { return lastError; }
