// The program's own file (LANGUAGE.BAK): never written through a link and
// never rewritten in place; the name itself gets a new regular file, which
// keeps a single-named file's bits, and its owner where the user may give
// the file away.
#include "platform/posix/file_calls.h"
#include "platform/text_file.h"

namespace nimbrel {

UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability, FileWriter& writer) {
  WritePolicy policy;
  policy.followLinks = false;
  policy.mayGoInPlace = false;
  policy.durability = durability;
  return WriteSteps::Start(path, bytes, policy, writer);
}

}  // namespace nimbrel
