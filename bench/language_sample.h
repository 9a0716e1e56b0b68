// A realistic language file for the benchmarks, the same for the same seed
// on every machine: numbered 5-character prefixes, both kinds of colour
// code, MCI codes, comment and empty lines, and a few long lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel::bench {

inline constexpr std::uint64_t kSampleSeed = 20240817;

// The file's bytes: lineCount lines, each ended with CR LF.
std::string SampleLanguageText(int lineCount, std::uint64_t seed = kSampleSeed);

// A file of longer, denser lines than SampleLanguageText's: every line
// shows 50 to 79 characters in the list (its prefix, its text with the
// colour codes taken out and each MCI code as its placeholder), and most
// carry colour codes of both kinds and MCI codes, as a board's prompts
// mostly do.
std::string DenseLanguageText(int lineCount, std::uint64_t seed = kSampleSeed);

// The characters a line shows in the list, up to its last that is not
// a blank.
std::size_t VisibleLength(std::string_view line);

// A line of exactly length characters made of colour and MCI codes and
// words, for the worst cases of the row builders.
std::string CodeDenseLine(std::size_t length, std::uint64_t seed = kSampleSeed);

}  // namespace nimbrel::bench
