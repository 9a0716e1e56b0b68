// The parts of the file services that are the same on every system: the
// writer that tests and fuzz builds replace, the failing writer, the write
// and read loops, a file's identity compared and its bytes read back, an
// unfinished write handed on or dropped, and a whole-file write in one step.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/end_signal.h"
#include "platform/memory.h"
#include "platform/text_file.h"

namespace nimbrel {

// Stricter than SameFile: the size and both times must match too, down to the nanosecond.
bool FileIdentity::operator==(const FileIdentity& other) const {
  return SameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

// A cheap first test. False settles that the file is not the one loaded; true with textKnown only
// means that nothing rules it out, as the times may differ, so the bytes still have to be
// compared.
bool FileIdentity::MayBe(const FileIdentity& loaded) const {
  if (owner != loaded.owner || group != loaded.group || mode != loaded.mode ||
      type != loaded.type || size != loaded.size) {
    return false;
  }
  // Link counts are compared only when both are the same file; a different file with the same text
  // may have another count.
  if (SameFile(loaded) && links != loaded.links) return false;
  return loaded.textKnown || *this == loaded;
}

// The first damaged file is kept and a later one dropped, while the other entries pile up in
// order, duplicates included.
void LeftBehind::Add(const LeftBehind& other) {
  if (damaged.empty()) damaged = other.damaged;
  files.insert(files.end(), other.files.begin(), other.files.end());
}

std::string Said(const LeftBehind& left) {
  std::string said;
  if (!left.damaged.empty()) said = left.damaged + " may be left incomplete";
  // The separator goes in only once something stands before it: damaged "a" with files "b" and "c"
  // gives "a may be left incomplete; b; c".
  for (const std::string& file : left.files) said += (said.empty() ? "" : "; ") + file;
  return said;
}

std::string WithLeftBehind(std::string report, const LeftBehind& left) {
  if (!left.Empty()) report += "; " + Said(left);
  return report;
}

int FileWriter::Fault(const std::string&, std::string_view) { return 0; }

FileWriter& SystemWriter() {
  static FileWriter system;
  return system;
}

// Only writes to path_ count towards failAt_. With failAt_ 10 and two writes of 8 bytes, the first
// goes through whole, the second is cut to 2, and the next call fails with error_.
std::ptrdiff_t FailingWriter::Write(const std::string& path, int fd, std::string_view bytes) {
  if (path != path_) return FileWriter::Write(path, fd, bytes);
  if (written_ >= failAt_) {
    failed_ = true;
    errno = error_;
    return -1;
  }
  const std::uint64_t room = failAt_ - written_;
  if (bytes.size() > room) bytes = bytes.substr(0, static_cast<std::size_t>(room));
  const std::ptrdiff_t n = FileWriter::Write(path, fd, bytes);
  if (n > 0) written_ += static_cast<std::uint64_t>(n);
  return n;
}

// Gives 0 or an errno. On failure, or when an end signal throws out of the loop, *written still
// tells how many bytes went out.
int WriteAll(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
             std::size_t* written) {
  *written = 0;
  while (*written < bytes.size()) {
    // Cleared so that a write returning 0 without setting errno is reported as EIO, not as some
    // older call's error.
    errno = 0;
    const std::ptrdiff_t n = writer.Write(path, fd, bytes.substr(*written));
    if (n < 0 && errno == EINTR) {
      GiveWayToEndSignal();
      continue;
    }
    // A write that took nothing, or failed without saying why, would
    // otherwise be taken for a whole one, or tried for ever.
    if (n <= 0) return errno != 0 ? errno : EIO;
    *written += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads until readSome gives 0, keepReading says stop, or limit + 1 bytes are in. That one byte
// over the limit lets a caller tell a text that is too long from one that just fits. keepReading
// sees everything read so far, not just the latest piece.
std::string ReadGrowing(std::int64_t expectedSize, std::size_t limit,
                        Callback<bool(std::string_view)> keepReading,
                        Callback<std::size_t(char*, std::size_t)> readSome) {
  const std::size_t most = limit + 1;
  std::size_t size = 65536;
  // The spare byte leaves room after the expected size: for 100 bytes the buffer holds 101, so the
  // read that finds the end needs no doubling first.
  if (expectedSize > 0) size = static_cast<std::size_t>(expectedSize) + 1;
  size = std::min(size, most);
  std::string bytes;
  std::size_t used = 0;
  // Its pages are mapped in one call rather than faulted in one by one.
  bytes.reserve(size);
  // Has to come between reserve and resize: resize fills the buffer with zeros, and that would
  // already touch every page.
  MapForWriting(bytes.data(), size);
  bytes.resize(size);
  for (;;) {
    if (used == bytes.size()) {
      if (used >= most) break;
      // Doubles up to the cap: with a limit of 100000, 65536 grows to 100001 rather than 131072.
      bytes.resize(std::min(bytes.size() * 2, most));
    }
    const std::size_t n = readSome(bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    used += n;
    if (!keepReading(std::string_view(bytes.data(), used))) break;
  }
  bytes.resize(used);
  return bytes;
}

// Reads only as many bytes as were loaded, so a longer file that begins with them still gives
// kSame; the size has to be checked elsewhere. With no text loaded nothing is read and the answer
// is kSame.
ReadBack ReadBackAsLoaded(
    const FileIdentity& loaded,
    const std::function<std::ptrdiff_t(char*, std::size_t, std::uint64_t)>& readAt) {
  std::string buffer(std::min<std::size_t>(loaded.text.size() + loaded.textEnd.size(), 65536), 0);
  std::uint64_t at = 0;
  for (std::string_view part : {loaded.text, loaded.textEnd}) {
    while (!part.empty()) {
      const std::size_t want = std::min(part.size(), buffer.size());
      const std::ptrdiff_t n = readAt(buffer.data(), want, at);
      if (n < 0) return ReadBack::kFailed;
      const std::size_t got = static_cast<std::size_t>(n);
      // A short read is fine: what came is compared and the rest asked for from the new offset.
      // Zero bytes here means the file ended before the loaded text did.
      if (got == 0 || std::memcmp(buffer.data(), part.data(), got) != 0) {
        return ReadBack::kDifferent;
      }
      part.remove_prefix(got);
      at += got;
    }
  }
  return ReadBack::kSame;
}

// The source's destructor still calls Abandon, so its temp_ and fd_ are exchanged for an empty
// name and -1; a plain move doesn't promise an empty string, and would leave the descriptor number
// in both objects.
UnfinishedWrite::UnfinishedWrite(UnfinishedWrite&& other) noexcept
    : way_(other.way_),
      durability_(other.durability_),
      writer_(other.writer_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      unnamed_(other.unnamed_),
      fd_(std::exchange(other.fd_, -1)),
      checkLoaded_(other.checkLoaded_),
      loaded_(other.loaded_) {}

UnfinishedWrite::~UnfinishedWrite() { Abandon(); }

UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes,
                                    Durability durability, FileWriter& writer,
                                    const KeepCopy& keepCopy, const FileIdentity* loaded) {
  WritePolicy policy;
  policy.durability = durability;
  policy.keepCopy = keepCopy;
  policy.loaded = loaded;
  return StartWrite(path, bytes, policy, writer);
}

// The program's own file is never written through a link nor in place.
UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability, FileWriter& writer,
                                  const FileIdentity* copyOf, FileMade made) {
  WritePolicy policy;
  policy.copyOf = copyOf;
  policy.made = std::move(made);
  policy.followLinks = false;
  policy.mayGoInPlace = false;
  policy.durability = durability;
  return StartWrite(path, bytes, policy, writer);
}

WriteWay WriteWholeFile(const std::string& path, std::string_view bytes, Durability durability,
                        FileWriter& writer, const KeepCopy& keepCopy, const FileIdentity* loaded) {
  // The write is only started here. If Finish throws, the destructor abandons it on the way out.
  UnfinishedWrite write = StartWholeFileWrite(path, bytes, durability, writer, keepCopy, loaded);
  write.Finish();
  return write.Way();
}

}  // namespace nimbrel
