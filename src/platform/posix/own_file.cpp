// The program's own file (LANGUAGE.BAK): never written through a link and
// never rewritten in place (its write's rules), the name itself gets a new
// regular file; and the bits that file is given.
#include <sys/stat.h>

#include "platform/posix/file_calls.h"

namespace nimbrel::posix {

// Nothing of the file it replaces: it is the user's who runs the program,
// and no one may read it who may not read the file whose lines it holds
// (copyOf, when known). It has that file's bits under the umask, read and
// write for its owner (who must replace it at the next start), and no
// group's bits where its group is another (a directory with the set-group-id
// bit gives its own). Unknown, it is the owner's alone.
Kept KeptByOwnFile(const FileIdentity* copyOf) {
  const mode_t mask = umask(0);
  umask(mask);
  Kept kept{((copyOf != nullptr ? copyOf->mode & 0777 : 0) | 0600) & ~mask};
  if (copyOf != nullptr) {
    kept.groupOnly = true;
    kept.group = copyOf->group;
  }
  return kept;
}

}  // namespace nimbrel::posix
