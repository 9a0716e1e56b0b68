// The program's one door to the terminfo database: every setupterm,
// tigetstr and tiparm is here, so no other file sees term.h and the macros
// it defines (lines, bell, columns...). Only the low-level terminfo library
// is used: the frame writer draws every cell itself, so curses' screens
// and windows would only cost start-up time and memory.
#pragma once

#include <string>

namespace nimbrel {

// Makes the entry for the type name (nullptr: TERM's) the current one, for
// a terminal on fd; nothing is sent. On failure error says why: 1 a
// hard-copy terminal, 0 an unknown or generic type, -1 no database.
bool TerminfoLoad(const char* name, int fd, int& error);
// Forgets the current entry.
void TerminfoUnload();
// Why the entry for the type name could not be loaded, as the system saw
// it: the first place on the database's search path that holds the entry
// is named in path, and the errno of its open or read given; 0 when it
// reads whole (its contents were refused) or is nowhere (path empty).
int TerminfoEntryError(const std::string& name, std::string& path);

// The current entry's capabilities: "" for a string the terminal lacks, -1
// for a missing number, false for a missing flag.
std::string TerminfoString(const char* name);
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);

}  // namespace nimbrel
