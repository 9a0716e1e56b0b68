// The POSIX file services' common steps, shared by each way of reading and
// writing a file: the system calls as the writer lets them be made, the
// failures in the program's terms, new files in a directory, and the rules
// a write follows. Internal to platform/posix/.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/end_signal.h"
#include "platform/text_file.h"

namespace nimbrel {

FileIdentity IdentityOf(const struct stat& info);

namespace posix {

// Makes one system call of a write: asks the writer whether it is to fail,
// and retries it while a signal interrupts it, unless that signal (or one
// before it) is to end the program (GiveWayToEndSignal).
template <class Call>
auto Sys(FileWriter& writer, const std::string& path, std::string_view name, Call call)
    -> decltype(call()) {
  for (;;) {
    if (const int fault = writer.Fault(path, name)) {
      errno = fault;
      if (fault != EINTR) return -1;
      GiveWayToEndSignal();
      continue;
    }
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
    GiveWayToEndSignal();
  }
}

// close(2), whose descriptor is gone even when it reports EINTR: that is no
// failure, and it is never retried.
int Close(FileWriter& writer, const std::string& path, int fd);
// fsync(2) through the writer, retried while a signal interrupts it (as
// Sys is).
int SyncFile(FileWriter& writer, const std::string& path, int fd);
// Flushes the directory's entries (a rename or a link into it) to disk. An
// end signal meanwhile leaves it unflushed: the file has its name, and the
// write is made.
void SyncDirectory(FileWriter& writer, const std::string& path, const std::string& dir);

// FileError for "cannot <what> <path>: <reason>".
[[noreturn]] void Fail(const char* what, const std::string& path, int error, bool writing);
// The same, with what a failed clean-up left behind added to the report.
[[noreturn]] void FailLeaving(const char* what, const std::string& path, int error,
                              const LeftBehind& left);
// A write that failed once the file's first byte was down: it is damaged.
[[noreturn]] void FailDamaging(const std::string& path, int error);

// Follows symbolic links from path to the file they finally name.
std::string FinalTarget(FileWriter& writer, const std::string& path);
// Refuses, before anything is written, a file the user may not write.
void RefuseUnwritable(FileWriter& writer, const std::string& path, const std::string& target,
                      const struct stat& info);

// A name in dir for a hidden file beside base, new at each call.
std::string HiddenName(const std::string& dir, const std::string& base);
// A new file in dir with the given bits: unnamed where the file system
// allows (*named then empty), else under a hidden name in *named. -1 with
// errno when dir won't take one.
int CreateInDirectory(FileWriter& writer, const std::string& path, const std::string& dir,
                      const std::string& base, mode_t mode, std::string* named);
// Gives the unnamed file fd the name wanted, which must be free: 0, or the
// errno of the failure (EEXIST when the name is taken). Never follows a link.
int LinkUnnamed(FileWriter& writer, const std::string& path, int fd, const std::string& wanted);
// Removes a temporary file of a write that failed: nothing left when it is
// gone, else the file and why it stays.
LeftBehind RemoveTemporary(FileWriter& writer, const std::string& temp);

// The bits a new file gets by default: 0666 less the umask.
mode_t DefaultMode();

// The change check (change_check.cpp). Whether the open file fd, of which
// fstat said now, is still the file loaded (FileIdentity::MayBe, then its
// bytes read back through fd); throws FileError when they can't be read.
bool OpenFileIsLoaded(FileWriter& writer, const std::string& path, int fd, const struct stat& now,
                      const FileIdentity& loaded);
// Looks at the file target names again to compare it with the file loaded:
// 0 with *still set, or the errno of a failed look-up, open or read
// (ENOENT: it is gone). Anything but the kind of file loaded is another
// file and is never opened; the open never waits.
int LookAgain(FileWriter& writer, const std::string& path, const std::string& target,
              const FileIdentity& loaded, bool* still);

}  // namespace posix

// The steps of a whole-file write on POSIX, each in its own file:
// the start (whole_file_write.cpp) looks the file up and picks the way; a
// replacement (replace.cpp) or a rewrite in place (rewrite_in_place.cpp)
// then holds the new bytes until Finish commits them or Abandon drops them.
struct WriteSteps {
  // The file as the write found it, looked up once at the start.
  struct Found {
    std::string target;  // the file that ends up holding the bytes
    bool exists = false;
    struct stat info {};
  };

  static UnfinishedWrite Start(const std::string& path, std::string_view bytes,
                               const WritePolicy& policy, FileWriter& writer);
  static UnfinishedWrite Replace(const std::string& path, std::string_view bytes,
                                 const WritePolicy& policy, FileWriter& writer, const Found& found);
  static UnfinishedWrite RewriteInPlace(const std::string& path, std::string_view bytes,
                                        const WritePolicy& policy, FileWriter& writer,
                                        const std::string& target);
  static void FinishReplacement(UnfinishedWrite& write);
  static void FinishInPlace(UnfinishedWrite& write);
  // Drops the write unfinished: what could not be removed.
  static LeftBehind Drop(UnfinishedWrite& write);

 private:
  static int CheckNameStillLoaded(UnfinishedWrite& write, int fd, const char** what);
  static int NameUnnamed(UnfinishedWrite& write, int fd);
};

namespace posix {

// What a replacement's new file keeps of the file it replaces: its bits,
// its owner and group, its extended attributes (all read from that file
// once opened). A new file that keeps no owner has the bits given, and the
// group's among them only where groupOnly is false or its group is group.
struct Kept {
  mode_t mode;
  bool owner = false;
  bool attributes = false;
  bool groupOnly = false;
  gid_t group = 0;
};

// What the program's own file is given, its lines a copy of the file
// copyOf (own_file.cpp).
Kept KeptByOwnFile(const FileIdentity* copyOf);

}  // namespace posix
}  // namespace nimbrel
