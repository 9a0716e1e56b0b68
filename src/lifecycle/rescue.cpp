#include "lifecycle/rescue.h"

#include <cerrno>
#include <vector>

#include "platform/paths.h"

namespace nimbrel {
namespace {

// The places to try, in order, without repeats: beside the file, the
// current directory, $HOME, the temporary directory.
std::vector<std::string> RescueStems(const std::string& languagePath) {
  const std::string name = BaseName(languagePath) + ".save";
  std::vector<std::string> stems = {languagePath + ".save", name};
  if (const std::string home = HomeDirectory(); !home.empty()) {
    stems.push_back(JoinPath(home, name));
  }
  stems.push_back(JoinPath(TempDirectory(), name));
  std::vector<std::string> unique;
  for (const std::string& stem : stems) {
    bool seen = false;
    for (const std::string& u : unique) seen = seen || AbsolutePath(u) == AbsolutePath(stem);
    if (!seen) unique.push_back(stem);
  }
  return unique;
}

}  // namespace

RescueFile WriteRescue(const std::string& languagePath, std::string_view bytes,
                       FileWriter& writer) {
  RescueFile rescue;
  for (const std::string& stem : RescueStems(languagePath)) {
    for (int number = 0; number < kRescueNumbersTried; ++number) {
      const std::string name = number == 0 ? stem : stem + "." + std::to_string(number);
      NewFileResult made = WriteNewFile(name, bytes, writer);
      rescue.left.Add(made.left);
      // A file-size limit, which may well be what failed the save, is not
      // let stand between the lines and the disk where it can be lifted.
      if (made.error == EFBIG && RaiseFileSizeLimit()) {
        made = WriteNewFile(name, bytes, writer);
        rescue.left.Add(made.left);
      }
      if (made.error == 0) {
        rescue.path = AbsolutePath(name);
        return rescue;
      }
      rescue.sizeLimited = rescue.sizeLimited || made.error == EFBIG;
      // A name that is taken: the next number. Anything else: this place
      // won't take the file; the next place.
      if (made.error != EEXIST) break;
    }
  }
  return rescue;
}

std::string RescueReport(const RescueFile& rescue) {
  std::string report = rescue.path.empty() ? "no rescue file could be written"
                                           : "the lines are saved in " + rescue.path;
  if (rescue.path.empty() && rescue.sizeLimited) report += ": the file-size limit stopped it too";
  return WithLeftBehind(report, rescue.left);
}

}  // namespace nimbrel
