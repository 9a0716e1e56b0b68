// Windows' error codes in the program's terms: the PC's error number for
// the exit status, an errno value where a service's contract speaks errno,
// and the system's own message for the report.
#pragma once

#include <string>

namespace nimbrel {

// A full disk quota: Windows' code, which MinGW's headers lack.
inline constexpr unsigned long kErrorDiskQuotaExceeded = 1295;

// The PC's error number for a failed file operation with Windows' error
// code: the code's errno value (below) numbered by the table both systems
// share, so the same fault has the same number on both. 2, 3, 4 and 5 are
// the PC's own, which Windows kept, and stay what they are.
int PcErrorNumberForSystemError(unsigned long code, bool writing);

// The errno value nearest to Windows' error code (EIO when none is near).
int ErrnoForSystemError(unsigned long code);

// The system's code nearest to an errno value (a FileWriter's faults are
// errno values), ERROR_GEN_FAILURE when none is near.
unsigned long SystemErrorForErrno(int error);

// The system's message for the code, in UTF-8, as one line without the
// closing period, to follow a colon in a report.
std::string SystemMessage(unsigned long code);

}  // namespace nimbrel
