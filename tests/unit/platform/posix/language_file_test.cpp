#include "lifecycle/language_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace nimbrel {
namespace {

using test_support::ScratchDir;

std::vector<std::string> LinesOf(std::string_view bytes) {
  LineTable table;
  SplitLanguageText(bytes, table);
  std::vector<std::string> out;
  for (int i = 1; i <= table.LineCount; ++i) out.push_back(table.At(i).ToString());
  return out;
}

TEST(LanguageText, SplitsByTheFileFormat) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"", {}},
      {std::string("\x1a"
                   "abc\r\n",
                   6),
       {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"last line has no end", {"last line has no end"}},
      {"a\nb\r\n", {"a\nb"}},                  // a lone LF is part of the line
      {"a\r\n\nb\r\n", {"a", "\nb"}},          // only one LF belongs to the line end
      {"a\r\n\r\n\r\nb", {"a", "", "", "b"}},  // empty lines are lines
      {"a\r\n\x1a"
       "garbage\r\n",
       {"a"}},  // nothing after Ctrl-Z
      {"ab\x1a"
       "cd",
       {"ab"}},  // Ctrl-Z inside a line ends the text
      {std::string("n\0ul\r\n\x80\xff\r\n", 10), {std::string("n\0ul", 4), "\x80\xff"}},
      {"\r\r", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinesOf(c.bytes), c.lines) << "input: " << ::testing::PrintToString(c.bytes);
  }
}

TEST(LanguageText, WritesCrLfAfterEveryLine) {
  LineTable table;
  SplitLanguageText("a\nb\rlast", table);
  EXPECT_EQ(FormatLanguageText(table), "a\nb\r\nlast\r\n");
}

// Lines read with CR LF go out as they were read, whole runs at a time,
// and every other line (written since, read with a lone CR, the last
// without a line end) as its text and CR LF, in order wherever they fall.
TEST(LanguageText, FormatsEditedAndUneditedLinesAlike) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> edited;  // lines given a buffer of their own, then changed
  } cases[] = {
      {"untouched", "a\r\n\r\nbb\r\nc", {}},
      {"the first and the last", "a\r\nb\r\nc\r\nd\r\n", {1, 4}},
      {"between two runs", "aa\r\nbb\r\ncc\r\ndd\r\n", {2}},
      {"every other line", "a\r\nb\r\nc\r\nd\r\ne\r\n", {2, 4}},
      {"lone CRs and LFs", "a\rb\r\nc\nd\r\re\r\n", {3}},
      {"written as it was", "a\r\nb\r\nc\r\n", {-2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineTable table;
    SplitLanguageText(c.text, table);
    for (int i : c.edited) {
      Text& own = table.At(std::abs(i)).Own();
      if (i > 0) own.Assign(std::string(own.View()) + "+" + std::to_string(i));
    }
    std::string expected;
    for (const Line& line : table.slots) expected.append(line.View()).append("\r\n");
    EXPECT_EQ(FormatLanguageText(table), expected);
    EXPECT_EQ(FormatLanguageText(LineTable(table)), expected);
  }
}

TEST(LanguageText, CrLfFileRoundTripsByteForByte) {
  std::string bytes = "; comment\r\n\r\nxxxxx`0FHi ~UH\r\n\x01\x7f\x80\xfe\r\n";
  LineTable table;
  SplitLanguageText(bytes, table);
  EXPECT_EQ(FormatLanguageText(table), bytes);
}

TEST(LanguageText, RefusesWhatASaveWouldLose) {
  auto lines = [](int n, std::size_t width) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(width, 'x') + "\r\n";
    return s;
  };
  EXPECT_EQ(RefusalFor("F", MeasureLanguageText(lines(2000, 255))), "");
  EXPECT_NE(RefusalFor("F", MeasureLanguageText(lines(2001, 1))).find("2001 lines"),
            std::string::npos);
  std::string longLine = "short\r\n" + std::string(256, 'y') + "\r\n";
  std::string why = RefusalFor("LANG.TXT", MeasureLanguageText(longLine));
  EXPECT_NE(why.find("line 2 of LANG.TXT"), std::string::npos) << why;
  EXPECT_NE(why.find("255"), std::string::npos) << why;
  EXPECT_EQ(why.find("line feed"), std::string::npos) << why;
  // Line feeds alone make one long line: the refusal says so.
  std::string unix(1, '\n');
  unix.append(300, 'u').append("\nlast\n");
  why = RefusalFor("UNIX.TXT", MeasureLanguageText(unix));
  EXPECT_NE(why.find("line 1 of UNIX.TXT has 307 characters"), std::string::npos) << why;
  EXPECT_NE(why.find("3 line feeds and no carriage return"), std::string::npos) << why;
  EXPECT_NE(why.find("CR LF"), std::string::npos) << why;
}

TEST(LanguageFileOps, CountLoadBackupAndSave) {
  ScratchDir dir;
  std::string path = dir.Write("LANG.TXT",
                               "one\rtwo\r\nthree\x1a"
                               "junk");
  LanguageFile file{path};
  CountLines(file);
  EXPECT_EQ(file.CountedLines, 3);
  LineTable table;
  LoadLines(file, table);
  ASSERT_EQ(table.LineCount, 3);
  WriteBackup(table);
  EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), "one\r\ntwo\r\nthree\r\n");
  table.At(2) = Line("TWO");
  SaveLines(file, table);
  EXPECT_EQ(ScratchDir::Read(path), "one\r\nTWO\r\nthree\r\n");
  ReleaseLines(table);
  EXPECT_TRUE(table.slots.empty());
}

// The backup's bytes are the lines as loaded, in the file's format, and
// stay so whatever is edited: where every line was read with its CR LF they
// are the loaded text itself (not a copy); otherwise they are formatted.
TEST(LanguageFileOps, TheBackupsBytesAreTheLinesAsLoaded) {
  const struct {
    const char* name;
    std::string content;
    std::string backup;
    bool shared;
  } cases[] = {
      {"every line with CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n", true},
      {"a Ctrl-Z after the last", "one\r\ntwo\r\n\x1ajunk", "one\r\ntwo\r\n", true},
      {"no CR LF after the last", "one\r\ntwo", "one\r\ntwo\r\n", false},
      {"a lone CR", "one\rtwo\r\n", "one\r\ntwo\r\n", false},
      {"an empty file", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    LanguageFile file{dir.Write("LANG.TXT", c.content)};
    CountLines(file);
    LineTable table;
    LoadLines(file, table);
    UnfinishedBackup backup = StartBackup(table);
    backup.write.Finish();
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), c.backup);
    EXPECT_EQ(backup.Bytes(), c.backup);
    const std::string_view bytes = backup.Bytes();
    EXPECT_EQ(c.shared && !bytes.empty(), bytes.data() == table.loaded.data());
    if (table.LineCount > 0) table.At(1) = Line("edited");
    EXPECT_EQ(backup.Bytes(), c.backup);
  }
}

// The file is read once: the load walks the bytes the count read, so both
// passes see the same lines even when the file changes between them.
TEST(LanguageFileOps, TheLoadWalksTheBytesTheCountRead) {
  ScratchDir dir;
  std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  LanguageFile file{path};
  CountLines(file);
  dir.Write("LANG.TXT", std::string(300, 'x') + "\r\nthree\r\n");
  LineTable table;
  LoadLines(file, table);
  ASSERT_EQ(table.LineCount, file.CountedLines);
  EXPECT_EQ(table.At(2).ToString(), "two");
}

// Whole files of every size around the read's sizes come back byte for
// byte, with the identity of the file read.
TEST(ReadFile, GivesEveryByteAndTheFilesIdentity) {
  ScratchDir dir;
  auto all = [](std::string_view) { return true; };
  for (std::size_t size : {0, 1, 65535, 65536, 65537, 200000}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string path = dir.Write("F.BIN", bytes);
    FileIdentity identity;
    EXPECT_EQ(ReadFile(path, size + 10, all, identity), bytes) << size;
    FileIdentity now;
    ASSERT_TRUE(CurrentIdentity(path, now));
    EXPECT_EQ(identity, now);
    EXPECT_EQ(identity.size, static_cast<off_t>(size));
  }
  // At most one byte past the limit is read.
  FileIdentity identity;
  EXPECT_EQ(ReadFile(dir.Write("F.BIN", std::string(5000, 'x')), 100, all, identity).size(), 101u);
}

// Anything but a regular file is refused without a byte read and without
// waiting: a FIFO with no writer would hold an open that waits.
TEST(ReadFile, RefusesAFifoAndADeviceAtOnce) {
  ScratchDir dir;
  const std::string fifo = (dir.Path() / "PIPE").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    FileIdentity identity;
    try {
      ReadFile(
          path, 1000, [](std::string_view) { return true; }, identity);
      ADD_FAILURE() << path << " read";
    } catch (const NotARegularFile& kind) {
      EXPECT_EQ(std::string(kind.what()), path == fifo ? "a FIFO" : "a character device");
    }
  }
  LanguageFile file{fifo};
  try {
    CountLines(file);
    ADD_FAILURE() << "the FIFO was counted";
  } catch (const FileRefused& refusal) {
    EXPECT_NE(std::string(refusal.what()).find(fifo + " is a FIFO, not a regular file"),
              std::string::npos)
        << refusal.what();
  }
}

// Where names tell case apart, language.bak and LANGUAGE.BAK are two
// files: the backup is refused only over the language file itself.
TEST(LanguageFileOps, TheBackupIsRefusedOverTheLanguageFileAloneWhereCaseCounts) {
  struct Case {
    const char* name;
    const char* argument;
    bool backupBeside;  // a LANGUAGE.BAK of its own
    bool refused;
  };
  const Case cases[] = {
      {"LANGUAGE.BAK itself", "LANGUAGE.BAK", false, true},
      {"language.bak, no LANGUAGE.BAK", "language.bak", false, false},
      {"language.bak beside LANGUAGE.BAK", "language.bak", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write(c.argument, "one\r\n");
    if (c.backupBeside) dir.Write("LANGUAGE.BAK", "older\r\n");
    LanguageFile file{c.argument};
    CountLines(file);
    if (c.refused) {
      EXPECT_THROW(RefuseBackupOverLanguageFile(file), FileRefused);
    } else {
      EXPECT_NO_THROW(RefuseBackupOverLanguageFile(file));
    }
  }
}

// The count as the file is read finds what the walk of the whole text
// finds, wherever the text ends and whatever follows its Ctrl-Z, and the
// load gives the table the very lines it found (a text short enough to
// live inside its string included); a file past the limits is refused by
// the count, and the read stops at the first character that puts it past
// them.
TEST(LanguageFileOps, TheCountStopsAtTheCtrlZAndAtTheLimits) {
  ScratchDir dir;
  auto lines = [](int n, std::size_t width, std::string_view end) {
    std::string s;
    for (int i = 0; i < n; ++i) s.append(width, 'x').append(end);
    return s;
  };
  const std::string junk(3 * kMaxTextBytes, 'j');
  struct Case {
    const char* name;
    std::string content;
    bool refused;
    std::size_t mostRead;  // bytes the count may hold
  } cases[] = {
      {"empty", "", false, 0},
      {"short", "a\r\nbc", false, 5},
      {"lone CRs and a last line without end", "a\rb\r\r\nc\n\rlast", false, 16},
      {"at the limits", lines(2000, 255, "\r\n"), false, kMaxTextBytes},
      {"at the limits, then a Ctrl-Z and more", lines(2000, 255, "\r\n") + "\x1a" + junk, false,
       kMaxTextBytes},
      {"a Ctrl-Z in the first line", "ab\x1a" + junk, false, 2},
      {"a Ctrl-Z right after a CR", "ab\r\x1a\n" + junk, false, 3},
      {"line 2001 begins", lines(2000, 1, "\r\n") + "x" + junk, true, kMaxTextBytes + 1},
      {"2000 lines and an LF after the last CR", lines(2000, 1, "\r") + "\n", false, 4001},
      {"a line of 256", "short\r" + std::string(256, 'y') + junk, true, kMaxTextBytes + 1},
      {"a line of 256 ending in a Ctrl-Z", std::string(256, 'y') + "\x1a", true, 257},
      {"a line of 255 ending in a Ctrl-Z", std::string(255, 'y') + "\x1a" + junk, false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageFile file{dir.Write("LANG.TXT", c.content)};
    CountLines(file);
    EXPECT_LE(file.bytes.size(), c.mostRead);
    const TextShape whole = MeasureLanguageText(c.content);
    EXPECT_EQ(RefusalFor("F", file.countedShape).empty(), !c.refused);
    if (!c.refused) {
      EXPECT_EQ(file.countedShape.lines, whole.lines);
      EXPECT_EQ(file.countedShape.longestLength, whole.longestLength);
      LineTable table;
      LoadLines(file, table);
      EXPECT_EQ(static_cast<std::size_t>(table.LineCount), whole.lines);
      LineTable split;
      SplitLanguageText(c.content, split);
      EXPECT_EQ(table.slots, split.slots);
      for (const Line& line : table.slots) EXPECT_TRUE(line.IsPieceOf(table.loaded));
    }
  }
}

// A refusal gives the figures whole where every byte of the text was read,
// and says "more than" where the read stopped short of the text's end.
TEST(LanguageFileOps, ARefusalCutShortSaysMoreThan) {
  ScratchDir dir;
  std::string unix;
  for (int i = 0; i < 30000; ++i) unix += "a Unix line\n";
  LanguageFile file{dir.Write("UNIX.TXT", unix)};
  CountLines(file);
  std::string why = RefusalFor("UNIX.TXT", file.countedShape);
  EXPECT_NE(why.find("line 1 of UNIX.TXT has 360000 characters"), std::string::npos) << why;
  EXPECT_NE(why.find("30000 line feeds and no carriage return"), std::string::npos) << why;
  unix += unix;  // past what a file within the limits can hold
  file = LanguageFile{dir.Write("UNIX.TXT", unix)};
  CountLines(file);
  EXPECT_LE(file.bytes.size(), kMaxTextBytes + 1);
  why = RefusalFor("UNIX.TXT", file.countedShape);
  EXPECT_NE(why.find("line 1 of UNIX.TXT has more than 255 characters"), std::string::npos) << why;
  EXPECT_NE(why.find("it holds line feeds and no carriage return"), std::string::npos) << why;
  file = LanguageFile{dir.Write("MANY.TXT", std::string(600000, '\r'))};
  CountLines(file);
  why = RefusalFor("MANY.TXT", file.countedShape);
  EXPECT_NE(why.find("MANY.TXT has more than 2000 lines"), std::string::npos) << why;
}

TEST(LanguageFileOps, SaveKeepsPermissionsAndSymlinks) {
  ScratchDir dir;
  std::string real = dir.Write("real.txt", "a\r\n");
  chmod(real.c_str(), 0640);
  std::filesystem::create_symlink("real.txt", dir.Path() / "link.txt");
  LineTable table;
  SplitLanguageText("b\r\n", table);
  SaveLines(LanguageFile{(dir.Path() / "link.txt").string()}, table);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.txt"));
  EXPECT_EQ(ScratchDir::Read(real), "b\r\n");
  struct stat info;
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // No temporary file is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);
}

TEST(LanguageFileOps, FailuresCarryThePcErrorNumber) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path() / "adir");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {(dir.Path() / "missing.txt").string(), kErrorFileNotFound},
      {(dir.Path() / "nodir" / "x.txt").string(), kErrorPathNotFound},
      {(dir.Path() / "adir").string(), kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    LanguageFile file{c.path};
    try {
      CountLines(file);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code, c.code) << c.path;
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

TEST(LanguageFileOps, BackupOverADirectoryIsAccessDenied) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path() / "LANGUAGE.BAK");
  LineTable table;
  SplitLanguageText("a\r\n", table);
  try {
    WriteBackup(table);
    ADD_FAILURE() << "backup written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrorAccessDenied);
  }
}

TEST(LanguageFileOps, FailedSaveLeavesTheFileAsItWas) {
  // A file-size limit makes the write fail part-way, for root too.
  ScratchDir dir;
  std::string path = dir.Write("LANG.TXT", "original\r\n");
  LineTable table;
  SplitLanguageText(std::string(200, 'x') + "\r\n", table);
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int code = 0;
  try {
    SaveLines(LanguageFile{path}, table);
  } catch (const FileError& e) {
    code = e.code;
  }
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(code, kErrorDiskWrite);
  EXPECT_EQ(ScratchDir::Read(path), "original\r\n");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

}  // namespace
}  // namespace nimbrel
