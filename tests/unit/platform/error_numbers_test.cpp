#include <gtest/gtest.h>

#include <cerrno>

#include "platform/text_file.h"

namespace nimbrel {
namespace {

// One table on every system: the PC's own numbers for a missing file or
// path, too many open files, a refusal and no memory; a disk error, read or
// write as the operation was, for anything else.
TEST(PcErrorNumbers, OneTableOfErrnoValues) {
  struct Case {
    int error;
    int reading;
    int writing;
  };
  const Case cases[] = {
      {.error = ENOENT, .reading = kErrorFileNotFound, .writing = kErrorFileNotFound},
      {.error = ENOTDIR, .reading = kErrorPathNotFound, .writing = kErrorPathNotFound},
      {.error = ENAMETOOLONG, .reading = kErrorPathNotFound, .writing = kErrorPathNotFound},
      {.error = ELOOP, .reading = kErrorPathNotFound, .writing = kErrorPathNotFound},
      {.error = EMFILE, .reading = kErrorTooManyOpenFiles, .writing = kErrorTooManyOpenFiles},
      {.error = ENFILE, .reading = kErrorTooManyOpenFiles, .writing = kErrorTooManyOpenFiles},
      {.error = EACCES, .reading = kErrorAccessDenied, .writing = kErrorAccessDenied},
      {.error = EPERM, .reading = kErrorAccessDenied, .writing = kErrorAccessDenied},
      {.error = EROFS, .reading = kErrorAccessDenied, .writing = kErrorAccessDenied},
      {.error = EISDIR, .reading = kErrorAccessDenied, .writing = kErrorAccessDenied},
      {.error = ETXTBSY, .reading = kErrorAccessDenied, .writing = kErrorAccessDenied},
      {.error = ENOMEM, .reading = kErrorNoMemory, .writing = kErrorNoMemory},
      {.error = ENOSPC, .reading = kErrorDiskWrite, .writing = kErrorDiskWrite},
      {.error = EIO, .reading = kErrorDiskRead, .writing = kErrorDiskWrite},
      {.error = EINVAL, .reading = kErrorDiskRead, .writing = kErrorDiskWrite},
      {.error = EFBIG, .reading = kErrorDiskRead, .writing = kErrorDiskWrite},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcErrorNumberForErrno(c.error, false), c.reading) << c.error;
    EXPECT_EQ(PcErrorNumberForErrno(c.error, true), c.writing) << c.error;
  }
}

// A missing file is 2 in a directory that is there and 3 where the
// directory on the way is missing.
TEST(PcErrorNumbers, AMissingDirectoryIsPathNotFound) {
  EXPECT_EQ(PcErrorNumber(ENOENT, false, "NO_SUCH.TXT"), kErrorFileNotFound);
  EXPECT_EQ(PcErrorNumber(ENOENT, true, "no_such_directory/NO_SUCH.TXT"), kErrorPathNotFound);
  EXPECT_EQ(PcErrorNumber(EACCES, true, "no_such_directory/NO_SUCH.TXT"), kErrorAccessDenied);
}

}  // namespace
}  // namespace nimbrel
