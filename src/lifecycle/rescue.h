// The rescue file: where the session's lines go when they can't go to the
// language file (a failed save) or the program is told to end before the
// save question is answered (SIGHUP, SIGTERM, SIGINT), and where a rewrite
// in place keeps them while the file's old bytes are overwritten.
//
// It is named after the language file, NAME.save, and goes beside it, else
// into the current directory, else into $HOME, else into the temporary
// directory ($TMPDIR, else /tmp); where the name is taken, the first free
// NAME.save.1, NAME.save.2, ... is used. It is always a new file, readable
// by its owner only, in the language file's own format, and it takes its
// name only once it is complete; nothing existing is ever overwritten, the
// language file least of all. A file-size limit, which may be what failed
// the save, is lifted for it as far as the process may.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace nimbrel {

inline constexpr int kRescueNumbersTried = 1000;

struct RescueFile {
  std::string path;          // in full; "" when no place took the lines
  bool sizeLimited = false;  // a file-size limit stopped it somewhere
  LeftBehind left;           // temporary files that could not be removed
};

// Writes bytes to the first rescue name that can be had for the language
// file at languagePath.
RescueFile WriteRescue(const std::string& languagePath, std::string_view bytes,
                       FileWriter& writer = SystemWriter());

// What a report says of it: "the lines are saved in NAME", or that no
// rescue file could be written (and that the size limit stopped it too).
std::string RescueReport(const RescueFile& rescue);

}  // namespace nimbrel
