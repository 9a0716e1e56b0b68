// The save's check that the file is still the one loaded: the bytes read
// back decide with the owner, bits, size and links, and the inode and the
// times count for nothing where the bytes are known.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "lifecycle/language_file.h"
#include "platform/text_file.h"
#include "support/scratch_dir.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

const std::string kOriginal = "one\r\ntwo\r\n\x1atail after the text";

// Overwrites bytes at an offset, the file's size kept.
void Patch(const std::string& path, std::size_t at, std::string_view bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each change made after the load; "no time moved" takes the identity
// afresh after it, as on a file system that keeps no times and reuses the
// inode, so only the bytes can tell.
TEST(ChangedSinceLoaded, TheBytesDecideWhateverTheInodeAndTimesSay) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool noTimeMoved;
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, false, false},
      {"a byte of the text, no time moved", [](const std::string& path) { Patch(path, 1, "N"); },
       true, true},
      {"the Ctrl-Z that ends the text, no time moved",
       [](const std::string& path) { Patch(path, 10, "x"); }, true, true},
      {"a byte past the Ctrl-Z (no save keeps it)",
       [](const std::string& path) { Patch(path, 12, "A"); }, false, false},
      {"a copy of it under a new inode",
       [](const std::string& path) {
         fs::copy_file(path, path + ".new");
         fs::rename(path + ".new", path);
       },
       false, false},
      {"its permission bits",
       [](const std::string& path) { fs::permissions(path, fs::perms(0600)); }, false, true},
      {"a second name", [](const std::string& path) { fs::create_hard_link(path, path + ".2"); },
       false, true},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", kOriginal);
    fs::permissions(path, fs::perms(0644));
    LanguageFile file(path);
    LineTable lines;
    CountLines(file);
    LoadLines(file, lines);
    c.change(path);
    if (c.noTimeMoved) {
      ASSERT_TRUE(CurrentIdentity(path, file.identity));
    }
    EXPECT_EQ(ChangedSinceLoaded(file, lines), c.changed);
  }
}

// The same rule at the last moment of the write, on the file opened for a
// rewrite in place (read back through that descriptor) and on the name
// just before a replacement is renamed over it: another program's
// same-size change with its times set back is found, the file left as it
// made it.
TEST(WriteWholeFile, ASameSizeChangeAtTheLastMomentIsFoundByItsBytes) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "loaded\r\n");
    if (linked) fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
    FileIdentity loaded;
    ASSERT_TRUE(CurrentIdentity(path, loaded));
    const std::string text = "loaded\r\n";
    loaded.textKnown = true;
    loaded.text = text;
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    struct ChangingWriter : FileWriter {
      std::string file;
      std::string_view call;
      struct stat times;
      bool changed = false;
      int Fault(const std::string&, std::string_view name) override {
        if (name == call && !changed) {
          changed = true;
          Patch(file, 0, "LOADED");
          const struct timespec back[2] = {times.st_atim, times.st_mtim};
          utimensat(AT_FDCWD, file.c_str(), back, 0);
        }
        return 0;
      }
    } writer;
    writer.file = path;
    // In place, just before the opened file is looked at; replacing, before
    // the write's first look-up, long before the one after the flush.
    writer.call = linked ? "fstat" : "stat";
    writer.times = before;
    EXPECT_THROW(
        WriteWholeFile(
            path, "mine\r\n", Durability::kDurable, writer, [](std::string_view) {}, &loaded),
        FileChangedUnderWrite);
    EXPECT_TRUE(writer.changed);
    EXPECT_EQ(ScratchDir::Read(path), "LOADED\r\n");
  }
}

// A FIFO put in the file's place in the moment before the open of a
// rewrite in place: the open doesn't wait for a reader, and the FIFO is
// another file, left as it is.
TEST(WriteWholeFile, AFifoSwappedInBeforeTheOpenIsAnotherFileAtOnce) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "loaded\r\n");
  fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
  FileIdentity loaded;
  ASSERT_TRUE(CurrentIdentity(path, loaded));
  struct SwappingWriter : FileWriter {
    std::string file;
    bool swapped = false;
    int Fault(const std::string&, std::string_view name) override {
      if (name == "open" && !swapped) {
        swapped = true;
        const std::string fifo = file + ".fifo";
        if (mkfifo(fifo.c_str(), 0644) != 0 || rename(fifo.c_str(), file.c_str()) != 0) return EIO;
      }
      return 0;
    }
  } writer;
  writer.file = path;
  EXPECT_THROW(
      WriteWholeFile(
          path, "mine\r\n", Durability::kDurable, writer, [](std::string_view) {}, &loaded),
      FileChangedUnderWrite);
  ASSERT_TRUE(writer.swapped);
  EXPECT_TRUE(fs::is_fifo(path));
  EXPECT_EQ(ScratchDir::Read(dir.Path() / "OTHER.TXT"), "loaded\r\n");
}

}  // namespace
}  // namespace nimbrel
