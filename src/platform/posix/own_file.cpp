// The program's own file (LANGUAGE.BAK): never written through a link and
// never rewritten in place; the name itself gets a new regular file, the
// user's who runs the program, no more readable than the file whose lines
// it holds.
#include "platform/posix/file_calls.h"
#include "platform/text_file.h"

namespace nimbrel {

UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability, FileWriter& writer,
                                  const FileIdentity* copyOf) {
  WritePolicy policy;
  policy.copyOf = copyOf;
  policy.followLinks = false;
  policy.mayGoInPlace = false;
  policy.durability = durability;
  return WriteSteps::Start(path, bytes, policy, writer);
}

}  // namespace nimbrel
