// The start of a whole-file write: the rules decided, the file looked up,
// the way picked. Then an unfinished write is finished or dropped by the
// way it went.
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/posix/file_calls.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

// Looks the file up, through links or not as the rules say; false when
// there is none.
bool LookUp(FileWriter& writer, const std::string& path, const WritePolicy& policy,
            WriteSteps::Found& found) {
  const char* target = found.target.c_str();
  const bool follow = policy.followLinks;
  if (posix::Sys(writer, path, follow ? "stat" : "lstat", [&] {
        return follow ? stat(target, &found.info) : lstat(target, &found.info);
      }) == 0) {
    return true;
  }
  if (errno != ENOENT) posix::Fail("look up", path, errno, true);
  return false;
}

// Whether a new file can stand for the one found: a single-named regular
// file can be; another name would stay on the old text, and anything but a
// regular file can't be made again.
bool CanBeRecreated(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink == 1; }

}  // namespace

UnfinishedWrite WriteSteps::Start(const std::string& path, std::string_view bytes,
                                  const WritePolicy& policy, FileWriter& writer) {
  Found found;
  found.target = policy.followLinks ? posix::FinalTarget(writer, path) : path;
  found.exists = LookUp(writer, path, policy, found);
  if (found.exists) {
    if (S_ISDIR(found.info.st_mode)) posix::Fail("create", path, EISDIR, true);
    if (!S_ISLNK(found.info.st_mode)) {
      posix::RefuseUnwritable(writer, path, found.target, found.info);
    }
    if (policy.mayGoInPlace && !CanBeRecreated(found.info)) {
      return RewriteInPlace(path, bytes, policy, writer, found.target);
    }
  }
  return Replace(path, bytes, policy, writer, found);
}

LeftBehind WriteSteps::Drop(UnfinishedWrite& write) {
  const int fd = std::exchange(write.fd_, -1);
  if (fd >= 0) posix::Close(*write.writer_, write.path_, fd);
  return posix::RemoveTemporary(*write.writer_, std::exchange(write.temp_, std::string()));
}

std::string UnfinishedWrite::Abandon() { return Said(WriteSteps::Drop(*this)); }

void UnfinishedWrite::Finish() {
  if (fd_ < 0) return;
  if (way_ == WriteWay::kRewrittenInPlace) {
    WriteSteps::FinishInPlace(*this);
  } else {
    WriteSteps::FinishReplacement(*this);
  }
}

UnfinishedWrite StartWrite(const std::string& path, std::string_view bytes,
                           const WritePolicy& policy, FileWriter& writer) {
  return WriteSteps::Start(path, bytes, policy, writer);
}

}  // namespace nimbrel
