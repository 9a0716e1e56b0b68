#include "platform/terminal/color_query.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

// The RGB foreground the query sets and DECRQSS must give back: a colour
// outside the 256-colour palette, so that a terminal that rounds it to
// that palette does not give it back.
constexpr std::array<int, 3> kQueryRgb = {1, 2, 3};

// An SGR parameter string ("0;38:2::1:2:3", "38;2;1;2;3"), read as
// numbers: ':' and ';' alike separate them, an empty one is -1.
std::vector<int> SgrNumbers(std::string_view text) {
  std::vector<int> numbers;
  int n = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      n = std::min((n < 0 ? 0 : n * 10) + (c - '0'), 100000);
    } else if (c == ';' || c == ':') {
      numbers.push_back(n);
      n = -1;
    } else {
      return {};
    }
  }
  numbers.push_back(n);
  return numbers;
}

// The SGR gives the query's foreground back: 38, 2, then red, green and
// blue, with xterm's and ITU T.416's colour-space parameter between 2 and
// red where the form is 38:2::r:g:b.
bool GivesQueryColorBack(std::string_view sgr) {
  if (sgr.empty() || sgr.back() != 'm') return false;
  const std::vector<int> n = SgrNumbers(sgr.substr(0, sgr.size() - 1));
  for (std::size_t i = 0; i + 4 < n.size(); ++i) {
    if (n[i] != 38 || n[i + 1] != 2) continue;
    // Red at once, or after an empty (or 0) colour space.
    for (std::size_t first : {i + 2, i + 3}) {
      if (first == i + 3 && n[i + 2] > 0) continue;
      if (first + 2 < n.size() && n[first] == kQueryRgb[0] && n[first + 1] == kQueryRgb[1] &&
          n[first + 2] == kQueryRgb[2]) {
        return true;
      }
    }
  }
  return false;
}

// "524742" ("RGB" in hexadecimal) among the names of an XTGETTCAP answer,
// each "name" or "name=value", separated by ';'.
bool NamesRgb(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view entry = text.substr(0, end);
    entry = entry.substr(0, std::min(entry.find('='), entry.size()));
    if (entry == "524742") return true;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return false;
}

}  // namespace

std::string ColorQuery(std::string_view resetAttributes) {
  std::string query = "\x1bP+q524742\x1b\\";
  query += "\x1b[38;2;" + std::to_string(kQueryRgb[0]) + ";" + std::to_string(kQueryRgb[1]) + ";" +
           std::to_string(kQueryRgb[2]) + "m";
  query += "\x1bP$qm\x1b\\";
  query += resetAttributes;
  query += "\x1b[c";
  return query;
}

bool ShowsDirectColor(const TerminalAnswer& answer) {
  if (!answer.known) return false;
  switch (answer.kind) {
    case TerminalAnswer::kCapability: return NamesRgb(answer.text);
    case TerminalAnswer::kStatus: return GivesQueryColorBack(answer.text);
    case TerminalAnswer::kAttributes: return false;
  }
  return false;
}

}  // namespace nimbrel
