// Thin wrappers over the host's file services: read a file whole, write a
// file whole, create a file that must be new. Failures throw FileError with
// the PC's error number and a one-line description naming the file and the
// system's reason.
//
// How a file is written whole (WriteWholeFile). Symbolic links are followed
// to the file they finally name, so a link stays a link; a link or a file
// that can't be looked up (for any reason but "no such file") fails the
// write before anything is written. Then:
// 1. A file the user may not write is refused with error 5 before anything
//    is written, with the reason that holds: no write bit at all (for root
//    too), another user's file, a read-only file system.
// 2. A file that can be recreated exactly is replaced: the bytes go to a new
//    file in the same directory (unnamed until it is complete, where the
//    file system allows), given the original's owner, group, extended
//    attributes (its ACL among them) and permission bits, all read from the
//    one file opened (on a file system without modes, FAT, the bits it
//    gives every file), flushed to disk and renamed over it. At any instant
//    the name holds the old file or the new one, whole.
// 3. A file that can't be is rewritten in place: one with more than one hard
//    link (a new file would leave the other names on the old text), one in a
//    directory that won't take a new file (no right, or no inode, block or
//    quota left for one), one whose owner, group, bits or any attribute a
//    new file can't be given (or can't be read), and anything but a regular
//    file. Room for the new length is reserved without changing the file's
//    size, or where no reserve can be had the free space is checked; a
//    file-size limit is checked too; so a full disk or a limit fails with
//    the file untouched. The open never waits: a lease another program
//    holds on the file fails it at once (error 5). Then the caller's
//    KeepCopy puts the new bytes somewhere safe, and only then do they go
//    over the old ones from the start, followed by a Ctrl-Z where they are
//    shorter than the old (so that from the moment they are all down the
//    file reads as them); the file is cut to their length and flushed.
//    A failure once the first byte is down leaves the file damaged and says
//    so (FileError's damaged); the kept copy holds every new byte.
// A file that doesn't exist yet is created by way 2 with the usual
// permission bits (0666 less the umask).
//
// The program's own file (StartOwnFileWrite, for LANGUAGE.BAK) is never
// written through a link and never rewritten in place: the name itself is
// replaced by a new regular file, whatever it was.
//
// Every system call of a write is retried when a signal interrupts it,
// unless an end signal is pending: then the write gives way to it
// (end_signal.h), and the program ends as at any other moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/callback.h"

namespace nimbrel {

// PC error numbers of failed file operations.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorDiskRead = 100;
inline constexpr int kErrorDiskWrite = 101;
inline constexpr int kErrorNoMemory = 203;

// What a failed write left behind on the disk: the file written, when it
// may be left incomplete, and files that could not be removed.
struct LeftBehind {
  // The file written, when it was being rewritten in place and may now hold
  // part of the new bytes (what it held is gone); "" when it is whole.
  std::string damaged;
  // Each file that stays behind, named with why ("the temporary file ...
  // could not be removed: ...").
  std::vector<std::string> files;

  // Adds a file that stays behind; "" adds nothing.
  void Add(std::string file) {
    if (!file.empty()) files.push_back(std::move(file));
  }
  void Add(const LeftBehind& other);
  bool Empty() const { return damaged.empty() && files.empty(); }
};

// What was left behind in words, each part after the last ("" when
// nothing): the one place a report says it.
std::string Said(const LeftBehind& left);
// report followed by what was left behind ("; " between them).
std::string WithLeftBehind(std::string report, const LeftBehind& left);

struct FileError : std::runtime_error {
  // message is the whole report, what was left behind said in it already.
  FileError(int code, const std::string& message, LeftBehind left = {})
      : std::runtime_error(message), code(code), left(std::move(left)) {}
  // The report of failure followed by what was left behind.
  static FileError Leaving(int code, const std::string& failure, LeftBehind left) {
    const std::string message = WithLeftBehind(failure, left);
    return FileError(code, message, std::move(left));
  }
  bool Damaged() const { return !left.damaged.empty(); }
  int code;
  LeftBehind left;
};

// The PC error number for a failed operation with the given errno value,
// one table for every system (each maps its own codes to errno values):
// anything it doesn't name is a disk read error, or a disk write error when
// writing.
int PcErrorNumberForErrno(int error, bool writing);
// The same for an operation on path, which tells a missing file (2) from a
// missing directory on the way to it (3).
int PcErrorNumber(int error, bool writing, const std::string& path);

// Every byte the program writes to a file, and every flush, goes through a
// FileWriter. The system's writer calls write(2) and fsync(2); a test or
// fuzz build passes its own to make a write fail at a chosen byte, with no
// full disk or size limit needed. path is the name the caller gave the file
// (not a temporary file's), so a writer can pick the file to fail.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // As write(2): the number of bytes written, or -1 with errno set.
  virtual std::ptrdiff_t Write(const std::string& path, int fd, std::string_view bytes);
  // As fsync(2): 0, or -1 with errno set.
  virtual int Sync(const std::string& path, int fd);
  // Asked before each other system call of a write, named as the call is
  // ("open", "fallocate", "fchown", "rename", "unlink", "lstat", ...): an
  // errno makes the call fail with it, unmade; 0 lets it be made.
  virtual int Fault(const std::string& path, std::string_view call);
};

FileWriter& SystemWriter();

// Writes all of bytes through the writer, retrying what a signal
// interrupts: 0, or the errno of the failure with *written telling how many
// went out before it.
int WriteAll(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
             std::size_t* written);

// A writer whose writes to the file named path fail once failAt bytes of it
// have gone out (counted from the first write to it), with errno error; the
// write that crosses the byte writes the part before it. Other files are
// written as the system writes them.
class FailingWriter : public FileWriter {
 public:
  FailingWriter(std::string path, std::uint64_t failAt, int error)
      : path_(std::move(path)), failAt_(failAt), error_(error) {}
  std::ptrdiff_t Write(const std::string& path, int fd, std::string_view bytes) override;
  bool Failed() const { return failed_; }

 private:
  std::string path_;
  std::uint64_t failAt_;
  int error_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

// What tells one state of a file from another: the file itself (device
// and inode), its size and its modification and change times, who may do
// what with it (owner, group, type and bits) and its number of names, and,
// where the caller knows them, the bytes it began with. A write, a cut, a
// replacement by another file under the name, or a change of its owner,
// bits or links changes at least one of them.
// (Fixed widths, for Windows' volume serial number and 64-bit file index,
// which its dev_t and ino_t can't hold. Windows gives no owner, group,
// kind or links here, and its read-only attribute stands for the bits.)
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
  // Who may do what with it: its permission bits and group (which
  // LANGUAGE.BAK is given), its owner, its kind and its number of names; 0
  // where the system has none. Left out of operator== (a change of any of
  // them moves the change time); MayBe compares them.
  std::uint32_t mode = 0;  // the permission bits
  std::uint32_t group = 0;
  std::uint32_t owner = 0;
  std::uint32_t type = 0;  // the kind of file (S_IFMT's bits)
  std::uint64_t links = 0;
  // The bytes the file began with, for a check that reads it back: its
  // text as loaded and what ended the text there (a Ctrl-Z, or nothing at
  // the end of the file). Views of bytes the caller keeps while the
  // identity is in use; textKnown false: no bytes to compare.
  bool textKnown = false;
  std::string_view text;
  std::string_view textEnd;

  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file, size and times.
  bool operator==(const FileIdentity& other) const;
  // Whether the file, as the system tells of it now (this), can still be
  // the file loaded: its owner, group, type, bits and size the same, and,
  // while it is the same file, its links. Where the bytes loaded are known,
  // they decide the rest, and the inode and times count for nothing: some
  // file systems keep no times, and overlayfs gives a file a new inode the
  // first time it is opened for writing. Where they aren't, the identity
  // must be the same as well.
  bool MayBe(const FileIdentity& loaded) const;
};

// The identity of the file path names now, symbolic links followed; false
// when there is none to be had (no such file, or no way to it).
bool CurrentIdentity(const std::string& path, FileIdentity& identity);

// How the file at a path compares with the file loaded (an identity with
// its text known): still that file, by FileIdentity::MayBe and its bytes
// read back (no further than the text loaded), another, or gone. Throws
// FileError when it can't be opened or read back; the open never waits (a
// lease that another program holds on it fails it at once).
enum class SinceLoaded { kSame, kChanged, kGone };
SinceLoaded CompareWithLoaded(const std::string& path, const FileIdentity& loaded);

// Thrown by ReadFile for a file that is not a regular one: its kind ("a
// FIFO", "a character device", "a block device", "a socket").
struct NotARegularFile : std::runtime_error {
  explicit NotARegularFile(const std::string& kind) : std::runtime_error(kind) {}
};

// Thrown by ReadFile for a file of one of the kernel's own file systems
// (procfs, sysfs, a cgroup tree and the like), which the kernel makes up as
// it is read: the file system's name ("proc", "sysfs", ...).
struct KernelMadeFile : std::runtime_error {
  explicit KernelMadeFile(const std::string& system) : std::runtime_error(system) {}
};

// Reads a regular file from its start, symbolic links followed, in large
// pieces, and stops where the caller says. After each piece, keepReading
// is handed every byte read so far and says whether more are wanted; the
// read also stops at the end of the file and once it holds more than limit
// bytes (limit + 1: the memory it takes never grows past that).
// Anything but a regular file is refused (NotARegularFile) before a byte
// of it is read: the type is checked before the open, the open doesn't
// wait (a FIFO without a writer would hold it), and the opened file is
// checked again in case the name was swapped meanwhile. A file the kernel
// makes up is refused (KernelMadeFile) the same way, before its open and
// again on the opened file, before a byte of it is read. A directory is
// refused as a read of one fails (error 5). identity is the file's as it
// was opened, before its first byte was read.
std::string ReadFile(const std::string& path, std::size_t limit,
                     Callback<bool(std::string_view)> keepReading, FileIdentity& identity);

// ReadFile's loop, for each system's: reads into one string, sized at first
// for a file of expectedSize bytes and one more (so the end shows in the
// next call), grown while the file grows, up to limit + 1 bytes.
// readSome reads into the room it is given and returns how many bytes it
// put there, 0 at the end of the file; it throws on a failure.
std::string ReadGrowing(std::int64_t expectedSize, std::size_t limit,
                        Callback<bool(std::string_view)> keepReading,
                        Callback<std::size_t(char*, std::size_t)> readSome);

// The change check's read-back, for each system's: whether a file begins
// with the bytes loaded (loaded.text, then loaded.textEnd), reading no
// further than them, in pieces of at most 64 KiB. readAt reads into the
// room it is given from the offset given and returns how many bytes it put
// there, 0 at the end of the file, or -1 for a failed read, which ends the
// comparison (the caller keeps why).
enum class ReadBack { kSame, kDifferent, kFailed };
ReadBack ReadBackAsLoaded(
    const FileIdentity& loaded,
    const std::function<std::ptrdiff_t(char*, std::size_t, std::uint64_t)>& readAt);

// A durable write also waits until the disk holds a replacing rename; a
// file the program can do without for a moment (the backup, which repeats
// what was loaded while the language file is untouched) skips that wait,
// which would hold up the first screen.
enum class Durability { kDurable, kRenameNotAwaited };
enum class WriteWay { kReplaced, kRewrittenInPlace };

// Called by a rewrite in place after every check and before the first new
// byte goes over an old one: puts the new bytes somewhere safe (flushed to
// disk), or throws FileError when it can't, which refuses the rewrite with
// the file untouched. None given: the rewrite keeps no copy.
using KeepCopy = std::function<void(std::string_view bytes)>;

// Called by a replacement once its new file is made, and before the first
// byte goes into it: every check that refuses the write is behind it, and
// only the bytes' own write (a full disk, a failing one) can fail it now.
// A caller starts something slow there, to go on while the bytes go down.
using FileMade = std::function<void()>;

// The rules of one whole-file write, decided once at its start.
struct WritePolicy {
  // Symbolic links are followed to the file they finally name (the
  // language file); otherwise the name itself gets the new file (the
  // program's own).
  bool followLinks = true;
  // A file that can't be recreated exactly (links, kind, owner, attributes,
  // a directory that won't take a new file) is rewritten in place;
  // otherwise it is replaced all the same, keeping what it may.
  bool mayGoInPlace = true;
  Durability durability = Durability::kDurable;
  // Puts the new bytes somewhere safe before a rewrite in place (empty: no
  // copy is kept).
  KeepCopy keepCopy;
  // Told when a replacement's new file is made (none: nothing is told).
  FileMade made;
  // The identity the file had when it was loaded: the write refuses a file
  // that is no longer it (none: no check).
  const FileIdentity* loaded = nullptr;
  // For the program's own file, the file whose lines it holds, than which
  // it is to be no more readable (none: readable by its owner alone).
  const FileIdentity* copyOf = nullptr;
};

// Thrown by a whole-file write given the identity the file had when it was
// loaded, when the file it would write is no longer that one: checked on
// the file opened for a rewrite in place, and on the name just before a
// replacement is renamed over it. Nothing of the file was written.
struct FileChangedUnderWrite : std::runtime_error {
  using std::runtime_error::runtime_error;
  LeftBehind left;  // a new file that could not be removed
};

// A whole-file write whose bytes are all down but not yet flushed to disk
// (and, for a replacement, not yet renamed into place): the slow end of a
// write, which a caller can put off while it shows the operator something.
// Until Finish the path still names the old file (replaced) or holds the new
// bytes unflushed (rewritten in place). Dropped unfinished, a replacement's
// new file is removed and the old file stays as it was.
class UnfinishedWrite {
 public:
  UnfinishedWrite(UnfinishedWrite&& other) noexcept;
  UnfinishedWrite& operator=(UnfinishedWrite&& other) = delete;
  UnfinishedWrite(const UnfinishedWrite&) = delete;
  ~UnfinishedWrite();

  WriteWay Way() const { return way_; }
  // Flushes the bytes to disk and renames the new file into place; throws
  // FileError as WriteWholeFile does. Once only.
  void Finish();
  // Drops the write unfinished, as the destructor does, and says what could
  // not be removed ("" when nothing is left behind).
  std::string Abandon();

 private:
  // Each system's steps of a write: start, finish, drop (POSIX's by
  // policy, Windows' by its flags until it takes the policy too).
  friend struct WriteSteps;
  friend UnfinishedWrite StartWrite(const std::string&, std::string_view, Durability, FileWriter&,
                                    const KeepCopy*, const FileIdentity*, bool);
  UnfinishedWrite(WriteWay way, std::string path, Durability durability, FileWriter& writer)
      : way_(way), durability_(durability), writer_(&writer), path_(std::move(path)) {}

  WriteWay way_;
  Durability durability_;
  FileWriter* writer_;
  std::string path_;          // as the caller named it, for reports
  std::string target_;        // the file that ends up holding the bytes
  std::string temp_;          // a replacement's named new file, "" when none is left
  bool unnamed_ = false;      // a replacement's new file has no name yet
  int fd_ = -1;               // still open, to be flushed
  bool checkLoaded_ = false;  // the target must still be loaded_ at the rename
  FileIdentity loaded_;
};

// Each system's start of a write by the rules given: checks, opens or
// creates, writes every byte. The wrappers below give the rules.
UnfinishedWrite StartWrite(const std::string& path, std::string_view bytes,
                           const WritePolicy& policy, FileWriter& writer);

// The first step of WriteWholeFile: checks, opens or creates, writes every
// byte (and rewriting in place, cuts the file to their length). An open,
// create or write failure throws here.
UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes,
                                    Durability durability = Durability::kDurable,
                                    FileWriter& writer = SystemWriter(),
                                    const KeepCopy& keepCopy = {},
                                    const FileIdentity* loaded = nullptr);

// The same for the program's own file at path: a new regular file always
// takes the name, whatever the name was (a link is replaced, never
// followed). It belongs to the user who runs the program and is no more
// readable than the file whose lines it holds (copyOf): it takes that
// file's permission bits under the umask, with read and write for its
// owner, and no group's bits where its group is another (none known: the
// owner's alone). A file there that the user may not write is refused as
// way 1 says; a directory that won't take a new file fails the write.
UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability = Durability::kDurable,
                                  FileWriter& writer = SystemWriter(),
                                  const FileIdentity* copyOf = nullptr, FileMade made = {});

// Writes bytes as the file at path, by the rule above, both steps at once;
// says which way it went.
WriteWay WriteWholeFile(const std::string& path, std::string_view bytes,
                        Durability durability = Durability::kDurable,
                        FileWriter& writer = SystemWriter(), const KeepCopy& keepCopy = {},
                        const FileIdentity* loaded = nullptr);

// What WriteNewFile did: error is 0, or the errno of the failure, after
// which no file of that name was made; left names a temporary file that
// could not be removed.
struct NewFileResult {
  int error = 0;
  LeftBehind left;
};

// Creates path as a new file (never over an existing name, a link's
// included), readable and writable by its owner only, with bytes flushed to
// disk. The name appears only once every byte is down: the file is made
// unnamed and linked in, or where the file system can't, made under a
// hidden name and renamed without overwriting.
NewFileResult WriteNewFile(const std::string& path, std::string_view bytes,
                           FileWriter& writer = SystemWriter());

// Removes the file at path: 0, or the errno of the failure.
int RemoveFile(const std::string& path, FileWriter& writer = SystemWriter());

// Raises the limit on the size of files written (RLIMIT_FSIZE): both limits
// to none where the process may (root), else the soft one to the hard one;
// false when nothing could be raised.
bool RaiseFileSizeLimit();

}  // namespace nimbrel
