// Finding a line: the search dialogue on row 25 and the window placed
// around the match.
#pragma once

#include <string_view>

#include "platform/pc.h"
#include "state/layout.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

// Asks the two questions and the search text on row 25, then selects the
// first line from the current one down that holds the text. Without a match
// nothing moves and nothing is redrawn. Ends with the command prompt back on
// row 25 and the list window active, cursor at its top-left.
void SearchLines(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch);
// Places the window around the matching line and redraws the list.
void CenterOnMatch(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch, int match);

// The answers to the two questions, upper case.
inline constexpr char kSearchWithCodes = 'C';
inline constexpr char kSearchStripCodes = 'S';
inline constexpr char kSearchCaseSensitive = 'S';
inline constexpr char kSearchCaseInsensitive = 'I';

// The compared text of a line, held in rowText: the line as stored (mode C)
// or without its colour codes (mode S), folded to upper case for case I,
// and cut to 79 characters.
void BuildComparedText(ShortString<kRowWidth>& rowText, std::string_view line, char searchMode,
                       char searchCase);
// The first line from `from` to LineCount whose compared text holds
// searchText, or 0. The compared texts pass through scratch.RowText.
int FindMatchingLine(const LineTable& lines, int from, char searchMode, char searchCase,
                     std::string_view searchText, Scratch& scratch);

}  // namespace nimbrel
