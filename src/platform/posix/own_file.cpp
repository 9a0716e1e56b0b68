// The program's own file (LANGUAGE.BAK): never written through a link and
// never rewritten in place (its write's rules), the name itself gets a new
// regular file; and what that file keeps of the one it replaces.
#include <sys/stat.h>

#include "platform/posix/file_calls.h"

namespace nimbrel::posix {

// A single-named regular file's bits, and its owner where the user may
// give the file away (else the file is the user's, without its set-id
// bits); a link, a shared file or no file at all, nothing: the usual bits.
Kept KeptByOwnFile(const WriteSteps::Found& found) {
  const struct stat& old = found.info;
  if (!found.exists || !S_ISREG(old.st_mode) || old.st_nlink != 1) return Kept{DefaultMode()};
  return Kept{old.st_mode & 07777, true, false};
}

}  // namespace nimbrel::posix
