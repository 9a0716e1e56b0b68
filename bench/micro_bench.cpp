// Micro benchmarks of the procedures a key press runs, each over a range of
// input sizes so that the fitted complexity shows it stays linear.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/list_rows.h"
#include "browser/search.h"
#include "language_sample.h"
#include "lifecycle/language_file.h"
#include "mci/mci_expand.h"
#include "platform/memory_backend.h"
#include "screen/color_writer.h"

namespace nimbrel::bench {
namespace {

// The file sizes every line-count benchmark runs at, for its growth fit.
void LineCounts(benchmark::internal::Benchmark* b) {
  for (int lines : {250, 500, 1000, 2000}) b->Arg(lines);
}

constexpr std::string_view kTypicalLine = "0001 `0FWelcome to `0E~SA`0F, `0B~UH`0F!~SM";

void BM_ExpandMciCodes_Codes(benchmark::State& state) {
  const std::string line = CodeDenseLine(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ExpandMciCodes(line));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExpandMciCodes_Codes)->Arg(32)->Arg(64)->Arg(128)->Arg(255)->Complexity();

void BM_ExpandMciCodes_Typical(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ExpandMciCodes(kTypicalLine));
}
BENCHMARK(BM_ExpandMciCodes_Typical);

// A normal row as the list writes it: "`07" + RowText + "`07", RowText cut
// from a line of colour codes and text.
void BM_WriteColored_Row(benchmark::State& state) {
  Scratch scratch;
  const std::string line = CodeDenseLine(static_cast<std::size_t>(state.range(0)));
  BuildNormalRow(scratch, line);
  std::string row = "`07" + std::string(scratch.RowText.View()) + "`07";
  Console console;
  ConsoleWindow(console, 1, 2, 80, 24);
  for (auto _ : state) {
    ConsoleGotoXY(console, 1, 1);
    WriteColored(console, row);
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(static_cast<std::int64_t>(row.size()));
}
BENCHMARK(BM_WriteColored_Row)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(255)->Complexity();

LineTable SampleTable(int lineCount) {
  LineTable lines;
  SplitLanguageText(SampleLanguageText(lineCount), lines);
  return lines;
}

void BM_RepaintList(benchmark::State& state) {
  const LineTable lines = SampleTable(2000);
  MemoryBackend memory;
  Pc pc;
  pc.backend = &memory;
  Scratch scratch;
  ListWindow list = InitialListWindow(lines.LineCount);
  list.TopLine = 1001;
  list.BottomLine = 1023;
  list.CurrentLine = 1010;
  list.CursorRow = 10;
  for (auto _ : state) {
    RepaintList(pc, list, lines, scratch);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RepaintList);

// The search text only the last line holds, in both spellings a case
// insensitive search folds together.
constexpr std::string_view kNeedle = "Zyzzogeton";

LineTable SearchTable(int lineCount) {
  LineTable lines = SampleTable(lineCount);
  lines.At(lineCount) = Line(std::string("0999 `0FThe last `0E") + std::string(kNeedle) + " line");
  return lines;
}

template <char Mode, char Case>
void BM_FindMatchingLine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const LineTable lines = SearchTable(count);
  const std::string needle = Case == kSearchCaseInsensitive ? "ZYZZOGETON" : std::string(kNeedle);
  Scratch scratch;
  for (auto _ : state) {
    const int found = FindMatchingLine(lines, 1, Mode, Case, needle, scratch);
    if (found != count) state.SkipWithError("the match was not on the last line");
    benchmark::DoNotOptimize(found);
  }
  state.SetComplexityN(count);
}
// Named by mode (Codes kept or Stripped) and case (Sensitive or Insensitive).
#define SEARCH_BENCH(label, mode, kase)                                                      \
  void BM_Search##label(benchmark::State& state) { BM_FindMatchingLine<mode, kase>(state); } \
  BENCHMARK(BM_Search##label)->Apply(LineCounts)->Complexity()->Unit(benchmark::kMicrosecond)
SEARCH_BENCH(CodesSensitive, kSearchWithCodes, kSearchCaseSensitive);
SEARCH_BENCH(CodesInsensitive, kSearchWithCodes, kSearchCaseInsensitive);
SEARCH_BENCH(StripSensitive, kSearchStripCodes, kSearchCaseSensitive);
SEARCH_BENCH(StripInsensitive, kSearchStripCodes, kSearchCaseInsensitive);

// The whole command through its dialogue: both answers, the text, Enter,
// the scan of 2000 lines and the redraw around the match.
void BM_SearchLines_Dialogue(benchmark::State& state) {
  const LineTable lines = SearchTable(2000);
  MemoryBackend memory;
  Pc pc;
  pc.backend = &memory;
  Scratch scratch;
  for (auto _ : state) {
    ListWindow list = InitialListWindow(lines.LineCount);
    SelectListWindow(pc);
    memory.Type("SI").Type("zyzzogeton").Key(13);
    SearchLines(pc, list, lines, scratch);
    if (list.CurrentLine != 2000) state.SkipWithError("the match was not on the last line");
  }
}
BENCHMARK(BM_SearchLines_Dialogue)->Unit(benchmark::kMicrosecond);

// Files of 255-character lines in a scratch directory.
struct ScratchFile {
  std::filesystem::path dir;
  std::string path;
  explicit ScratchFile(int lineCount) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbrel-micro-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    path = (dir / "LANG.TXT").string();
    std::string text;
    const std::string line = CodeDenseLine(255);
    for (int i = 0; i < lineCount; ++i) text += line + "\r\n";
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void BM_CountAndLoadLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScratchFile file(count);
  for (auto _ : state) {
    LanguageFile language{file.path};
    LineTable lines;
    CountLines(language);
    LoadLines(language, lines);
    if (lines.LineCount != count) state.SkipWithError("wrong line count");
  }
  state.SetComplexityN(count);
  state.SetBytesProcessed(state.iterations() * count * 257);
}
BENCHMARK(BM_CountAndLoadLines)->Apply(LineCounts)->Complexity()->Unit(benchmark::kMicrosecond);

// Saving writes a new file, flushes it to the disk and renames it over the
// old one; the flush is the disk's cost, so the formatting is shown alone
// as well.
void BM_SaveLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScratchFile file(count);
  LanguageFile language{file.path};
  LineTable lines;
  CountLines(language);
  LoadLines(language, lines);
  for (auto _ : state) {
    SaveLines(language, lines);
    // Each save makes a new file: the next is a save of that one, as a
    // second session's would be.
    state.PauseTiming();
    CurrentIdentity(language.path, language.identity);
    state.ResumeTiming();
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_SaveLines)->Apply(LineCounts)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_FormatLanguageText(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ScratchFile file(count);
  LanguageFile language{file.path};
  LineTable lines;
  CountLines(language);
  LoadLines(language, lines);
  for (auto _ : state) benchmark::DoNotOptimize(FormatLanguageText(lines));
  state.SetComplexityN(count);
}
BENCHMARK(BM_FormatLanguageText)->Apply(LineCounts)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbrel::bench
