// The shared scratch strings: building a normal row leaves its texts here;
// the search and the View use them too.
#pragma once

#include "platform/short_string.h"
#include "state/layout.h"

namespace nimbrel {

struct Scratch {
  Text WorkLine;
  ShortString<kRowWidth> RowText;
};

}  // namespace nimbrel
