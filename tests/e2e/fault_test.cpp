// Faults end to end, on the real binary: saves that fail, a LANGUAGE.BAK
// that can't be written, end signals in every state, files of odd bytes
// and at the limits, resizes in every screen, and lines full of terminal
// control sequences. In each the language file must come through whole and
// the terminal must come back as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "e2e/harness.h"
#include "support/files.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// What loading and saving makes of a file: cut at the first Ctrl-Z, CR LF
// after every line, where a line ends at a CR and an LF right after that CR
// belongs to the line end.
std::string Normalised(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\x1a'));
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    out.append(text.substr(start, i - start)).append("\r\n");
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) out.append(text.substr(start)).append("\r\n");
  return out;
}

RunOptions In(const fs::path& dir, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.workingDirectory = dir;
  return options;
}

bool ShowsList(PtyProgram& p) {
  return p.WaitFor([&] { return p.Row(25).starts_with("Enter Command"); });
}

// A small memory file system mounted for one test, where the machine lets
// us mount (as root, or in a user namespace that allows it).
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& where, std::string size) : where_(where), size_("size=" + size) {
    fs::create_directory(where_);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, size_.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  bool MakeReadOnly() {
    return mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, size_.c_str()) == 0;
  }
  // Writes a filler file until the file system is full.
  void Fill() {
    std::ofstream out(where_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
  }

 private:
  fs::path where_;
  std::string size_;
  bool mounted_ = false;
  std::string error_;
};

// A file that takes several pages, so that a full disk shows on write.
std::string SizeableFile() {
  std::string content;
  for (int i = 1; i <= 300; ++i) {
    content += "Prompt" + std::to_string(i) + " `0FSome text of a language line ~CN here\r\n";
  }
  // Whole pages, so that on a full disk the file has no room to grow into.
  const std::size_t page = 4096;
  while (content.size() % page != 0) {
    const std::size_t left = page - content.size() % page;
    const std::size_t line = left > 200 || left < 2 ? 100 : left - 2;
    content += std::string(line, '.') + "\r\n";
  }
  return content;
}

// The save fails in the way each case sets up between the save question
// and the answer y. The file stays as it was, the report names the error
// number, the file and the rescue file, the status is that number, and the
// save leaves no temporary file behind. The rescue file, in the current
// directory as the file's own won't take it, holds the session's lines.
// Each case that needs a tmpfs mount is skipped on its own where the
// machine won't mount one.
enum class SaveFault { kReadOnly, kDiskFull, kDiskFullInPlace, kDirectoryGone };
struct SaveFaultCase {
  const char* name;
  SaveFault setup;
  int status;
};

void PrintTo(const SaveFaultCase& c, std::ostream* out) { *out << c.name; }

class FailedSave : public ::testing::TestWithParam<SaveFaultCase> {};

TEST_P(FailedSave, KeepsTheFileReportsTheErrorNumberAndRescuesTheLines) {
  const SaveFaultCase& c = GetParam();
  TempDir work;
  const fs::path sub = work.Path() / "lang";
  std::optional<TmpfsMount> disk;
  if (c.setup == SaveFault::kDirectoryGone) {
    fs::create_directory(sub);
  } else {
    disk.emplace(sub, "64k");
    if (!disk->Mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk->Error();
  }
  const std::string content = SizeableFile();
  WriteFile(sub / "LANG.TXT", content);
  // A second name makes the save rewrite the file in place.
  if (c.setup == SaveFault::kDiskFullInPlace) {
    fs::create_hard_link(sub / "LANG.TXT", sub / "LINK.TXT");
  }

  PtyProgram p(In(work.Path(), {"lang/LANG.TXT"}));
  ASSERT_TRUE(ShowsList(p)) << p.ScreenText();
  p.Send("\r\x1b[Fchanged\r");  // an edit, so the save has something to lose
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  fs::path kept = sub;
  switch (c.setup) {
    case SaveFault::kReadOnly: ASSERT_TRUE(disk->MakeReadOnly()) << std::strerror(errno); break;
    case SaveFault::kDiskFull:
    case SaveFault::kDiskFullInPlace: disk->Fill(); break;
    case SaveFault::kDirectoryGone:
      kept = work.Path() / "moved";
      fs::rename(sub, kept);
      break;
  }
  p.Send("y");
  ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.code, c.status);
  ExpectRestored(p);
  std::string report;
  for (int row = 1; row <= p.Rows(); ++row) report += p.Row(row);
  EXPECT_NE(report.find("Runtime error " + std::to_string(c.status) + ": "), std::string::npos)
      << p.ScreenText();
  EXPECT_NE(report.find("lang/LANG.TXT"), std::string::npos) << p.ScreenText();
  // Named in full, as the language file is elsewhere.
  EXPECT_NE(report.find((work.Path() / "LANG.TXT.save").string()), std::string::npos)
      << p.ScreenText();
  EXPECT_EQ(report.find("incomplete"), std::string::npos) << p.ScreenText();
  EXPECT_EQ(ReadFile(kept / "LANG.TXT"), content);
  std::vector<std::string> expected = {"LANG.TXT"};
  if (c.setup == SaveFault::kDiskFullInPlace) expected.push_back("LINK.TXT");
  if (c.setup == SaveFault::kDiskFull || c.setup == SaveFault::kDiskFullInPlace) {
    expected.push_back("filler");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(kept), expected);
  if (c.setup == SaveFault::kDirectoryGone) {
    EXPECT_FALSE(fs::exists(sub)) << "the save made the directory again";
  }
  EXPECT_EQ(ReadFile(work.Path() / "LANGUAGE.BAK"), content);
  std::string session = content;
  session.insert(session.find("\r\n"), "changed");
  EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT.save"), session);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSave,
    ::testing::Values(SaveFaultCase{"ReadOnlyFileSystem", SaveFault::kReadOnly, 5},
                      SaveFaultCase{"NoSpaceLeft", SaveFault::kDiskFull, 101},
                      SaveFaultCase{"NoSpaceLeftRewritingInPlace", SaveFault::kDiskFullInPlace,
                                    101},
                      SaveFaultCase{"DirectoryRemoved", SaveFault::kDirectoryGone, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, ABackupThatCannotBeWrittenStopsWithStatus5BeforeAnythingIsDrawn) {
  TempDir work;
  const std::string content = "Keep\r\nme\r\n";
  WriteFile(work.Path() / "LANG.TXT", content);
  fs::create_directory(work.Path() / "LANGUAGE.BAK");
  PtyProgram p(In(work.Path(), {"LANG.TXT"}));
  ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 5);
  // The terminal was never set up: nothing was drawn, no mode was changed
  // (the colour query at start draws nothing).
  EXPECT_EQ(p.OutputBeyondQuery().find("\x1b["), std::string::npos) << p.Output();
  EXPECT_NE(p.ScreenText().find("Runtime error 5: "), std::string::npos) << p.ScreenText();
  EXPECT_NE(p.ScreenText().find("LANGUAGE.BAK"), std::string::npos) << p.ScreenText();
  ExpectRestored(p);
  EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT"), content);
  EXPECT_TRUE(fs::is_directory(work.Path() / "LANGUAGE.BAK"));
  EXPECT_TRUE(fs::is_empty(work.Path() / "LANGUAGE.BAK"));
  EXPECT_EQ(Entries(work.Path()), (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK"}));
}

// A backup that is made but can't take the lines (a full disk) fails
// once the terminal is set up and asked what it shows: the terminal is
// given back as it was, nothing of the question shows even on one that
// prints what it doesn't parse, and only the report is left; no part of
// the backup stays.
TEST(Faults, ABackupOnAFullDiskStopsWithItsErrorAndTheTerminalAsItWas) {
  TempDir work;
  const std::string content = SizeableFile();
  WriteFile(work.Path() / "LANG.TXT", content);
  TmpfsMount disk(work.Path() / "full", "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.Error();
  disk.Fill();
  RunOptions options = In(work.Path() / "full", {"../LANG.TXT"});
  options.showsDeviceStrings = true;
  PtyProgram p(options);
  ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 101);
  ExpectRestored(p);
  // Asked before the lines went down, as the backup could be made.
  EXPECT_NE(p.Output().find("\x1bP+q524742"), std::string::npos) << "not asked";
  EXPECT_FALSE(p.DeviceStringShown()) << p.ScreenText();
  EXPECT_NE(p.ScreenText().find("Runtime error 101: "), std::string::npos) << p.ScreenText();
  EXPECT_NE(p.ScreenText().find("LANGUAGE.BAK"), std::string::npos) << p.ScreenText();
  EXPECT_EQ(p.ScreenText().find("Enter Command"), std::string::npos) << p.ScreenText();
  EXPECT_EQ(Entries(work.Path() / "full"), std::vector<std::string>{"filler"});
  EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT"), content);
}

// SIGTERM and SIGHUP in each state that waits for keys: the program ends
// with 128 plus the signal, the terminal comes back and the file is as it
// was, whatever had been typed. What had been typed is in the rescue file,
// the edit's line as far as it had got; with nothing typed there is none.
TEST(Faults, EndSignalsInEveryStateLeaveTheFileAndRestoreTheTerminal) {
  enum State { kBrowsing, kEditing, kAtTheSaveQuestion };
  const char* names[] = {"browsing", "editing", "at the save question"};
  for (int number : {SIGTERM, SIGHUP}) {
    for (State state : {kBrowsing, kEditing, kAtTheSaveQuestion}) {
      SCOPED_TRACE(std::string(names[state]) + ", signal " + std::to_string(number));
      TempDir work;
      const std::string content = NumberedLines(40);
      WriteFile(work.Path() / "LANG.TXT", content);
      PtyProgram p(In(work.Path(), {"LANG.TXT"}));
      ASSERT_TRUE(ShowsList(p)) << p.ScreenText();
      p.Send("\x1b[B\x1b[6~");
      ASSERT_TRUE(p.WaitForText("Line 25")) << p.ScreenText();
      if (state == kEditing) {
        p.Send("\rtyped");
        ASSERT_TRUE(p.WaitFor([&] { return p.CursorVisible(); })) << p.ScreenText();
        ASSERT_TRUE(p.WaitForText("typed")) << p.ScreenText();
      } else if (state == kAtTheSaveQuestion) {
        p.Send("\rtyped\r\x1b");
        ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
      }
      p.Signal(number);
      ExitResult result = p.WaitExit();
      ASSERT_TRUE(result.finished);
      EXPECT_FALSE(result.signalled);
      EXPECT_EQ(result.code, 128 + number);
      ExpectRestored(p);
      EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT"), content);
      if (state == kBrowsing) {
        EXPECT_EQ(Entries(work.Path()), (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK"}));
      } else {
        EXPECT_EQ(Entries(work.Path()),
                  (std::vector<std::string>{"LANG.TXT", "LANG.TXT.save", "LANGUAGE.BAK"}));
        // One line holds the typing; the rest are as loaded.
        const std::string rescue = ReadFile(work.Path() / "LANG.TXT.save");
        EXPECT_EQ(rescue.size(), content.size() + 5);
        EXPECT_NE(rescue.find("typed"), std::string::npos) << rescue;
      }
    }
  }
}

// Loads, shows, and saves (Esc, y) without an edit; gives the saved file.
std::string SavedUnchanged(const std::string& content, int* status) {
  TempDir work;
  WriteFile(work.Path() / "LANG.TXT", content);
  PtyProgram p(In(work.Path(), {"LANG.TXT"}));
  if (!ShowsList(p)) {
    ADD_FAILURE() << p.ScreenText();
    return {};
  }
  p.Send("\x1b");
  if (!p.WaitForText("(y/N)")) {
    ADD_FAILURE() << p.ScreenText();
    return {};
  }
  p.Send("y");
  *status = p.WaitExit().code;
  EXPECT_EQ(ReadFile(work.Path() / "LANGUAGE.BAK"), Normalised(content));
  return ReadFile(work.Path() / "LANG.TXT");
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    // Every byte value, with a line end often enough that lines stay
    // within 255 characters.
    bytes += (i % 97 == 96) ? '\r' : static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

TEST(Faults, OddBytesComeBackAsTheirNormalisation) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != 26) everyByte += static_cast<char>(b);
  }
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"random bytes", RandomBytes(6000, 7)},
      {"random bytes, another draw", RandomBytes(6000, 1234)},
      {"NUL, 128 to 255 and lone LFs, byte for byte",
       std::string("a\0b\r\n", 5) + everyByte.substr(0, 200) + "\r\n" + everyByte.substr(200) +
           "\r\nlone\nLF\n\r\n"},
      {"lone CRs become CR LF", "one\rtwo\rthree\r\nfour\r\rsix"},
      {"a Ctrl-Z ends the text", "kept\r\n\x1agone\r\nalso gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::string saved = SavedUnchanged(c.content, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(saved, Normalised(c.content));
  }
}

std::string Lines(int count, std::size_t width) {
  std::string content;
  for (int i = 1; i <= count; ++i) {
    std::string line = std::to_string(i) + " ";
    line.resize(width, 'x');
    content += line + "\r\n";
  }
  return content;
}

TEST(Faults, FilesAtTheLimitsLoadAndOnePastThemAreRefused) {
  // At the limits: 2000 lines, 255 characters; saved back byte for byte.
  for (const std::string& content : {Lines(2000, 10), Lines(30, 255)}) {
    int status = -1;
    EXPECT_EQ(SavedUnchanged(content, &status), content);
    EXPECT_EQ(status, 0);
  }
  // One past: refused before anything is drawn, status 1, nothing written.
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> message;
  };
  std::string longLine = Lines(30, 20);
  longLine.insert(longLine.find("7 "), std::string(236, 'y'));  // line 7: 256 characters
  std::string unixLines = Lines(30, 20);
  std::erase(unixLines, '\r');
  const Case cases[] = {
      {"2001 lines", Lines(2001, 10), {"LANG.TXT", "2001 lines", "2000"}},
      {"a line of 256", longLine, {"LANG.TXT", "line 7", "256 characters", "255"}},
      // Converted on a Unix system: one line to this format, and the
      // message says why.
      {"lines ending in LF alone",
       unixLines,
       {"line 1 of LANG.TXT has 630 characters", "30 line feeds and no carriage return", "CR LF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    WriteFile(work.Path() / "LANG.TXT", c.content);
    PtyProgram p(In(work.Path(), {"LANG.TXT"}));
    ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(p.OutputBeyondQuery().find("\x1b["), std::string::npos) << p.Output();
    for (const std::string& part : c.message) {
      EXPECT_NE(p.ScreenText().find(part), std::string::npos) << part << "\n" << p.ScreenText();
    }
    ExpectRestored(p);
    EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT"), c.content);
    EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{"LANG.TXT"});
  }
}

// In each screen, a terminal made smaller than 80x25 shows the notice, and
// made big enough again shows exactly the screen it had, cursor included.
TEST(Faults, AResizeInEveryScreenBringsTheScreenBackExactly) {
  struct Case {
    const char* name;
    std::string enter;
    std::string shows;
    std::string leave;
  };
  const Case cases[] = {
      {"browsing", "\x1b[B\x1b[B", "Line 3", ""},
      {"the editor", "\r\x1b[Fedited", "Line 1edited", "\r"},
      {"the help", "?", "End Of Help", "x"},
      {"the chart", "~", "MCI Code Reference Chart", std::string(12, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    WriteFile(work.Path() / "LANG.TXT", NumberedLines(40));
    PtyProgram p(In(work.Path(), {"LANG.TXT"}));
    ASSERT_TRUE(ShowsList(p)) << p.ScreenText();
    p.Send(c.enter);
    ASSERT_TRUE(p.WaitForText(c.shows)) << p.ScreenText();
    const std::string screen = p.ScreenText();
    const bool cursorShown = p.CursorVisible();
    const int cursorRow = p.CursorRow();
    const int cursorColumn = p.CursorColumn();
    for (auto [rows, columns] : {std::pair{20, 60}, std::pair{25, 79}, std::pair{24, 80}}) {
      p.Resize(rows, columns);
      const std::string notice =
          "This terminal is " + std::to_string(columns) + "x" + std::to_string(rows) + ".";
      ASSERT_TRUE(p.WaitForText(notice)) << p.ScreenText();
      p.Resize(25, 80);
      ASSERT_TRUE(p.WaitFor([&] {
        return p.ScreenText() == screen && p.CursorVisible() == cursorShown &&
               (!cursorShown || (p.CursorRow() == cursorRow && p.CursorColumn() == cursorColumn));
      })) << p.ScreenText()
          << "\nwanted\n"
          << screen;
    }
    p.Send(c.leave);
    ASSERT_TRUE(ShowsList(p)) << p.ScreenText();
    p.Send("\x1b");
    ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
    p.Send("n");
    EXPECT_EQ(p.WaitExit().code, 0);
  }
}

// Decodes UTF-8; false when the bytes are not UTF-8.
bool DecodeUtf8(std::string_view bytes, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return true;
}

// A line made of what would drive a terminal, passed straight through:
// cursor moves, colours, a screen clear, a reset, OSC title and clipboard
// strings, the alternate screen, and the C1 controls 128 to 159 (CSI as the
// single byte 155 among them). Every byte shows as its glyph and nothing of
// it reaches the terminal as a control.
TEST(Faults, TerminalControlSequencesInLinesShowAsGlyphs) {
  std::string c1;
  for (int b = 128; b < 160; ++b) c1 += static_cast<char>(b);
  const std::string hostile =
      "\x1b[2J\x1b[H\x1b[31;1m\x1b"
      "c\x1b[?1049h\x1b]0;pwned\x07\x1b]52;c;SGVsbG8=\x1b\\\x1bP+q\x1b\\";
  const std::string content = "Plain first\r\n" + hostile + "\r\n" + c1 + "\r\nLast line\r\n";
  TempDir work;
  WriteFile(work.Path() / "LANG.TXT", content);
  PtyProgram p(In(work.Path(), {"LANG.TXT"}));
  ASSERT_TRUE(p.WaitForText("Last line")) << p.ScreenText();

  // Esc shows as its arrow glyph; the bell in the OSC string is acted on,
  // as every byte 7 is, and shows nothing.
  const std::string shown = "←[2J←[H←[31;1m←c←[?1049h←]0;pwned←]52;c;SGVsbG8=←\\←P+q←\\";
  EXPECT_EQ(p.Row(3), shown);
  EXPECT_EQ(p.Row(4), "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ");
  EXPECT_EQ(p.Row(5), "Last line");
  EXPECT_TRUE(p.Row(1).find("Nimbrel v1.2") != std::string::npos) << p.Row(1);
  EXPECT_TRUE(p.Row(25).starts_with("Enter Command")) << p.Row(25);
  // Highlighted, the same line shows the same glyphs.
  p.Send("\x1b[B\x1b[B");
  ASSERT_TRUE(p.WaitFor([&] { return p.Cell(1, 4).background == 4; })) << p.ScreenText();
  EXPECT_EQ(p.Row(4), "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ");
  EXPECT_EQ(p.Row(3), shown);
  EXPECT_EQ(p.AnswersSent(), kDeviceAttributes);  // the colour query's answer alone

  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)"));
  p.Send("n");
  EXPECT_EQ(p.WaitExit().code, 0);
  ExpectRestored(p);
  // What the program sent holds none of the line's sequences and no C1
  // control in any form.
  const std::string out = p.OutputBeyondQuery();
  for (std::string_view part : {"\x1b]",
                                "\x1b"
                                "c",
                                "\x1bP", "\x1b[2J\x1b[H\x1b[31;1m", "pwned\x07"}) {
    EXPECT_EQ(out.find(part), std::string::npos) << "sent: " << part;
  }
  std::vector<char32_t> text;
  ASSERT_TRUE(DecodeUtf8(out, text)) << "not UTF-8";
  EXPECT_TRUE(
      std::none_of(text.begin(), text.end(), [](char32_t cp) { return cp >= 0x80 && cp <= 0x9F; }));
  EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT"), content);
}

}  // namespace
}  // namespace nimbrel::e2e
