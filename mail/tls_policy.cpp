#include "tls_policy.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "file_replace.h"

namespace mirte::mail {

namespace {
std::mutex g_mutex;
std::atomic<bool> g_loopback_protected{true};
constexpr const char* kStlsMemoryFile = "TlsSeen.dat";

std::set<int>& Ports() {
  static std::set<int> ports{995, 465};
  return ports;
}


std::string Line(const std::string& host, int port) {
  std::string lower = host;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower + " " + std::to_string(port);
}

std::set<std::string> ReadMemory() {
  std::set<std::string> lines;
  std::string bytes;
  if (!ReadWholeFile(kStlsMemoryFile, &bytes)) return lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.insert(line);
    pos = end + 1;
  }
  return lines;
}
}  // namespace

bool IsImplicitTlsPort(int port) {
  std::lock_guard lock(g_mutex);
  return Ports().count(port) > 0;
}

void AddImplicitTlsPort(int port) {
  std::lock_guard lock(g_mutex);
  Ports().insert(port);
}

bool LoopbackIsProtected() { return g_loopback_protected; }

void SetLoopbackIsProtected(bool protected_loopback) {
  g_loopback_protected = protected_loopback;
}

bool StlsSeenBefore(const std::string& host, int port) {
  std::lock_guard lock(g_mutex);
  return ReadMemory().count(Line(host, port)) > 0;
}

bool RememberStlsSeen(const std::string& host, int port) {
  std::lock_guard lock(g_mutex);
  // Read again just before writing: another process may have added a line.
  std::set<std::string> lines = ReadMemory();
  if (!lines.insert(Line(host, port)).second) return true;
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  ReplaceOptions options;
  options.mode = 0600;
  return ReplaceFile(kStlsMemoryFile, bytes, options) == ReplaceResult::kReplaced;
}

}  // namespace mirte::mail
