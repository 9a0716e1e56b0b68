/*
 * Takes paths apart, joins them and makes them absolute, and finds the home and temporary
 * directories from the environment. Splitting and joining work on the text alone, so the names
 * need not exist.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace nimbrel {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Skips repeated slashes: "a//b" gives "a", while "/b" has nothing before its slash and gives
  // "/".
  const auto end = path.find_last_not_of('/', slash);
  if (end == std::string::npos) return "/";
  return path.substr(0, end + 1);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // Leaves out ".", so joining DirectoryOf("x") and BaseName("x") gives "x" again.
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer too small is worth another try; any other error, or a buffer already past 1
    // MiB, gives the path back as it came.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return path;
    buffer.resize(buffer.size() * 2);
  }
  std::string relative = path;
  while (relative.size() > 2 && relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
  return JoinPath(buffer.data(), relative);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {
// A variable that is unset and one that is empty both give "".
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}
}  // namespace

std::string HomeDirectory() { return Variable("HOME"); }

std::string TempDirectory() {
  std::string dir = Variable("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace nimbrel
