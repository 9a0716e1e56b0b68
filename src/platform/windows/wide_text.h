// The program's names are UTF-8; Windows' file calls take UTF-16. Every name
// goes through SystemPath on its way to a call, so a file named in any script
// opens, and one past the old 260-character limit too.
#pragma once

#include <string>
#include <string_view>

namespace nimbrel {

// text as UTF-16. A byte sequence that isn't UTF-8 gives false: guessing a
// code page would open some other file than the one named.
bool WideFromUtf8(std::string_view text, std::wstring& wide);
std::string Utf8FromWide(std::wstring_view wide);

// path as a name for Windows' file calls: UTF-16, and one whose whole name
// (made absolute against the current directory) is long made absolute with
// the \\?\ prefix that lifts the length limit (which also takes it past
// the reserved device names, so that only a short path can name NUL or
// CON). Gives 0, or the system's error code (ERROR_NO_UNICODE_TRANSLATION
// for a name that isn't UTF-8).
unsigned long SystemPath(const std::string& path, std::wstring& name);

// name made absolute against the current directory, as the system makes
// it ("\\?\" names as they are); "" when the system won't, GetLastError()
// telling why.
std::wstring WholeName(const std::wstring& name);
// A whole name as the file calls take it: with the \\?\ prefix where it is
// long (past the limit less the room a temporary name adds), else as it is.
std::wstring LongForm(const std::wstring& whole);

// Whether the system takes name for a device rather than a file: the
// reserved names (NUL, CON, COM1, LPT1 and the like, in any directory and
// with any extension where the system still honours that) and the names
// under \\.\ (the device namespace). Such a name is never opened: a
// device may never end, or block.
bool NamesDevice(const std::wstring& name);

// Whether name has a stream part: a colon after the drive's
// ("LANG.TXT:notes", an alternate data stream of LANG.TXT). Such a name is
// no file of its own, and a temporary name made beside it would be a
// stream of another new file.
bool NamesStream(const std::wstring& name);

}  // namespace nimbrel
