// Start-up, the command loop and shut-down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/text_file.h"
#include "state/line_table.h"
#include "state/list_window.h"

namespace nimbrel {

// Called after every command the loop dispatches, with the code that
// selected it (upper-cased) and the state the command left, and once more
// with Esc when the loop ends: lets a checker watch the program run.
using CommandWatcher = std::function<void(std::uint8_t code, const Pc& pc, const ListWindow& list,
                                          const LineTable& lines)>;

// Runs the program on the arguments after the program name and gives its
// exit status. A failed file operation throws FileError; a refused file
// throws FileRefused (a LANGUAGE.BAK that is the language file itself
// among them); a save that finds the file changed since the load throws
// FileChangedMeanwhile, the file untouched and the lines rescued; an end
// signal from the backend throws EndSignal.
//
// Nothing of the session is lost on the way out: when the save fails with
// lines that differ from the lines as loaded (or leaves the language file
// damaged), or an end signal comes while they differ, the lines are written
// to a rescue file (rescue.h). A failed save's report names it; after a
// signal it is written without a word, as the terminal may be gone.
//
// Every file byte goes through writer, so a test or fuzz build can fail the
// backup, the save or the rescue at a chosen byte (FailingWriter).
//
// afterword, when given, gets what a normal end has to say once the
// terminal is given back (a copy kept while saving that could not be
// removed); "" when nothing.
int RunProgram(const std::vector<std::string>& args, Pc& pc, const CommandWatcher& watcher = {},
               FileWriter& writer = SystemWriter(), std::string* afterword = nullptr);

}  // namespace nimbrel
