#include "browser/main_screen.h"

#include <algorithm>
#include <charconv>

#include "browser/list_rows.h"
#include "mci/mci_expand.h"
#include "platform/cp437.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

constexpr std::string_view kTitleStart = "`4F Nimbrel v1.2 ";
// What kTitleStart shows: its code takes no column.
constexpr std::size_t kTitleStartShown = kTitleStart.size() - 3;
constexpr std::string_view kTitleNameLead = "- ";
constexpr std::string_view kTitleShortened = "...";

// Row 1 of the first screen: the closing code sits inside the cut, so a
// stripped line of 77 characters or more loses all or part of it and the
// highlight attribute stays in force after the row.
void WriteFirstScreenHighlight(Console& c, std::string_view line) {
  Text shown = StripColorCodes(line);
  shown.Append(kRowClose);
  shown.Truncate(kRowWidth);
  WriteFramed(c, kHighlightOpen, shown, {});
}

// Rows 2 to 23 of the first screen: no closing code, so each row leaves the
// attribute its last colour code set. The cut of ColorCodeWidth + 79 would
// let a row run past 79 characters when an introducer lies beyond the cut
// or was swallowed by an MCI code ("~`0"); then the row would wrap and push
// every row below it out of line. So at most 79 characters that are not
// part of a code are written, while every code is kept and acts, and the
// attribute left behind is the one the whole row would have left.
void WriteFirstScreenRow(Console& c, std::string_view line) {
  const Text expanded = ExpandMciCodes(line);
  const std::size_t keep = std::min<std::size_t>(
      static_cast<std::size_t>(ColorCodeWidth(line)) + kRowWidth, expanded.Length());
  const std::string_view cut = expanded.View().substr(0, keep);

  Text row(kNormalOpen);
  std::size_t shown = 0;
  bool dropped = false;
  for (std::size_t j = 0; j < cut.size(); ++j) {
    if (IsColorIntroducer(cut[j])) {
      row.Append(cut.substr(j, kColorCodeLength));
      j += kColorCodeLength - 1;
    } else if (shown < static_cast<std::size_t>(kRowWidth)) {
      row.Append(cut[j]);
      ++shown;
    } else {
      dropped = true;
    }
  }
  if (!dropped) {
    WriteColored(c, row);
    return;
  }
  // Only the first screen comes here, so a throwaway copy of the console
  // is cheap enough to learn which attribute the uncut row leaves.
  Console uncut = c;
  WriteFramed(uncut, kNormalOpen, cut, {});
  WriteColored(c, row);
  ConsoleSetAttr(c, uncut.attr);
}

// A file name shows in the console's own characters: a UTF-8 character
// that code page 437 has shows as that glyph (é as 130). Bytes that would
// act as colour codes or move the cursor, characters the code page lacks,
// and bytes that are no UTF-8 show as "?", so the bar keeps its 80 columns.
// Calls shown(ch) for each character the name shows as.
template <typename Shown>
void ForEachNameChar(std::string_view name, Shown shown) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t codePoint = 0;
    std::uint8_t byte = '?';
    if (!NextUtf8(name, pos, codePoint)) {
      byte = '?';
    } else if (codePoint < 0x80) {
      const auto ch = static_cast<char>(codePoint);
      if (codePoint >= 32 && codePoint < 127 && !IsColorIntroducer(ch)) byte = ch;
    } else if (!UnicodeToCp437(codePoint, byte)) {
      byte = '?';
    }
    shown(static_cast<char>(byte));
  }
}

}  // namespace

Text TitleBar(std::string_view fileName, int lineCount) {
  char digits[12];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, lineCount);
  (void)ec;
  Text count(" ");
  count.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  count.Append(lineCount == 1 ? " line " : " lines ");

  std::size_t nameLength = 0;
  ForEachNameChar(fileName, [&](char) { ++nameLength; });
  // Room for the name: the bar less its start, the lead and the count,
  // which begins with a blank.
  const std::size_t room =
      kScreenColumns - kTitleStartShown - kTitleNameLead.size() - count.Length();

  Text title(kTitleStart);
  title.Append(kTitleNameLead);
  std::size_t skip = 0;
  if (nameLength > room) {
    // Shortened from the left: the end of a path names the file.
    title.Append(kTitleShortened);
    skip = nameLength - (room - kTitleShortened.size());
  }
  ForEachNameChar(fileName, [&](char ch) {
    if (skip > 0) {
      --skip;
    } else {
      title.Append(ch);
    }
  });
  const std::size_t width = kTitleStart.size() + kScreenColumns - kTitleStartShown;
  while (title.Length() + count.Length() < width) title.Append(' ');
  title.Append(count);
  return title;
}

void WriteCommandPrompt(Pc& pc) {
  ConsoleWindow(pc.console, 1, 1, kScreenColumns, kScreenRows);
  ConsoleGotoXY(pc.console, 1, kScreenRows);
  WriteColored(pc.console, kCommandPrompt);
}

void DrawFirstScreen(Pc& pc, const LineTable& lines, std::string_view fileName) {
  Console& c = pc.console;
  ConsoleWindow(c, 1, 1, kScreenColumns, kScreenRows);
  WriteColored(c, TitleBar(fileName, lines.LineCount));
  WriteCommandPrompt(pc);
  SelectListWindow(pc);

  const int last = std::min<int>(lines.LineCount, kListRows);
  for (int i = 1; i <= last; ++i) {
    if (i == 1) {
      WriteFirstScreenHighlight(c, lines.At(i).View());
    } else {
      WriteFirstScreenRow(c, lines.At(i).View());
    }
    // The last row has no line end: it would scroll the window.
    if (i < last) ConsoleWriteLn(c);
  }
}

}  // namespace nimbrel
