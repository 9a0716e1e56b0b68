// Moving the selection through the list: one line or a page at a time.
#pragma once

#include "platform/pc.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

inline constexpr int kEndOfFileHertz = 220;
inline constexpr int kEndOfFileMilliseconds = 10;

void MoveUp(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch);
void MoveDown(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch);
void PageUp(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch);
void PageDown(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
