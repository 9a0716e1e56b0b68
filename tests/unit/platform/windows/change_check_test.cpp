// The save's check that the file is still the one loaded, on Windows: the
// bytes read back decide with the read-only attribute and the size, and
// the file index and the times count for nothing where the bytes are known.
// Wine keeps a change time that SetFileTime can't set back; FAT keeps none
// and its write time to two seconds. So after another program's change
// with its times set back, a test takes the identity afresh, as FAT would
// give it unmoved, and only the bytes can tell.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "lifecycle/language_file.h"
#include "platform/text_file.h"
#include "windows_files.h"

namespace nimbrel {
namespace {

using testing::Contents;
using testing::ScratchDir;
using testing::Wide;

const std::string kOriginal = "one\r\ntwo\r\n\x1atail after the text";

// Overwrites bytes at an offset, the file's size kept, and sets its
// creation, access and write times back to what they were.
void PatchKeepingTimes(const std::string& path, std::size_t at, std::string_view bytes) {
  HANDLE file = CreateFileW(
      Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created, accessed, written;
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  LARGE_INTEGER where{};
  where.QuadPart = static_cast<LONGLONG>(at);
  ASSERT_TRUE(SetFilePointerEx(file, where, nullptr, FILE_BEGIN));
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
  ASSERT_TRUE(SetFileTime(file, &created, &accessed, &written));
  CloseHandle(file);
}

// The loaded identity's times made the file's now, as on a file system
// where another program's change moved none.
void TakeTimesAfresh(const std::string& path, FileIdentity& loaded) {
  FileIdentity now;
  ASSERT_TRUE(CurrentIdentity(path, now));
  loaded.modified = now.modified;
  loaded.changed = now.changed;
}

// Puts a copy of the file under its name: the same bytes, another file.
// With a second name for the copy where the original had one.
void ReplaceWithACopy(const std::string& path, bool linked) {
  const std::string copy = path + ".new";
  ASSERT_TRUE(CopyFileW(Wide(path).c_str(), Wide(copy).c_str(), TRUE));
  if (linked) {
    ASSERT_TRUE(CreateHardLinkW(Wide(path + ".link").c_str(), Wide(copy).c_str(), nullptr));
  }
  ASSERT_TRUE(MoveFileExW(Wide(copy).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING));
}

// Each change made after the load, checked as a save starts.
TEST(WindowsChangeCheck, TheBytesDecideWhateverTheFileIndexAndTimesSay) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    bool timesUnmoved;
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, false, false},
      {"a byte of the text, times set back",
       [](const std::string& path) { PatchKeepingTimes(path, 1, "N"); }, true, true},
      {"the Ctrl-Z that ends the text, times set back",
       [](const std::string& path) { PatchKeepingTimes(path, 10, "x"); }, true, true},
      {"a byte past the Ctrl-Z (no save keeps it)",
       [](const std::string& path) { PatchKeepingTimes(path, 12, "A"); }, false, false},
      {"a copy of it under a new file index",
       [](const std::string& path) { ReplaceWithACopy(path, false); }, false, false},
      {"its read-only attribute",
       [](const std::string& path) {
         SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
       },
       true, true},
      {"grown",
       [](const std::string& path) {
         std::string bytes = Contents(path) + "more";
         HANDLE file =
             CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         DWORD done = 0;
         WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
         CloseHandle(file);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", kOriginal);
    LanguageFile file(path);
    LineTable lines;
    CountLines(file);
    LoadLines(file, lines);
    c.change(path);
    if (c.timesUnmoved) TakeTimesAfresh(path, file.identity);
    EXPECT_EQ(ChangedSinceLoaded(file, lines), c.changed);
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A writer that makes another program's change as the write first looks
// the file up, long before the check on the handle opened for a rewrite in
// place or on the name just before the replacement takes it.
struct ChangingWriter : FileWriter {
  std::function<void()> change;
  bool changed = false;
  int Fault(const std::string&, std::string_view call) override {
    if (call == "GetFileInformationByHandle" && !changed) {
      changed = true;
      change();
    }
    return 0;
  }
};

// Both ways of writing: a same-size change with its times set back is
// found and left as it was made; the same bytes in another file are the
// file loaded, and saved.
TEST(WindowsChangeCheck, AtTheLastMomentTheBytesDecideForBothWaysOfWriting) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    for (const bool sameBytes : {false, true}) {
      SCOPED_TRACE(sameBytes ? "the same bytes in another file" : "a same-size change");
      ScratchDir dir;
      const std::string text = "loaded\r\n";
      const std::string path = dir.Write("LANG.TXT", text);
      if (linked) {
        ASSERT_TRUE(
            CreateHardLinkW(Wide(dir.Path("OTHER.TXT")).c_str(), Wide(path).c_str(), nullptr));
      }
      FileIdentity loaded;
      ASSERT_TRUE(CurrentIdentity(path, loaded));
      loaded.textKnown = true;
      loaded.text = text;
      ChangingWriter writer;
      writer.change = [&] {
        if (sameBytes) {
          ReplaceWithACopy(path, linked);
          FileIdentity now;
          ASSERT_TRUE(CurrentIdentity(path, now));
          EXPECT_FALSE(now.SameFile(loaded));
          return;
        }
        PatchKeepingTimes(path, 0, "LOADED");
        TakeTimesAfresh(path, loaded);
      };
      const auto save = [&] {
        return WriteWholeFile(
            path, "mine\r\n", Durability::kDurable, writer, [](std::string_view) {}, &loaded);
      };
      if (sameBytes) {
        EXPECT_EQ(save(), linked ? WriteWay::kRewrittenInPlace : WriteWay::kReplaced);
        EXPECT_EQ(Contents(path), "mine\r\n");
      } else {
        EXPECT_THROW(save(), FileChangedUnderWrite);
        EXPECT_EQ(Contents(path), "LOADED\r\n");
      }
      EXPECT_TRUE(writer.changed);
    }
  }
}

}  // namespace
}  // namespace nimbrel
