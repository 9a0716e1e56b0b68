#include "lifecycle/language_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/paths.h"

namespace nimbrel {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

void NoteLine(TextShape& shape, std::string_view line) {
  ++shape.lines;
  if (line.size() <= shape.longestLength) return;
  shape.longestLength = line.size();
  shape.longestLine = shape.lines;
  if (line.size() > kMaxLineLength) {
    shape.longestLineFeeds = static_cast<std::size_t>(std::count(line.begin(), line.end(), kLF));
  }
}

// The walk over the whole of a text held in memory, for a measure and
// every split (the count pass walks the file as it is read, ReadingWalk).
// The text ends at the first Ctrl-Z, so the lines are the pieces between
// carriage returns before it; memchr finds both far faster than a byte
// loop. Every line is measured; given a table, each is also stored, cut to 255 characters, up
// to kMaxLines of them (more would be refused anyway), and LineCount set.
// The table's lines are pieces of bytes, which must be its loaded text.
TextShape WalkLines(std::string_view bytes, LineTable* table) {
  TextShape shape;
  const char* pos = bytes.data();
  const char* end = pos + bytes.size();
  if (const void* z = std::memchr(pos, kCtrlZ, bytes.size())) end = static_cast<const char*>(z);
  while (pos < end) {
    const void* cr = std::memchr(pos, kCR, static_cast<std::size_t>(end - pos));
    const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
    const std::string_view line(pos, static_cast<std::size_t>(stop - pos));
    NoteLine(shape, line);
    if (table != nullptr && table->slots.size() < static_cast<std::size_t>(kMaxLines)) {
      table->slots.push_back(Line::PieceOf(line.substr(0, kMaxLineLength)));
    }
    pos = stop;
    if (pos < end) {
      ++pos;
      if (pos < end && *pos == kLF) ++pos;
    }
  }
  if (table != nullptr) table->LineCount = static_cast<std::int16_t>(table->slots.size());
  return shape;
}

// The count pass's walk, made piece by piece as the file is read: the same
// lines as WalkLines finds, and the point where the rest of the file can't
// matter: its text has ended (a Ctrl-Z), or it is sure to break a limit (a
// line has a character past 255, or a line past 2000 begins). Each line
// found is stored in lines as a piece of the bytes read, so the load needs
// no second walk; the lines are only whole for a text within the limits.
class ReadingWalk {
 public:
  explicit ReadingWalk(std::vector<Line>& lines) : lines_(&lines) {}

  // Walks on over bytes, every byte read so far; false once the read can
  // stop.
  bool Continue(std::string_view bytes) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    // A file that grew as it was read has moved to a larger buffer: the
    // lines found so far are found again there.
    if (data != data_) {
      *this = ReadingWalk(*lines_);
      lines_->clear();
      data_ = data;
    }
    const void* z = std::memchr(data + pos_, kCtrlZ, size - pos_);
    const std::size_t stop =
        z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - data) : size;
    while (pos_ < stop) {
      if (!inLine_) {
        if (afterCr_) {
          afterCr_ = false;
          if (data[pos_] == kLF) {
            ++pos_;
            continue;
          }
        }
        if (shape_.lines == static_cast<std::size_t>(kMaxLines)) return Break(bytes);
        ++shape_.lines;
        lineStart_ = pos_;
        inLine_ = true;
      }
      // Only the first 256 characters of a line need looking at.
      const std::size_t window = std::min(stop, lineStart_ + kMaxLineLength + 1);
      const void* cr = std::memchr(data + pos_, kCR, window - pos_);
      if (cr == nullptr) {
        pos_ = window;
        if (pos_ - lineStart_ > kMaxLineLength) return Break(bytes);
        continue;
      }
      pos_ = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
      EndLine();
      ++pos_;
      afterCr_ = true;
    }
    return z == nullptr;
  }

  // Where the text ends in what was read, once the read is over.
  std::size_t TextEnd() const { return pos_; }

  // The shape of the text, once the read is over and its bytes are text
  // (a short one, kept inside its string, has moved with it: its lines are
  // found again there).
  TextShape Finish(std::string_view text) {
    if (!shape_.cutShort && text.data() != data_) Continue(text);
    if (inLine_ && !shape_.cutShort) EndLine();
    return shape_;
  }

  bool Broken() const { return shape_.cutShort; }

 private:
  void EndLine() {
    inLine_ = false;
    const std::size_t length = pos_ - lineStart_;
    lines_->push_back(Line::PieceOf(std::string_view(data_ + lineStart_, length)));
    if (length > shape_.longestLength) {
      shape_.longestLength = length;
      shape_.longestLine = shape_.lines;
    }
  }

  bool Break(std::string_view bytes) {
    shape_.cutShort = true;
    if (inLine_) {
      // The long line, up to its first character past the limit.
      const std::string_view line = bytes.substr(lineStart_, pos_ - lineStart_);
      shape_.longestLength = line.size();
      shape_.longestLine = shape_.lines;
      shape_.longestLineFeeds = static_cast<std::size_t>(std::count(line.begin(), line.end(), kLF));
    } else {
      ++shape_.lines;  // the first past the limit
    }
    return false;
  }

  std::vector<Line>* lines_;
  const char* data_ = nullptr;  // where the bytes walked are
  TextShape shape_;
  std::size_t pos_ = 0;
  std::size_t lineStart_ = 0;
  bool inLine_ = false;
  bool afterCr_ = false;
};

// Empties the table, makes room for count lines, at most kMaxLines, and
// gives it the text they will be pieces of.
void MakeRoom(LineTable& lines, std::size_t count, std::string text) {
  lines.slots.clear();
  lines.slots.reserve(std::min<std::size_t>(count, kMaxLines));
  lines.loaded = std::move(text);
}

// Whether the line, as the format writes it (its text and CR LF), lies in
// the loaded text just so: a line not yet written that was read with CR LF.
bool FormattedInLoaded(const Line& line, std::string_view loaded) {
  if (!line.IsPieceOf(loaded)) return false;
  const std::string_view text = line.View();
  const char* after = text.data() + text.size();
  return loaded.data() + loaded.size() - after >= 2 && after[0] == kCR && after[1] == kLF;
}

// The bytes of the longest run of lines from line i on that lie in the
// loaded text as the format writes them, each right after the last, to be
// copied in one piece ("" when line i doesn't); i moves past them.
std::string_view FormattedRun(const LineTable& lines, int& i) {
  const char* start = nullptr;
  const char* end = nullptr;
  for (; i <= lines.LineCount; ++i) {
    const Line& line = lines.At(i);
    if (!FormattedInLoaded(line, lines.loaded)) break;
    const std::string_view text = line.View();
    if (start == nullptr) {
      start = text.data();
    } else if (text.data() != end) {
      break;
    }
    end = text.data() + text.size() + 2;
  }
  if (start == nullptr) return {};
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

}  // namespace

TextShape MeasureLanguageText(std::string_view bytes) { return WalkLines(bytes, nullptr); }

void SplitLanguageText(std::string_view bytes, LineTable& lines) {
  MakeRoom(lines, MeasureLanguageText(bytes).lines, std::string(bytes));
  WalkLines(lines.loaded, &lines);
}

std::string FormatLanguageText(const LineTable& lines) {
  std::size_t size = 0;
  for (int i = 1; i <= lines.LineCount; ++i) size += lines.At(i).Length() + 2;
  std::string bytes;
  bytes.reserve(size);
  MapForWriting(bytes.data(), size);
  for (int i = 1; i <= lines.LineCount;) {
    const std::string_view run = FormattedRun(lines, i);
    if (!run.empty()) {
      bytes.append(run);
      continue;
    }
    bytes.append(lines.At(i).View());
    bytes.push_back(kCR);
    bytes.push_back(kLF);
    ++i;
  }
  return bytes;
}

std::string RefusalFor(const std::string& path, const TextShape& shape) {
  // A read cut short knows only that a limit is passed, not by how much.
  auto figure = [&](std::size_t found, std::size_t limit) {
    return shape.cutShort ? "more than " + std::to_string(limit) : std::to_string(found);
  };
  if (shape.lines > static_cast<std::size_t>(kMaxLines)) {
    return "nimbrel: " + path + " has " + figure(shape.lines, kMaxLines) + " lines; at most " +
           std::to_string(kMaxLines) + " can be edited without losing any";
  }
  if (shape.longestLength > kMaxLineLength) {
    std::string refusal = "nimbrel: line " + std::to_string(shape.longestLine) + " of " + path +
                          " has " + figure(shape.longestLength, kMaxLineLength) +
                          " characters; at most " + std::to_string(kMaxLineLength) +
                          " can be edited without losing any";
    if (shape.longestLineFeeds > 0) {
      refusal += ": it holds " +
                 (shape.cutShort ? std::string() : std::to_string(shape.longestLineFeeds) + " ") +
                 "line feeds and no carriage return, and the board's files end each line"
                 " in CR LF (was the file converted on a Unix system?)";
    }
    return refusal;
  }
  return "";
}

void CountLines(LanguageFile& file) {
  KeepFreedMemory();
  try {
    // Never more than kMaxLines are stored, so the lines never move.
    file.lines.clear();
    file.lines.reserve(kMaxLines);
  } catch (const std::bad_alloc&) {
    throw FileError(kErrorNoMemory, "no memory left for the lines of " + file.path);
  }
  ReadingWalk walk(file.lines);
  try {
    file.bytes = ReadFile(
        file.path, kMaxTextBytes, [&](std::string_view read) { return walk.Continue(read); },
        file.identity);
  } catch (const NotARegularFile& kind) {
    throw FileRefused("nimbrel: " + file.path + " is " + kind.what() +
                      ", not a regular file; only a regular file can be edited");
  } catch (const KernelMadeFile& system) {
    throw FileRefused("nimbrel: " + file.path + " is a file the kernel makes up (on its " +
                      system.what() +
                      " file system), not a file on a disk; only a file on a disk can be edited");
  }
  if (!walk.Broken()) file.bytes.resize(walk.TextEnd());
  file.countedShape = walk.Finish(file.bytes);
  // Where every byte of the file's text is in, a refusal can give the
  // figures whole.
  if (file.countedShape.cutShort &&
      (std::memchr(file.bytes.data(), kCtrlZ, file.bytes.size()) != nullptr ||
       static_cast<off_t>(file.bytes.size()) >= file.identity.size)) {
    file.countedShape = MeasureLanguageText(file.bytes);
  }
  file.CountedLines = static_cast<std::int16_t>(
      std::min<std::size_t>(file.countedShape.lines, static_cast<std::size_t>(INT16_MAX)));
}

void RefuseBackupOverLanguageFile(const LanguageFile& file) {
  const std::string name(kBackupFileName);
  FileIdentity backup;
  const bool sameFile = CurrentIdentity(name, backup) && backup.SameFile(file.identity);
  if (!sameFile && !SameEntryWithoutCase(file.path, name)) return;
  throw FileRefused(
      "nimbrel: " + std::string(kBackupFileName) + " in the current directory is " + file.path +
      " itself, which the backup would overwrite; start nimbrel in another directory");
}

FileIdentity LoadedIdentity(const LanguageFile& file, const LineTable& lines) {
  static constexpr char kTextEnd[] = {kCtrlZ};
  FileIdentity loaded = file.identity;
  loaded.textKnown = true;
  loaded.text = lines.loaded;
  // The file went on past its text: a Ctrl-Z ended it there.
  if (static_cast<std::int64_t>(lines.loaded.size()) < loaded.size) {
    loaded.textEnd = std::string_view(kTextEnd, 1);
  }
  return loaded;
}

bool ChangedSinceLoaded(const LanguageFile& file, const LineTable& lines) {
  try {
    return CompareWithLoaded(file.path, LoadedIdentity(file, lines)) == SinceLoaded::kChanged;
  } catch (const FileError&) {
    // Not to be read back now: the save meets the same and reports it.
    return false;
  }
}

void LoadLines(LanguageFile& file, LineTable& lines) {
  // The count decides before any line is loaded.
  std::string counted = RefusalFor(file.path, file.countedShape);
  if (!counted.empty()) throw FileRefused(counted);
  // The lines the first pass found become the table's, and the bytes as
  // read its text. A text short enough to live inside the string itself
  // moves with it: its lines are found again.
  const char* walked = file.bytes.data();
  lines.slots = std::move(file.lines);
  lines.loaded = std::move(file.bytes);
  file.lines.clear();
  file.bytes.clear();
  if (lines.loaded.data() != walked) {
    lines.slots.clear();
    WalkLines(lines.loaded, &lines);
  }
  lines.LineCount = static_cast<std::int16_t>(lines.slots.size());
}

UnfinishedBackup StartBackup(const LineTable& lines, FileWriter& writer, const FileIdentity* copyOf,
                             FileMade made) {
  // Mostly every line is still as read, each with its CR LF: then the
  // loaded text is the backup's bytes already, and is not copied.
  int after = 1;
  const std::string_view run = FormattedRun(lines, after);
  const bool shared = after > lines.LineCount;
  std::string formatted = shared ? std::string() : FormatLanguageText(lines);
  UnfinishedWrite write =
      StartOwnFileWrite(std::string(kBackupFileName), shared ? run : std::string_view(formatted),
                        Durability::kRenameNotAwaited, writer, copyOf, std::move(made));
  return {std::move(formatted), shared ? run : std::string_view(), std::move(write)};
}

std::string WriteBackup(const LineTable& lines, FileWriter& writer) {
  UnfinishedBackup backup = StartBackup(lines, writer);
  backup.write.Finish();
  return std::string(backup.Bytes());
}

void SaveLines(const LanguageFile& file, const LineTable& lines, FileWriter& writer,
               const KeepCopy& keepCopy) {
  SaveFormattedLines(file, lines, FormatLanguageText(lines), writer, keepCopy);
}

void SaveFormattedLines(const LanguageFile& file, const LineTable& lines, std::string_view bytes,
                        FileWriter& writer, const KeepCopy& keepCopy) {
  // A file loaded is checked again as late as the write can: on the file
  // it opens, or on the name just before the new file takes it.
  const bool wasLoaded = file.identity.inode != 0;
  const FileIdentity loaded = LoadedIdentity(file, lines);
  WriteWholeFile(file.path, bytes, Durability::kDurable, writer, keepCopy,
                 wasLoaded ? &loaded : nullptr);
}

void ReleaseLines(LineTable& lines) {
  lines.slots.clear();
  lines.slots.shrink_to_fit();
  lines.loaded.clear();
  lines.loaded.shrink_to_fit();
  lines.LineCount = 0;
}

}  // namespace nimbrel
