#include "lifecycle/rescue.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace nimbrel {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The places to try, in order, without repeats: beside the file, the
// current directory, $HOME.
std::vector<std::string> RescueStems(const std::string& languagePath) {
  const std::string name = BaseName(languagePath) + ".save";
  std::vector<std::string> stems = {languagePath + ".save", name};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    std::string dir = home;
    if (dir.back() != '/') dir += '/';
    stems.push_back(dir + name);
  }
  std::vector<std::string> unique;
  for (const std::string& stem : stems) {
    bool seen = false;
    for (const std::string& u : unique) seen = seen || u == stem;
    if (!seen) unique.push_back(stem);
  }
  return unique;
}

}  // namespace

std::string WriteRescue(const std::string& languagePath, std::string_view bytes,
                        FileWriter& writer) {
  for (const std::string& stem : RescueStems(languagePath)) {
    for (int number = 0; number < kRescueNumbersTried; ++number) {
      const std::string name = number == 0 ? stem : stem + "." + std::to_string(number);
      int error = WriteNewFile(name, bytes, writer);
      // A soft file-size limit, which may well be what failed the save, is
      // not let stand between the lines and the disk.
      if (error == EFBIG && RaiseFileSizeLimit()) error = WriteNewFile(name, bytes, writer);
      if (error == 0) return name;
      // A name that is taken: the next number. Anything else: this place
      // won't take the file; the next place.
      if (error != EEXIST) break;
    }
  }
  return "";
}

}  // namespace nimbrel
