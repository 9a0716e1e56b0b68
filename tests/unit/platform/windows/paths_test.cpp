/*
 * Checks the path functions on Windows' own forms: how a path splits and joins, and where the
 * home, temporary and absolute paths come from. Splitting and joining compare plain strings, while
 * the other tests ask the running system. The home test changes the environment of the whole
 * process, so it saves three variables first and puts them back last.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace nimbrel {
namespace {

TEST(WindowsPaths, SplitAndJoinByEitherSeparatorAndTheDrive) {
  struct Case {
    std::string path, dir, base;
  } cases[] = {
      {"LANG.TXT", ".", "LANG.TXT"},
      {"BBS\\LANG.TXT", "BBS", "LANG.TXT"},
      {"BBS/TEXT/LANG.TXT", "BBS/TEXT", "LANG.TXT"},
      {"C:\\BBS\\LANG.TXT", "C:\\BBS", "LANG.TXT"},
      {"C:\\LANG.TXT", "C:\\", "LANG.TXT"},
      {"C:LANG.TXT", "C:", "LANG.TXT"},
      {"\\LANG.TXT", "\\", "LANG.TXT"},
      {"\\\\SERVER\\SHARE\\LANG.TXT", "\\\\SERVER\\SHARE", "LANG.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
  }
  EXPECT_EQ(JoinPath("C:\\BBS", "LANG.TXT"), "C:\\BBS\\LANG.TXT");
  EXPECT_EQ(JoinPath("C:\\", "LANG.TXT"), "C:\\LANG.TXT");
  // A bare drive gets no backslash: "C:\LANG.TXT" would name the root, not the drive's current
  // directory.
  EXPECT_EQ(JoinPath("C:", "LANG.TXT"), "C:LANG.TXT");
  EXPECT_EQ(JoinPath(".", "LANG.TXT"), "LANG.TXT");
}

TEST(WindowsPaths, HomeIsTheUserProfileElseTheHomeDriveAndPath) {
  wchar_t saved[3][MAX_PATH] = {};
  const wchar_t* names[] = {L"USERPROFILE", L"HOMEDRIVE", L"HOMEPATH"};
  bool had[3];
  for (int i = 0; i < 3; ++i) had[i] = GetEnvironmentVariableW(names[i], saved[i], MAX_PATH) > 0;
  SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\\x0410\x043d\x043d\x0430");
  EXPECT_EQ(HomeDirectory(), "C:\\Users\\\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0");
  // Set but empty, USERPROFILE counts as missing, so "D:" and "\Sysop\" are joined and lose the
  // last backslash.
  SetEnvironmentVariableW(L"USERPROFILE", L"");
  SetEnvironmentVariableW(L"HOMEDRIVE", L"D:");
  SetEnvironmentVariableW(L"HOMEPATH", L"\\Sysop\\");
  EXPECT_EQ(HomeDirectory(), "D:\\Sysop");
  SetEnvironmentVariableW(L"HOMEPATH", nullptr);
  EXPECT_EQ(HomeDirectory(), "");
  // A null value deletes the variable, so one that wasn't there before is gone again.
  for (int i = 0; i < 3; ++i) SetEnvironmentVariableW(names[i], had[i] ? saved[i] : nullptr);
}

TEST(WindowsPaths, TheTemporaryDirectoryAndAbsolutePathsAreWhole) {
  const std::string temp = TempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.back(), '\\');
  EXPECT_NE(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::string absolute = AbsolutePath("LANG.TXT");
  // The drive letter depends on where the test runs, so the check starts after it.
  EXPECT_EQ(absolute.substr(1, 2), ":\\");
  EXPECT_EQ(BaseName(absolute), "LANG.TXT");
}

}  // namespace
}  // namespace nimbrel
