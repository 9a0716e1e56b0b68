// The program's own file (LANGUAGE.BAK) on Windows: never written through a
// link and never in place. A new file takes the name itself, whatever the
// name was: a link, or one of several names of a file, is replaced by a
// plain rename and the file it led to keeps what it had; a file of its own
// is replaced as any other. A directory that won't take the new file fails
// the write. The new file is the user's, with the usual permissions.
#include "platform/windows/write_steps.h"

namespace nimbrel {

// The new file takes the access list its directory passes on, as any new
// file there: the language file's bits are a POSIX matter.
UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability, FileWriter& writer, const FileIdentity*) {
  WritePolicy policy;
  policy.followLinks = false;
  policy.mayGoInPlace = false;
  policy.durability = durability;
  return WriteSteps::Start(path, bytes, policy, writer);
}

}  // namespace nimbrel
