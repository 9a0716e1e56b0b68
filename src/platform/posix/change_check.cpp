// The save's check that the file is still the one loaded: what the system
// says of it (FileIdentity::MayBe), then its bytes read back, no further
// than the text loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/file_calls.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

// Whether the open file fd begins with the bytes loaded, read back from its
// start without moving its offset: 0 with *same set, or the errno of a
// failed read.
int ReadsAsLoaded(FileWriter& writer, const std::string& path, int fd, const FileIdentity& loaded,
                  bool* same) {
  *same = false;
  std::string buffer(std::min<std::size_t>(loaded.text.size() + loaded.textEnd.size(), 65536), 0);
  off_t at = 0;
  for (std::string_view part : {loaded.text, loaded.textEnd}) {
    while (!part.empty()) {
      const std::size_t want = std::min(part.size(), buffer.size());
      const ssize_t n =
          posix::Sys(writer, path, "pread", [&] { return pread(fd, buffer.data(), want, at); });
      if (n < 0) return errno;
      const std::size_t got = static_cast<std::size_t>(n);
      if (got == 0 || std::memcmp(buffer.data(), part.data(), got) != 0) return 0;
      part.remove_prefix(got);
      at += n;
    }
  }
  *same = true;
  return 0;
}

}  // namespace

namespace posix {

bool OpenFileIsLoaded(FileWriter& writer, const std::string& path, int fd, const struct stat& now,
                      const FileIdentity& loaded) {
  if (!IdentityOf(now).MayBe(loaded)) return false;
  if (!loaded.textKnown) return true;
  bool same = false;
  if (const int error = ReadsAsLoaded(writer, path, fd, loaded, &same)) {
    Fail("read back", path, error, true);
  }
  return same;
}

int LookAgain(FileWriter& writer, const std::string& path, const std::string& target,
              const FileIdentity& loaded, bool* still) {
  *still = false;
  struct stat info;
  if (Sys(writer, path, "stat", [&] { return stat(target.c_str(), &info); }) != 0) return errno;
  if (!IdentityOf(info).MayBe(loaded)) return 0;
  if (!loaded.textKnown) {
    *still = true;
    return 0;
  }
  const int fd = Sys(writer, path, "open", [&] {
    return open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd < 0) return errno;
  int error = Sys(writer, path, "fstat", [&] { return fstat(fd, &info); }) == 0 ? 0 : errno;
  if (error == 0 && IdentityOf(info).MayBe(loaded)) {
    error = ReadsAsLoaded(writer, path, fd, loaded, still);
  }
  Close(writer, path, fd);
  return error;
}

}  // namespace posix

SinceLoaded CompareWithLoaded(const std::string& path, const FileIdentity& loaded) {
  bool still = false;
  const int error = posix::LookAgain(SystemWriter(), path, path, loaded, &still);
  if (error == ENOENT) return SinceLoaded::kGone;
  if (error != 0) posix::Fail("read back", path, error, false);
  return still ? SinceLoaded::kSame : SinceLoaded::kChanged;
}

}  // namespace nimbrel
