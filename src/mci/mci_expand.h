// MCI codes shown as readable placeholders in the list.
#pragma once

#include <string_view>

#include "platform/short_string.h"

namespace nimbrel {

// An MCI code is this introducer, a group character and a code character.
inline constexpr char kMciIntroducer = '~';

// The text with every known MCI code replaced by its placeholder and every
// unknown one removed; at most 255 characters.
Text ExpandMciCodes(std::string_view text);

}  // namespace nimbrel
