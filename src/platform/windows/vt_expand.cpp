// The two services the frame writer's capability table asks of the system, for
// the console's fixed capabilities (console_vt_caps.h): no terminfo
// library on Windows, and none needed for strings this plain.
#include "platform/terminal/cap_expand.h"

namespace nimbrel {

// The console needs no padding, and its capabilities have none.
std::string Padded(std::string_view cap, const Padding&) { return std::string(cap); }

// Expands the forms the fixed set uses: text, "%i", "%p1%d", "%p2%d" and
// "%%". Any other form gives "" (the capability counts as missing).
std::string TerminfoExpand(const std::string& cap, int a, int b) {
  std::string out;
  int offset = 0;
  for (std::size_t i = 0; i < cap.size();) {
    if (cap[i] != '%') {
      out.push_back(cap[i++]);
    } else if (cap.compare(i, 2, "%%") == 0) {
      out.push_back('%');
      i += 2;
    } else if (cap.compare(i, 2, "%i") == 0) {
      offset = 1;
      i += 2;
    } else if (cap.compare(i, 5, "%p1%d") == 0 || cap.compare(i, 5, "%p2%d") == 0) {
      out += std::to_string((cap[i + 2] == '1' ? a : b) + offset);
      i += 5;
    } else {
      return "";
    }
  }
  return out;
}

}  // namespace nimbrel
