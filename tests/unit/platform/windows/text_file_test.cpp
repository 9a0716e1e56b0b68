// The file services as Windows has them, run under Wine in CI. What Wine
// can't show (a file's alternate data streams, its permissions) is tested
// where Wine has it and skipped with the reason where it hasn't.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"
#include "windows_files.h"

namespace nimbrel {
namespace {

using testing::Attributes;
using testing::Contents;
using testing::RemoveTree;
using testing::ScratchDir;
using testing::Wide;

// Every byte of the file, as the program reads it (up to a limit far
// above any test's file).
std::string ReadWholeFile(const std::string& path) {
  FileIdentity identity;
  // Answering true to each piece keeps the read going to the end of the file. The identity is
  // filled in because ReadFile asks for it, and is dropped here.
  return ReadFile(
      path, 1 << 24, [](std::string_view) { return true; }, identity);
}

// Turns a thrown FileError into its PC number so that a case can be checked in one line; 0 means
// that nothing was thrown. The message is written only on an error, so a caller's string stays as
// it was after a success. An exception that isn't a FileError goes through to the test.
int CodeOf(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const FileError& error) {
    if (message != nullptr) *message = error.what();
    return error.code;
  }
  return 0;
}

TEST(WindowsRead, GivesEveryByteUpToTheLimitAndWhereTheCallerStops) {
  ScratchDir dir;
  std::string bytes;
  // 70000 bytes are 273 full rounds of the 256 values and 112 more, so zero, CR, LF and 1A are all
  // in it, and the file is longer than 65536 bytes. A read that stopped at 1A or changed line ends
  // would show.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i % 256));
  // Compared inside EXPECT_TRUE, so a failure doesn't print 70000 bytes.
  EXPECT_TRUE(ReadWholeFile(dir.Write("ALL.BIN", bytes)) == bytes);
  EXPECT_EQ(ReadWholeFile(dir.Write("EMPTY.TXT", "")), "");
  FileIdentity identity;
  const auto all = [](std::string_view) { return true; };
  // One byte over the limit comes back, 101 for a limit of 100, which lets a caller tell a file
  // that is too long from one that just fits.
  EXPECT_EQ(ReadFile(dir.Write("BIG.TXT", std::string(5000, 'x')), 100, all, identity).size(),
            101u);
  // The first call makes calls 1, and 1 < 0 is false, so the reader is told to stop at once. A
  // second call would mean that the answer was ignored.
  int calls = 0;
  ReadFile(
      dir.Path("ALL.BIN"), 1 << 20, [&](std::string_view) { return ++calls < 0; }, identity);
  EXPECT_EQ(calls, 1);
}

TEST(WindowsRead, TheIdentityTellsTheFileAndItsChanges) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "one\r\n");
  FileIdentity loaded;
  ReadFile(
      path, 1000, [](std::string_view) { return true; }, loaded);
  FileIdentity now;
  ASSERT_TRUE(CurrentIdentity(path, now));
  EXPECT_TRUE(now == loaded);
  // "one" with CR and LF is 5 bytes.
  EXPECT_EQ(loaded.size, 5);
  EXPECT_NE(loaded.inode, 0u);
  // Rewritten in place by another program: the same file, not the same state.
  HANDLE other =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written;
  // Six bytes over five: the size changes too, so the two states differ even if the clock is too
  // coarse to give the file a new time.
  WriteFile(other, "ONE\r\n!", 6, &written, nullptr);
  CloseHandle(other);
  ASSERT_TRUE(CurrentIdentity(path, now));
  // SameFile asks whether it is the same file on the disk, == whether its state is the same as
  // well. After a rewrite in place the first holds and the second doesn't.
  EXPECT_TRUE(now.SameFile(loaded));
  EXPECT_FALSE(now == loaded);
  // Replaced by another file under the name.
  ASSERT_TRUE(MoveFileExW(Wide(dir.Write("NEW.TXT", "one\r\n")).c_str(), Wide(path).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  // The newcomer has the same five bytes, so neither size nor text gives it away; what differs is
  // the file behind the name.
  ASSERT_TRUE(CurrentIdentity(path, now));
  EXPECT_FALSE(now.SameFile(loaded));
  // A missing name and a device give false instead of an exception, unlike ReadFile, which throws
  // for both.
  EXPECT_FALSE(CurrentIdentity(dir.Path("MISSING.TXT"), now));
  EXPECT_FALSE(CurrentIdentity("NUL", now));
}

TEST(WindowsRead, RefusesWhatIsNoFileWithThePcNumbers) {
  ScratchDir dir;
  CreateDirectoryW(Wide(dir.Path("SUB")).c_str(), nullptr);
  struct Case {
    std::string path;
    int code;
    std::string message;
  } cases[] = {
      {dir.Path("MISSING.TXT"), kErrorFileNotFound, "cannot open "},
      {dir.Path("NODIR\\LANG.TXT"), kErrorPathNotFound, "cannot open "},
      {dir.Path("SUB"), kErrorAccessDenied, "cannot read "},
      {dir.Path("BAD\xff\xfeNAME.TXT"), kErrorPathNotFound, "cannot open "},  // not UTF-8
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CodeOf([&] { ReadWholeFile(c.path); }, &message), c.code) << c.path;
    // Each message has the shape "cannot open <path>: <reason>", with the path as the caller gave
    // it, even when it isn't UTF-8.
    EXPECT_EQ(message.rfind(c.message + c.path + ": ", 0), 0u) << message;
    // Windows ends its own message texts with a period and a line break; neither may reach the
    // report.
    EXPECT_NE(message.back(), '.') << message;
    EXPECT_EQ(message.find('\r'), std::string::npos) << message;
  }
  // A device or a pipe is never opened.
  for (const char* device : {"NUL", "CON", "COM1", "\\\\.\\pipe\\nimbrel-none"}) {
    // Nothing here creates the pipe, so its kind has to be told from the name. A name that begins
    // with a backslash is the pipe in this list, the others are devices.
    try {
      ReadWholeFile(device);
      ADD_FAILURE() << device << " read";
    } catch (const NotARegularFile& kind) {
      EXPECT_EQ(std::string(kind.what()), device[0] == '\\' ? "a pipe" : "a device") << device;
    }
  }
}

TEST(WindowsNames, AFileNamedInAnyScriptOpensAndSaves) {
  ScratchDir dir;
  for (const char* name : {"\xD0\xAF\xD0\xB7\xD1\x8B\xD0\xBA.TXT",  // Cyrillic
                           "\xE8\xA8\x80\xE8\xAA\x9E.TXT",          // CJK
                           "caf\xC3\xA9 \xF0\x9F\x98\x80.TXT"}) {   // Latin, an emoji
    const std::string path = dir.Write(name, "old\r\n");
    EXPECT_EQ(ReadWholeFile(path), "old\r\n") << name;
    // The replacement goes through a second name beside the file, so the script has to survive
    // there as well as in the open.
    EXPECT_EQ(WriteWholeFile(path, "new\r\n"), WriteWay::kReplaced) << name;
    EXPECT_EQ(Contents(path), "new\r\n") << name;
    EXPECT_EQ(WriteNewFile(path + ".save", "rescued\r\n").error, 0) << name;
    EXPECT_EQ(Contents(path + ".save"), "rescued\r\n") << name;
  }
  // Three names and a ".save" for each make six; a seventh would be a temporary file left behind.
  EXPECT_EQ(dir.Names().size(), 6u);
}

TEST(WindowsNames, APathPastTheOldLimitWorks) {
  ScratchDir dir;
  // Path("") ends in a separator, which is taken off because each turn of the loop puts its own in
  // front.
  std::string path = dir.Path("");
  path.pop_back();
  for (int i = 0; i < 6; ++i) {
    // Six parts of 50 letters with their separators add 306 characters, so the path is past
    // MAX_PATH (260) whatever the scratch directory's own length.
    path += "\\" + std::string(50, static_cast<char>('a' + i));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Wide(path)).c_str(), nullptr)) << GetLastError();
  }
  path += "\\LANG.TXT";
  ASSERT_GT(path.size(), 300u);
  // The first save finds no file and makes one, the second has an old file to replace; both report
  // kReplaced.
  EXPECT_EQ(WriteWholeFile(path, "first\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(ReadWholeFile(path), "first\r\n");
  EXPECT_EQ(WriteWholeFile(path, "second\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(ReadWholeFile(path), "second\r\n");
  EXPECT_EQ(WriteNewFile(path + ".save", "rescued\r\n").error, 0);
  EXPECT_EQ(ReadWholeFile(path + ".save"), "rescued\r\n");
}

// Wine takes a name past the old limit without the \\?\ prefix, so a save
// here works with or without it; what Wine can show is that the prefix is
// chosen by the whole name, the current directory's part included, and
// that the saves by short names in a deep current directory work.
TEST(WindowsNames, AShortNameInADeepCurrentDirectoryIsGivenTheLongForm) {
  ScratchDir dir;
  std::wstring deep = dir.Wdir();
  // A current directory deep enough that short names in it, and the
  // temporary names beside them, pass the limit. No deeper: Wine's
  // ReplaceFileW makes a name of its own there within the old limit, and
  // fails past about 245 (Windows' takes long names).
  std::wstring last;
  for (char part = 'a'; deep.size() < 242; ++part) {
    // Each part is cut to what is left up to 242, and its separator comes on top. From a directory
    // of 60 characters the length goes 101, 142, 183, 224, and a last part of 18 letters makes
    // 243. The loop thus ends at 242 or 243, short enough for CreateDirectoryW without the prefix.
    last = std::wstring(std::min<std::size_t>(40, 242 - deep.size()), part);
    deep += L"\\" + last;
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str())) << GetLastError();
  std::wstring name;
  EXPECT_EQ(SystemPath("LANG.TXT", name), 0u);
  EXPECT_EQ(name, L"\\\\?\\" + deep + L"\\LANG.TXT");
  EXPECT_EQ(SystemPath("..\\" + Utf8FromWide(last) + "/LANG.TXT", name), 0u);
  EXPECT_EQ(name, L"\\\\?\\" + deep + L"\\LANG.TXT");
  // A device name stays a device here. Joined to the deep directory it would become an ordinary
  // file name and pass for one.
  EXPECT_EQ(SystemPath("NUL", name), 0u);
  EXPECT_TRUE(NamesDevice(name));
  EXPECT_EQ(WriteWholeFile("LANG.TXT", "first\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(WriteWholeFile("LANG.TXT", "second\r\n"), WriteWay::kReplaced);
  UnfinishedWrite backup = StartOwnFileWrite("LANGUAGE.BAK", "backup\r\n");
  // Finish gives the new file its name; without it the write would be dropped and no LANGUAGE.BAK
  // would be there to read below.
  backup.Finish();
  EXPECT_EQ(WriteNewFile("LANG.TXT.save", "rescued\r\n").error, 0);
  EXPECT_EQ(ReadWholeFile("LANG.TXT"), "second\r\n");
  EXPECT_EQ(ReadWholeFile("LANGUAGE.BAK"), "backup\r\n");
  EXPECT_EQ(ReadWholeFile("LANG.TXT.save"), "rescued\r\n");
  // Left before dir is destroyed, since Windows won't remove a process's current directory.
  SetCurrentDirectoryW(previous);
}

TEST(WindowsNames, ANameWithAStreamPartIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const wchar_t* name;
    bool stream;
  } cases[] = {
      {L"LANG.TXT:notes", true},
      {L"C:\\BBS\\LANG.TXT:notes:$DATA", true},
      {L"\\\\srv\\share\\LANG.TXT:s", true},
      {L"\\\\?\\C:\\BBS\\LANG.TXT:s", true},
      {L"C:LANG.TXT", false},
      {L"C:\\BBS\\LANG.TXT", false},
      {L"\\\\?\\C:\\BBS\\LANG.TXT", false},
      {L"LANG.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesStream(c.name), c.stream) << Utf8FromWide(c.name);
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  const std::string stream = path + ":notes";
  // The refusal has three forms: a read throws NotARegularFile, a save throws a FileError with
  // access denied, and WriteNewFile, which returns its result, gives EINVAL.
  EXPECT_THROW(ReadWholeFile(stream), NotARegularFile);
  std::string message;
  EXPECT_EQ(CodeOf([&] { WriteWholeFile(stream, "new\r\n"); }, &message), kErrorAccessDenied);
  EXPECT_EQ(message, "cannot write " + stream +
                         ": it names a stream of a file (a colon after the drive), not a file");
  EXPECT_EQ(CodeOf([&] { StartOwnFileWrite(stream, "new\r\n"); }), kErrorAccessDenied);
  EXPECT_EQ(WriteNewFile(stream + ".save", "rescued\r\n").error, EINVAL);
  EXPECT_EQ(Contents(path), "old\r\n");
  // One name and the old bytes: no refused call had made a new file or touched the one before the
  // colon.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
}

TEST(WindowsSave, TheReadOnlyAttributeRefusesWithFiveAndTouchesNothing) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
  std::string message;
  EXPECT_EQ(CodeOf([&] { WriteWholeFile(path, "new\r\n"); }, &message), kErrorAccessDenied);
  // The whole message is compared, so the reason has to be the attribute and not Windows' general
  // text for access denied.
  EXPECT_EQ(message, "cannot write " + path + ": the file is read-only");
  EXPECT_EQ(Contents(path), "old\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
}

TEST(WindowsSave, AFileAnotherProgramHoldsShutIsRefusedWithFive) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  // Share mode 0 shuts everyone else out until the handle is closed, so a rewrite in place is no
  // way out either. A handle that shares the file leads to that rewrite instead.
  HANDLE held =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string message;
  EXPECT_EQ(CodeOf([&] { WriteWholeFile(path, "new\r\n"); }, &message), kErrorAccessDenied);
  EXPECT_NE(message.find("another program has it open"), std::string::npos) << message;
  CloseHandle(held);
  // Read only after CloseHandle, as the held file couldn't be opened here either.
  EXPECT_EQ(Contents(path), "old\r\n");
}

TEST(WindowsSave, TheReplacementKeepsTheAttributesAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(WriteWholeFile(path, "new\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(Contents(path), "new\r\n");
  // The archive bit wasn't set above; it is expected because Windows sets it on a file that has
  // been written. The mask below also lets the read-only bit through, so the check fails if the
  // save added it, while attributes outside the mask are ignored.
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  EXPECT_EQ(Attributes(path) & (kept | FILE_ATTRIBUTE_READONLY), kept);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
}

TEST(WindowsSave, TheReplacementKeepsAnAlternateDataStream) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  // The name with a colon adds a stream to the existing LANG.TXT. CREATE_NEW applies to the
  // stream, so the call works although the file is there.
  HANDLE stream = CreateFileW(Wide(path + ":board.notes").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
  if (stream == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "no alternate data streams on this system (Wine has none): to be seen on "
                    "Windows, error "
                 << GetLastError();
  }
  DWORD written;
  WriteFile(stream, "kept", 4, &written, nullptr);
  CloseHandle(stream);
  // A stream doesn't show in a directory listing. A second name means the colon was taken as part
  // of a plain file name, and then the test would prove nothing.
  if (dir.Names().size() != 1) {
    GTEST_SKIP() << "streams here are files of their own (Wine's): to be seen on Windows";
  }
  EXPECT_EQ(WriteWholeFile(path, "new\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(Contents(path), "new\r\n");
  // The save wrote only the main text, so the stream must have been carried over from the old
  // file.
  EXPECT_EQ(Contents(path + ":board.notes"), "kept");
}

// The permissions as a string, "" when the system keeps none.
std::string PermissionsOf(const std::string& path) {
  // Points into descriptor and isn't memory of its own, so it is never freed; descriptor and text
  // each need a LocalFree.
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A failed call has given out nothing to free, so the early return leaks nothing.
  if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t* text = nullptr;
  std::string sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    sddl = Utf8FromWide(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

TEST(WindowsSave, TheReplacementKeepsThePermissions) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  // Everyone may read, the owner may do anything, nothing inherited.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  // acl now points into wanted, which therefore must live until SetNamedSecurityInfoW is done with
  // it.
  GetSecurityDescriptorDacl(wanted, &present, &acl, &defaulted);
  // The protected flag stops the directory's entries from being inherited; without it they could
  // be added to the two set here. The name is passed through data() because the call takes a
  // pointer to non-const text.
  const DWORD set =
      SetNamedSecurityInfoW(Wide(path).data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  LocalFree(wanted);
  // Read back from the file instead of taken from the string above, because the system may word
  // the same permissions differently.
  const std::string before = PermissionsOf(path);
  // Only where a new file here would have other permissions does keeping
  // them show (Wine makes them up from the file's mode).
  if (set != ERROR_SUCCESS || before.find("WD") == std::string::npos ||
      PermissionsOf(dir.Write("FRESH.TXT", "")) == before) {
    GTEST_SKIP() << "a new file here gets the same permissions (" << before
                 << "; Wine makes them up from the file's mode): to be seen on Windows";
  }
  EXPECT_EQ(WriteWholeFile(path, "new\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(Contents(path), "new\r\n");
  EXPECT_EQ(PermissionsOf(path), before);
}

TEST(WindowsSave, AHardLinkedFileIsRewrittenInPlaceForBothNames) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "the old lines, longer\r\n");
  const std::string other = dir.Path("OTHER.TXT");
  ASSERT_TRUE(CreateHardLinkW(Wide(other).c_str(), Wide(path).c_str(), nullptr));
  // One text shorter and one longer than what is there. Going from 23 bytes to 9, the rewrite must
  // cut the file or the old tail would stay; going from 9 to 40, it must grow it.
  for (const std::string bytes : {"shorter\r\n", "and now a good deal longer than before\r\n"}) {
    EXPECT_EQ(WriteWholeFile(path, bytes), WriteWay::kRewrittenInPlace);
    EXPECT_EQ(Contents(path), bytes);
    // Both names lead to one file, so a replacement would have shown up here as the old text under
    // OTHER.TXT.
    EXPECT_EQ(Contents(other), bytes);
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANG.TXT", "OTHER.TXT"}));
}

TEST(WindowsSave, ASymbolicLinkStaysALink) {
  ScratchDir dir;
  const std::string target = dir.Write("REAL.TXT", "old\r\n");
  const std::string link = dir.Path("LANG.TXT");
  if (!CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      Attributes(link) == INVALID_FILE_ATTRIBUTES ||
      !(Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link can be made here (Wine's call makes none): to be seen "
                    "on Windows";
  }
  // kReplaced is about the target: the link is followed and the new file takes the name REAL.TXT.
  // Renamed over LANG.TXT, it would put a plain file where the link was.
  EXPECT_EQ(WriteWholeFile(link, "new\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(Contents(target), "new\r\n");
  EXPECT_TRUE(Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANG.TXT", "REAL.TXT"}));
}

TEST(WindowsSave, ANewFileIsMadeAndADroppedWriteLeavesTheOldOne) {
  ScratchDir dir;
  const std::string path = dir.Path("LANGUAGE.BAK");
  EXPECT_EQ(WriteWholeFile(path, "first\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(Contents(path), "first\r\n");
  EXPECT_FALSE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN);
  {
    // The inner block ends the object's life without Finish, and its destructor has to remove the
    // new file. Until then both files are there, which the count of 2 shows.
    UnfinishedWrite dropped = StartWholeFileWrite(path, "dropped\r\n");
    EXPECT_EQ(dir.Names().size(), 2u);  // the new file, beside the old
  }
  EXPECT_EQ(Contents(path), "first\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANGUAGE.BAK"});
}

TEST(WindowsSave, AFailedWriteSaysWhetherTheFileIsDamaged) {
  ScratchDir dir;
  const std::string plain = dir.Write("LANG.TXT", "old lines\r\n");
  const std::string linked = dir.Write("LINKED.TXT", "old lines\r\n");
  ASSERT_TRUE(CreateHardLinkW(Wide(dir.Path("OTHER.TXT")).c_str(), Wide(linked).c_str(), nullptr));
  struct Case {
    std::string path;
    // How many bytes get through before the disk is full. With 0 the fault comes before the first
    // byte, so even the file rewritten in place is still whole.
    std::uint64_t failAt;
    bool damaged;
    std::string left;
  } cases[] = {
      {plain, 0, false, "old lines\r\n"},
      {plain, 4, false, "old lines\r\n"},  // a replacement never touches the old file
      {linked, 0, false, "old lines\r\n"},
      {linked, 4, true, "new  lines\r\n"},
  };
  for (const Case& c : cases) {
    FailingWriter writer(c.path, c.failAt, ENOSPC);
    try {
      WriteWholeFile(c.path, "new new new\r\n", Durability::kDurable, writer);
      ADD_FAILURE() << c.path << " written";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code, kErrorDiskWrite);
      EXPECT_EQ(error.Damaged(), c.damaged) << c.path << " " << c.failAt;
      // The message and Damaged() must agree: the warning is there for the damaged file and absent
      // from the other three cases.
      EXPECT_EQ(std::string(error.what()).find("may be left incomplete") != std::string::npos,
                c.damaged);
    }
    // Four bytes are enough to tell: with the fault at 4, "new " has gone over "old " in the
    // linked file, while the others still begin with "old ".
    EXPECT_EQ(Contents(c.path).substr(0, 4), c.left.substr(0, 4)) << c.path << " " << c.failAt;
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANG.TXT", "LINKED.TXT", "OTHER.TXT"}));
}

// A writer that fails one named call of a write, each time it is made.
class FaultingWriter : public FileWriter {
 public:
  FaultingWriter(std::string call, int error) : call_(std::move(call)), error_(error) {}
  // Asked by name before a call is made: 0 lets it go ahead, an errno makes it fail as if the
  // system had refused it. Calls by other names are let through and not counted.
  int Fault(const std::string&, std::string_view call) override {
    if (call != call_) return 0;
    ++faults;
    return error_;
  }
  int faults = 0;

 private:
  std::string call_;
  int error_;
};

TEST(WindowsSave, WhatANewFileCantBeGivenSendsTheSaveInPlaceAndTheLastStepFailsWhole) {
  // Each of these Windows does where Wine can't be made to: the owner a new
  // file can't be given, a directory that refuses a new file, a full disk at
  // the reserve, a replacement the file system refuses.
  struct Case {
    const char* call;
    // The fault is an errno, while code is the PC number that the save has to report for it.
    int error;
    int code;  // 0: saved
    WriteWay way;
  } cases[] = {
      {"SetSecurityInfo", EPERM, 0, WriteWay::kRewrittenInPlace},
      {"CreateFileW", EACCES, 0, WriteWay::kRewrittenInPlace},
      {"CreateFileW", ENOSPC, kErrorDiskWrite, WriteWay::kReplaced},
      {"ReplaceFileW", EACCES, kErrorAccessDenied, WriteWay::kReplaced},
      {"ReplaceFileW", EIO, kErrorDiskWrite, WriteWay::kReplaced},
  };
  // CreateFileW is in the table twice because the error decides: refused for access, the save goes
  // in place; refused for a full disk, it fails, as a rewrite would find no room either.
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    FaultingWriter writer(c.call, c.error);
    int code = 0;
    try {
      // The way is compared only when the save returns. In the rows with a code the call throws
      // first, and their way isn't looked at.
      EXPECT_EQ(WriteWholeFile(path, "new and longer\r\n", Durability::kDurable, writer), c.way)
          << c.call;
    } catch (const FileError& error) {
      code = error.code;
      EXPECT_FALSE(error.Damaged()) << c.call;
    }
    EXPECT_EQ(code, c.code) << c.call << " " << c.error;
    EXPECT_EQ(Contents(path), c.code == 0 ? "new and longer\r\n" : "old\r\n") << c.call;
    // Saved or failed, no new file is left beside the old one.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"}) << c.call;
    // Proof that the call was reached: a name the writer is never asked about would let the rows
    // that expect a failure miss it, and the others pass for the wrong reason.
    EXPECT_GT(writer.faults, 0) << c.call;
  }
}

TEST(WindowsSave, InPlaceTheCopyIsKeptFirstAndAFullDiskTouchesNothing) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  ASSERT_TRUE(CreateHardLinkW(Wide(dir.Path("OTHER.TXT")).c_str(), Wide(path).c_str(), nullptr));
  std::string seen;
  std::string fileThen;
  // Notes the bytes it is handed and what the file holds at that moment, which settles the order:
  // the copy gets the new text while the file still has the old.
  const KeepCopy keep = [&](std::string_view bytes) {
    seen = bytes;
    fileThen = Contents(path);
  };
  // The hard link made above is what sends this save in place, where the copy is needed.
  EXPECT_EQ(WriteWholeFile(path, "new\r\n", Durability::kDurable, SystemWriter(), keep),
            WriteWay::kRewrittenInPlace);
  EXPECT_EQ(seen, "new\r\n");
  EXPECT_EQ(fileThen, "old\r\n");
  // A copy that can't be kept refuses the rewrite, as a full disk does.
  const KeepCopy refuse = [](std::string_view) { throw FileError(kErrorDiskWrite, "no copy"); };
  // The exception thrown by the callback ends the save and comes out with its own code.
  EXPECT_EQ(CodeOf([&] {
              WriteWholeFile(path, "newer\r\n", Durability::kDurable, SystemWriter(), refuse);
            }),
            kErrorDiskWrite);
  // 20 bytes are to go over 5, so the rewrite needs more room than the file has. Room is reserved
  // before the first byte is written, so a failure there leaves the old text whole and the message
  // has no damage to speak of.
  FaultingWriter full("reserve", ENOSPC);
  std::string message;
  EXPECT_EQ(
      CodeOf(
          [&] { WriteWholeFile(path, "a good deal longer\r\n", Durability::kDurable, full, keep); },
          &message),
      kErrorDiskWrite);
  EXPECT_EQ(message.find("incomplete"), std::string::npos) << message;
  // Still the text of the first save: neither the refused copy nor the full disk changed it.
  EXPECT_EQ(Contents(path), "new\r\n");
  EXPECT_EQ(Contents(dir.Path("OTHER.TXT")), "new\r\n");
}

TEST(WindowsSave, AFileChangedSinceTheLoadIsNeverWrittenOver) {
  ScratchDir dir;
  const auto all = [](std::string_view) { return true; };
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    if (linked) {
      ASSERT_TRUE(
          CreateHardLinkW(Wide(dir.Path("OTHER.TXT")).c_str(), Wide(path).c_str(), nullptr));
    }
    FileIdentity loaded;
    ReadFile(path, 1000, all, loaded);
    // Unchanged: saved.
    EXPECT_EQ(WriteWholeFile(path, "mine\r\n", Durability::kDurable, SystemWriter(), {}, &loaded),
              linked ? WriteWay::kRewrittenInPlace : WriteWay::kReplaced);
    // Taken again because the program's own save changed the file as well. With the old identity
    // the next save would be refused even if no other program had written.
    ReadFile(path, 1000, all, loaded);
    // Another program's save before this one starts, or between its start
    // and its rename.
    dir.Write("LANG.TXT", "theirs\r\n");
    EXPECT_THROW(
        WriteWholeFile(path, "mine again\r\n", Durability::kDurable, SystemWriter(), {}, &loaded),
        FileChangedUnderWrite);
    EXPECT_EQ(Contents(path), "theirs\r\n");
    if (!linked) {
      ReadFile(path, 1000, all, loaded);
      // The identity is fresh, so the start finds nothing wrong. The change comes after it, and
      // Finish has to compare once more before the new file takes the name.
      UnfinishedWrite write = StartWholeFileWrite(path, "mine again\r\n", Durability::kDurable,
                                                  SystemWriter(), {}, &loaded);
      dir.Write("LANG.TXT", "theirs, later\r\n");
      EXPECT_THROW(write.Finish(), FileChangedUnderWrite);
      // The other program's later text stands, and the count below shows that the refused new file
      // was removed.
      EXPECT_EQ(Contents(path), "theirs, later\r\n");
    }
    EXPECT_EQ(dir.Names().size(), linked ? 2u : 1u);
    // The second round starts from an empty directory. It is made again at once, because dir still
    // stands for it.
    RemoveTree(dir.Wdir());
    CreateDirectoryW(dir.Wdir().c_str(), nullptr);
  }
}

TEST(WindowsOwnFile, ANewFileTakesTheNameAndALinkedOneIsNeverWrittenThrough) {
  ScratchDir dir;
  const std::string bak = dir.Write("LANGUAGE.BAK", "old\r\n");
  const std::string other = dir.Path("ROOTS.TXT");
  ASSERT_TRUE(CreateHardLinkW(Wide(other).c_str(), Wide(bak).c_str(), nullptr));
  // A file with two names would be rewritten in place by WriteWholeFile. The program's own file is
  // written as a new one instead, which takes the name LANGUAGE.BAK away from the shared file.
  UnfinishedWrite write = StartOwnFileWrite(bak, "lines as loaded\r\n");
  EXPECT_EQ(write.Way(), WriteWay::kReplaced);
  write.Finish();
  EXPECT_EQ(Contents(bak), "lines as loaded\r\n");
  // The other name keeps the old lines: the link is broken, not written through.
  EXPECT_EQ(Contents(other), "old\r\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANGUAGE.BAK", "ROOTS.TXT"}));
  // By its name in the current directory, as the program names it.
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(dir.Wdir().c_str());
  for (const char* bytes : {"again\r\n", "and again\r\n"}) {
    UnfinishedWrite again = StartOwnFileWrite("LANGUAGE.BAK", bytes);
    again.Finish();
    EXPECT_EQ(Contents(bak), bytes);
  }
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANGUAGE.BAK", "ROOTS.TXT"}));
  // A directory that won't take a new file stops it with 5: never in place.
  FaultingWriter refusing("CreateFileW", EACCES);
  EXPECT_EQ(
      CodeOf([&] { StartOwnFileWrite(bak, "in place?\r\n", Durability::kDurable, refusing); }),
      kErrorAccessDenied);
  SetFileAttributesW(Wide(bak).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(CodeOf([&] { StartOwnFileWrite(bak, "again\r\n"); }), kErrorAccessDenied);
  // The text of the last finished write: both refused starts left it alone.
  EXPECT_EQ(Contents(bak), "and again\r\n");
}

TEST(WindowsNewFile, NeverOverAnExistingNameAndNothingLeftOnFailure) {
  ScratchDir dir;
  const std::string taken = dir.Write("LANG.TXT.save", "mine\r\n");
  // WriteNewFile reports an errno in its result and doesn't throw, so the caller has to look at
  // error.
  EXPECT_EQ(WriteNewFile(taken, "rescued\r\n").error, EEXIST);
  EXPECT_EQ(Contents(taken), "mine\r\n");
  // Three bytes go in before the disk is full, so a part of the file is already there and has to
  // be removed again.
  FailingWriter full(dir.Path("NEW.save"), 3, ENOSPC);
  EXPECT_EQ(WriteNewFile(dir.Path("NEW.save"), "rescued\r\n", full).error, ENOSPC);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT.save"});
  EXPECT_EQ(WriteNewFile(dir.Path("NODIR\\NEW.save"), "rescued\r\n").error, ENOENT);
  EXPECT_FALSE(RaiseFileSizeLimit());
}

TEST(WindowsErrors, WindowsCodesBecomeThePcNumbers) {
  struct Case {
    DWORD code;
    int reading;
    int writing;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, 2},        {ERROR_PATH_NOT_FOUND, 3, 3},
      {ERROR_INVALID_NAME, 3, 3},          {ERROR_NO_UNICODE_TRANSLATION, 3, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3, 3},  {ERROR_TOO_MANY_OPEN_FILES, 4, 4},
      {ERROR_ACCESS_DENIED, 5, 5},         {ERROR_SHARING_VIOLATION, 5, 5},
      {ERROR_LOCK_VIOLATION, 5, 5},        {ERROR_WRITE_PROTECT, 5, 5},
      {ERROR_NOT_ENOUGH_MEMORY, 203, 203}, {ERROR_OUTOFMEMORY, 203, 203},
      {ERROR_DISK_FULL, 101, 101},         {ERROR_HANDLE_DISK_FULL, 101, 101},
      {kErrorDiskQuotaExceeded, 101, 101}, {ERROR_CRC, 100, 101},
      {ERROR_NOT_READY, 100, 101},         {ERROR_GEN_FAILURE, 100, 101},
      {ERROR_CANT_RESOLVE_FILENAME, 3, 3}, {ERROR_USER_MAPPED_FILE, 5, 5},
      {ERROR_PRIVILEGE_NOT_HELD, 5, 5},
  };
  // Most codes give one number both ways. A bad checksum, a drive not ready and a general failure
  // depend on the direction: 100 for a read, 101 for a write.
  for (const Case& c : cases) {
    EXPECT_EQ(PcErrorNumberForSystemError(c.code, false), c.reading) << c.code;
    EXPECT_EQ(PcErrorNumberForSystemError(c.code, true), c.writing) << c.code;
  }
  // A fault of a test's writer (an errno) numbered through Windows' code
  // for it, as the writer's calls fail, gives what Linux gives.
  for (const int error : {ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG, EMFILE, EACCES, EPERM, EROFS,
                          ETXTBSY, ENOMEM, ENOSPC, EIO}) {
    for (const bool writing : {false, true}) {
      // Two ways to the same number: errno to Windows' code to PC number, and errno to PC number
      // directly. ENOSPC, for one, must come out the same by both, or an injected fault would be
      // reported differently from a real one.
      EXPECT_EQ(PcErrorNumberForSystemError(SystemErrorForErrno(error), writing),
                PcErrorNumberForErrno(error, writing))
          << error << (writing ? " writing" : " reading");
    }
  }
  // Windows has two codes for a name already taken. Both must become EEXIST, the value
  // WriteNewFile gives for an existing file.
  EXPECT_EQ(ErrnoForSystemError(ERROR_FILE_EXISTS), EEXIST);
  EXPECT_EQ(ErrnoForSystemError(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(ErrnoForSystemError(ERROR_DISK_FULL), ENOSPC);
  // The period that ends Windows' text is taken off, since the message is put into a longer line.
  EXPECT_EQ(SystemMessage(ERROR_FILE_NOT_FOUND).back() == '.', false);
}

}  // namespace
}  // namespace nimbrel
