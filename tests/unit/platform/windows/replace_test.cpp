// The last step of a replacement on Windows, and what sends a save in place
// instead. Another program's handle is real here (Wine keeps the sharing
// rules); ReplaceFileW's own failures are not: Wine's renames the files and
// never leaves the original pending deletion, nor fails with 1176 or 1177,
// nor meets a virus scanner. Those come through the writer's fault seam
// (SystemFaults), as does an end the console would have noted, since a test
// process has no console.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "platform/text_file.h"
#include "platform/windows/file_calls.h"
#include "windows_files.h"

namespace nimbrel {
namespace {

using testing::Contents;
using testing::ScratchDir;
using testing::Wide;

// A writer whose calls fail with Windows' own codes, as fault says, and
// which reports an end from the moment the call named endAt is first made.
class SystemFaultingWriter : public FileWriter, public SystemFaults {
 public:
  std::function<unsigned long(std::string_view call)> fault;
  std::string endAt;
  int endNumber = 15;
  std::vector<std::string> calls;

  unsigned long SystemFault(const std::string&, std::string_view call) override {
    calls.emplace_back(call);
    if (!endAt.empty() && call == endAt) ended_ = true;
    return fault ? fault(call) : 0;
  }
  int PendingEnd() override { return ended_ ? endNumber : 0; }
  int Made(std::string_view call) const {
    int count = 0;
    for (const std::string& made : calls) count += made == call;
    return count;
  }

 private:
  bool ended_ = false;
};

// Fails the named call with code, the first times times (all: -1).
std::function<unsigned long(std::string_view)> Failing(std::string name, unsigned long code,
                                                       int times = -1) {
  return [name, code, times, count = 0](std::string_view call) mutable -> unsigned long {
    if (call != name || (times >= 0 && count >= times)) return 0;
    ++count;
    return code;
  };
}

TEST(WindowsReplace, AFileAnotherProgramHasOpenIsRewrittenInPlace) {
  // Held as a scanner or an editor would hold it: every sharing granted,
  // deletion included. A replacement could leave it pending deletion.
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old lines\r\n");
  HANDLE held = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteWholeFile(path, "new\r\n"), WriteWay::kRewrittenInPlace);
  CloseHandle(held);
  EXPECT_EQ(Contents(path), "new\r\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
  // Closed again: replaced as ever; LANGUAGE.BAK is never in place.
  EXPECT_EQ(WriteWholeFile(path, "newer\r\n"), WriteWay::kReplaced);
  held = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     0, nullptr);
  UnfinishedWrite own = StartOwnFileWrite(path, "own\r\n");
  EXPECT_EQ(own.Way(), WriteWay::kReplaced);
  own.Abandon();
  CloseHandle(held);
  EXPECT_EQ(Contents(path), "newer\r\n");
}

TEST(WindowsReplace, ASharingViolationIsWaitedOutThenFailsWithTheFileAsItWas) {
  struct Case {
    const char* name;
    int failures;  // -1: every try
    int code;      // 0: saved
  } cases[] = {
      {"a scanner done with the file after two tries", 2, 0},
      {"a handle that stays", -1, kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    SystemFaultingWriter writer;
    writer.fault = Failing("ReplaceFileW", ERROR_SHARING_VIOLATION, c.failures);
    int code = 0;
    try {
      EXPECT_EQ(WriteWholeFile(path, "new\r\n", Durability::kDurable, writer), WriteWay::kReplaced);
    } catch (const FileError& error) {
      code = error.code;
      EXPECT_FALSE(error.Damaged());
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Contents(path), c.code == 0 ? "new\r\n" : "old\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
    EXPECT_GT(writer.Made("ReplaceFileW"), c.failures < 0 ? 3 : c.failures);
  }
}

TEST(WindowsReplace, AnEndNotedWhileASharingViolationIsWaitedOutEndsAtOnce) {
  // The end noted before the save, or during its first wait.
  for (const char* endAt : {"GetFileInformationByHandle", "ReplaceFileW"}) {
    SCOPED_TRACE(endAt);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    SystemFaultingWriter writer;
    writer.fault = Failing("ReplaceFileW", ERROR_SHARING_VIOLATION);
    writer.endAt = endAt;
    try {
      WriteWholeFile(path, "new\r\n", Durability::kDurable, writer);
      ADD_FAILURE() << "saved";
    } catch (const EndSignal& end) {
      EXPECT_EQ(end.number, 15);
    }
    EXPECT_EQ(writer.Made("ReplaceFileW"), 1);
    EXPECT_EQ(Contents(path), "old\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
  }
}

TEST(WindowsReplace, After1176Or1177TheNewFileTakesTheNameOrIsKeptAndNamed) {
  // ReplaceFileW's 1176: the original gone from its name, the new file not
  // moved in; 1177: the original under another name. The recovery rename
  // never goes over a file: where the name is held, the new file stays.
  struct Case {
    DWORD code;
    bool originalGone;
  } cases[] = {
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.originalGone ? ", the original gone" : ""));
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    SystemFaultingWriter writer;
    writer.fault = [&](std::string_view call) -> unsigned long {
      if (call != "ReplaceFileW") return 0;
      if (c.originalGone) MoveFileW(Wide(path).c_str(), Wide(dir.Path("LANG.OLD")).c_str());
      return c.code;
    };
    std::string message;
    try {
      WriteWholeFile(path, "new\r\n", Durability::kDurable, writer);
      EXPECT_TRUE(c.originalGone);
    } catch (const FileError& error) {
      EXPECT_FALSE(c.originalGone) << error.what();
      EXPECT_TRUE(error.Damaged());
      message = error.what();
    }
    if (c.originalGone) {
      EXPECT_EQ(Contents(path), "new\r\n");
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANG.OLD", "LANG.TXT"}));
      continue;
    }
    // The one other name is the new file, whole, and the report names it.
    const std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 2u);
    const std::string kept = dir.Path(names[0]);
    EXPECT_EQ(names[0].rfind(".LANG.TXT.", 0), 0u) << names[0];
    EXPECT_EQ(Contents(kept), "new\r\n");
    EXPECT_NE(message.find("its new lines are whole in "), std::string::npos) << message;
    EXPECT_NE(message.find(names[0]), std::string::npos) << message;
  }
}

TEST(WindowsReplace, After1176TheNewFileTakesTheNameBeforeAnEndIsTaken) {
  // The original gone from its name, an end noted, the rename held up by a
  // sharing violation: the name is taken first; the end comes after.
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  SystemFaultingWriter writer;
  int moves = 0;
  writer.fault = [&](std::string_view call) -> unsigned long {
    if (call == "ReplaceFileW") {
      MoveFileW(Wide(path).c_str(), Wide(dir.Path("LANG.OLD")).c_str());
      return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    }
    return call == "MoveFileExW" && ++moves <= 2 ? ERROR_SHARING_VIOLATION : 0;
  };
  writer.endAt = "ReplaceFileW";
  EXPECT_EQ(WriteWholeFile(path, "new\r\n", Durability::kDurable, writer), WriteWay::kReplaced);
  EXPECT_EQ(moves, 3);
  EXPECT_EQ(Contents(path), "new\r\n");
  EXPECT_EQ(writer.PendingEnd(), 15);
}

TEST(WindowsReplace, ASaveEndedWhileWaitingRescuesTheLinesAndEndsWithTheEndsNumber) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(dir.Wdir().c_str());
  MemoryBackend keys;
  Pc pc;
  pc.backend = &keys;
  keys.Key(kKeyEnter).Extended(kScanEnd).Type("!").Key(kKeyEnter).Key(kKeyEsc).Type("y");
  SystemFaultingWriter writer;
  writer.fault = Failing("ReplaceFileW", ERROR_SHARING_VIOLATION);
  writer.endAt = "ReplaceFileW";
  writer.endNumber = 1;  // the console window closed
  try {
    RunProgram({path}, pc, {}, writer);
    ADD_FAILURE() << "saved";
  } catch (const EndSignal& end) {
    EXPECT_EQ(end.number, 1);
  }
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(Contents(path), "one\r\ntwo\r\n");
  EXPECT_EQ(Contents(path + ".save"), "one!\r\ntwo\r\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANG.TXT", "LANG.TXT.save", "LANGUAGE.BAK"}));
}

}  // namespace
}  // namespace nimbrel
