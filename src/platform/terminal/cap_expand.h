// The two services the capability table asks of the system: a
// capability's padding turned into what goes out, and a parameterised
// capability filled in. POSIX gives them through terminfo
// (platform/posix/), Windows for its console's fixed set
// (platform/windows/vt_expand.cpp).
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

// The capability as it goes out: its padding made pad characters or
// dropped, never left in as text.
std::string Padded(std::string_view cap, const Padding& padding);
// A parameterised capability with its values filled in; "" on a fault.
std::string TerminfoExpand(const std::string& cap, int a, int b);

}  // namespace nimbrel
