// The parts of the file services that are the same on every system: the
// writer that tests and fuzz builds replace, the failing writer, a file's
// identity compared, an unfinished write handed on or dropped, and a
// whole-file write in one step.
#include <cerrno>
#include <utility>

#include "platform/text_file.h"

namespace nimbrel {

bool FileIdentity::operator==(const FileIdentity& other) const {
  return SameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

bool FileIdentity::MayBe(const FileIdentity& loaded) const {
  if (owner != loaded.owner || group != loaded.group || mode != loaded.mode ||
      size != loaded.size) {
    return false;
  }
  if (SameFile(loaded) && links != loaded.links) return false;
  return loaded.textKnown || *this == loaded;
}

int FileWriter::Fault(const std::string&, std::string_view) { return 0; }

FileWriter& SystemWriter() {
  static FileWriter system;
  return system;
}

ssize_t FailingWriter::Write(const std::string& path, int fd, std::string_view bytes) {
  if (path != path_) return FileWriter::Write(path, fd, bytes);
  if (written_ >= failAt_) {
    failed_ = true;
    errno = error_;
    return -1;
  }
  const std::uint64_t room = failAt_ - written_;
  if (bytes.size() > room) bytes = bytes.substr(0, static_cast<std::size_t>(room));
  const ssize_t n = FileWriter::Write(path, fd, bytes);
  if (n > 0) written_ += static_cast<std::uint64_t>(n);
  return n;
}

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

WriteWay WriteWholeFile(const std::string& path, std::string_view bytes, Durability durability,
                        FileWriter& writer, const KeepCopy& keepCopy, const FileIdentity* loaded) {
  UnfinishedWrite write = StartWholeFileWrite(path, bytes, durability, writer, keepCopy, loaded);
  write.Finish();
  return write.Way();
}

}  // namespace nimbrel
