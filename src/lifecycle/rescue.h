// The rescue file: where the session's lines go when they can't go to the
// language file (a failed save) or the program is told to end before the
// save question is answered (SIGHUP, SIGTERM).
//
// It is named after the language file, NAME.save, and goes beside it, else
// into the current directory, else into $HOME; where the name is taken, the
// first free NAME.save.1, NAME.save.2, ... is used. It is always a new file,
// readable by its owner only, in the language file's own format; nothing
// existing is ever overwritten, the language file least of all. A soft
// file-size limit, which may be what failed the save, is lifted for it.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace nimbrel {

inline constexpr int kRescueNumbersTried = 1000;

// Writes bytes to the first rescue name that can be had for the language
// file at languagePath, and gives that name; "" when none could be written.
std::string WriteRescue(const std::string& languagePath, std::string_view bytes,
                        FileWriter& writer = SystemWriter());

}  // namespace nimbrel
