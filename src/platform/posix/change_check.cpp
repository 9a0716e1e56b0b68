// The save's check that the file is still the one loaded: what the system
// says of it (FileIdentity::MayBe), then its bytes read back, no further
// than the text loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  int error = 0;
  const ReadBack read =
      ReadBackAsLoaded(loaded, [&](char* room, std::size_t size, std::uint64_t at) {
        const ssize_t n = posix::Sys(writer, path, "pread",
                                     [&] { return pread(fd, room, size, static_cast<off_t>(at)); });
        if (n < 0) error = errno;
        return static_cast<std::ptrdiff_t>(n);
      });
  *same = read == ReadBack::kSame;
  return error;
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
