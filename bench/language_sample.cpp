/*
 * Makes language-file text for the benchmarks out of word and code tables and a small seeded
 * generator. Each generating function starts its own Random from the seed, so calls share no
 * state. Every draw moves the sequence on, so a draw added or dropped changes all the text after
 * it. Lines are built in a local string, trimmed and then ended with CR LF, while
 * DenseLanguageText also measures its lines through the program's own MCI expansion and colour
 * stripping.
 */
#include "language_sample.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "mci/mci_expand.h"
#include "screen/color_writer.h"

namespace nimbrel::bench {
namespace {

// splitmix64: tiny, and the same sequence everywhere (the standard
// distributions are not).
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool Percent(int p) { return Below(100) < static_cast<std::size_t>(p); }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }
};

constexpr std::array<std::string_view, 40> kWords = {
    "Welcome", "to",       "the",    "message", "area",    "file", "you",      "have",
    "minutes", "left",     "today",  "Press",   "any",     "key",  "continue", "Enter",
    "your",    "password", "handle", "Select",  "a",       "new",  "number",   "of",
    "calls",   "Download", "Upload", "ratio",   "time",    "bank", "sysop",    "chat",
    "Quote",   "from",     "on",     "Subject", "Reading", "mail", "waiting",  "node"};

// Codes the list shows as placeholders, as typed in the board's files.
constexpr std::array<std::string_view, 24> kMciCodes = {
    "~UH", "~SA", "~CM", "~FN", "~FB", "~MB", "~MO", "~MH", "~QF", "~QT", "~QS", "~QD",
    "~CN", "~CS", "~SM", "~SP", "~UI", "~UJ", "~FT", "~TU", "~&K", "~SG", "~SO", "~CB"};

constexpr std::array<std::string_view, 12> kBackQuoteCodes = {
    "`0F", "`0E", "`0B", "`0A", "`0C", "`07", "`08", "`09", "`1F", "`4F", "`0D", "`03"};
constexpr std::array<std::string_view, 8> kBarCodes = {"|14", "|15", "|07", "|11",
                                                       "|10", "|12", "|09", "|13"};

// Words, codes and punctuation until the text is about target long.
void AppendText(Random& r, std::string& out, std::size_t target) {
  // The length is tested before each piece, so the text can overshoot: at 19 of 20 bytes,
  // "password" with a comma and a blank makes 29. Whatever out already holds, such as a prefix,
  // counts towards target.
  while (out.size() < target) {
    // Of 100 rolls, 14 give a back-quote code, 6 a bar code, 10 an MCI code and 70 a word.
    const std::size_t roll = r.Below(100);
    if (roll < 14) {
      out += r.Pick(kBackQuoteCodes);
    } else if (roll < 20) {
      out += r.Pick(kBarCodes);
    } else if (roll < 30) {
      out += r.Pick(kMciCodes);
    } else {
      out += r.Pick(kWords);
    }
    if (r.Percent(8)) out += r.Percent(50) ? "," : ":";
    out += ' ';
  }
}

std::string Prefix(int number) {
  char prefix[8];
  // The remainder keeps the number to four digits, so that the prefix stays five characters: 10000
  // gives "0000 ".
  std::snprintf(prefix, sizeof prefix, "%04d ", number % 10000);
  return prefix;
}

}  // namespace

std::string SampleLanguageText(int lineCount, std::uint64_t seed) {
  Random r{seed};
  std::string out;
  int number = 1;
  for (int i = 0; i < lineCount; ++i) {
    std::string line;
    // Of 100 kinds, 4 are comments, 3 empty, 2 file references, 3 long lines and the other 88
    // ordinary prompts. Comments and empty lines take no number.
    const std::size_t kind = r.Below(100);
    if (kind < 4) {
      line = "; ";
      AppendText(r, line, 20 + r.Below(40));
    } else if (kind < 7) {
      // An empty line.
    } else if (kind < 9) {
      line = Prefix(number++) + (r.Percent(50) ? "@SCREEN" : "$SCRIPT") +
             std::to_string(r.Below(100)) + ".ANS";
    } else if (kind < 12) {
      line = Prefix(number++);
      AppendText(r, line, 200 + r.Below(56));
    } else {
      line = Prefix(number++) + std::string(r.Pick(kBackQuoteCodes));
      AppendText(r, line, 25 + r.Below(60));
    }
    // The cut comes before the trim because it can itself leave a blank at the end.
    if (line.size() > 255) line.resize(255);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += "\r\n";
  }
  return out;
}

std::size_t VisibleLength(std::string_view line) {
  const Text shown = StripColorCodes(ExpandMciCodes(line).View());
  std::string_view text = shown.View();
  // Blanks at the end show nothing.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text.size();
}

std::string DenseLanguageText(int lineCount, std::uint64_t seed) {
  Random r{seed};
  std::string out;
  // Unlike VisibleLength this counts closing blanks, so the test against 79 below includes the
  // blank after each piece.
  auto shown = [](const std::string& line) {
    return StripColorCodes(ExpandMciCodes(line).View()).View().size();
  };
  for (int i = 0; i < lineCount; ++i) {
    std::string line;
    // A line is made again until it shows 50 to 79 characters (a code can
    // hide what follows it).
    for (int attempt = 0; attempt < 20; ++attempt) {
      const bool codes = r.Percent(85);
      const std::size_t target = 50 + r.Below(30);
      line = Prefix(i + 1);
      if (codes) line += r.Pick(kBackQuoteCodes);
      // Pieces while the line shows fewer than target; a piece that would
      // take it past 79 is passed over for another.
      for (int tries = 0; VisibleLength(line) < target && tries < 200; ++tries) {
        std::string piece;
        const std::size_t roll = r.Below(100);
        if (codes && roll < 18) {
          piece = r.Pick(kBackQuoteCodes);
        } else if (codes && roll < 28) {
          piece = r.Pick(kBarCodes);
        } else if (codes && roll < 40) {
          piece = r.Pick(kMciCodes);
        } else {
          piece = r.Pick(kWords);
        }
        if (r.Percent(8)) piece += r.Percent(50) ? "," : ":";
        piece += ' ';
        // The whole line is measured again, not the piece alone, since a code can change how much
        // of its neighbours shows.
        if (shown(line + piece) <= 79) line += piece;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      const std::size_t visible = VisibleLength(line);
      if (visible >= 50 && visible <= 79 && line.size() <= 255) break;
    }
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string CodeDenseLine(std::size_t length, std::uint64_t seed) {
  Random r{seed};
  std::string out;
  while (out.size() < length) {
    // In all about 60% MCI codes, 28% back-quote codes (70% of the remaining 40%) and 12% bar
    // codes.
    out += r.Percent(60) ? r.Pick(kMciCodes)
                         : (r.Percent(70) ? r.Pick(kBackQuoteCodes) : r.Pick(kBarCodes));
  }
  // Each code is three characters, so the last may be cut: a length of 32 takes eleven codes, 33
  // characters, and drops one, while 255 is exactly 85 codes.
  out.resize(length);
  return out;
}

}  // namespace nimbrel::bench
