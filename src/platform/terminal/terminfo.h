// The program's one door to the terminfo database, and to curses while
// curses still sets the terminal up: every setupterm, tigetstr and tiparm
// is here, so no other file sees term.h and the macros it defines (lines,
// bell, columns...).
#pragma once

#include <string>

namespace nimbrel {

// Makes the entry for the type name (nullptr: TERM's) the current one, for
// a terminal on fd; nothing is sent. On failure error says why: 1 a
// hard-copy terminal, 0 an unknown or generic type, -1 no database.
bool TerminfoLoad(const char* name, int fd, int& error);
// Forgets the current entry.
void TerminfoUnload();

// The current entry's capabilities: "" for a string the terminal lacks, -1
// for a missing number, false for a missing flag.
std::string TerminfoString(const char* name);
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);
// A parameterised capability with its values filled in; "" on a fault.
std::string TerminfoExpand(const std::string& cap, int a, int b);

// Curses' part: it puts the terminal in the program's modes and takes it
// back. Start loads TERM's entry; false when curses refuses it.
bool CursesStart();
void CursesEnd();
// The terminal's new size, as a resize reported it.
void CursesResize(int rows, int columns);
int CursesRows();
int CursesColumns();

}  // namespace nimbrel
