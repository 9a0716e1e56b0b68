// The save, the backup and the rescue file under every system-call fault
// strace can inject: the real binary on a pseudo-terminal, each call the
// program makes on the way failed in turn at each of its occurrences with
// the errors that fit it, or the process killed (SIGKILL, SIGHUP, SIGTERM)
// at its entry, on each layout of files a save must keep. After every run
// the language file is whole (its old bytes or its new ones), or damaged
// with the session's lines in a rescue file and, where the program lived to
// say it, reported; what the file had (owner, group, bits, attributes, ACL,
// links) is kept or the failure reported; LANGUAGE.BAK holds the lines as
// loaded; no temporary file is left; the terminal is restored; the exit
// status and the report agree.
//
// Which occurrences to fail is found, not listed: each layout is first run
// once under strace with no fault, and every call after the answer to the
// save question (for the backup: every call from LANGUAGE.BAK's first use
// to the first key read) that names a file of the run's tree is one
// occurrence to fail. So the sweep follows the code as it changes. The
// phases: the save (strace attached at the save question, then y); its
// clean-up (each occurrence of the save failed once, then each call made
// after that failure failed or killed in turn); the rescue after SIGTERM
// at the save question; the start-up's backup (the program started under
// strace). The terminal's writes after the answer are failed with EINTR
// and EAGAIN, which the restoring writes must get through.
//
// What strace can't show: it fails or kills a call, but never loses the
// page cache or cuts a write short, so a missing flush and a missing kept
// copy lose nothing here. The flushes are checked by their order instead,
// in each layout's run without a fault (FlushOrder): a save without the
// flush before its rename, without the directory's after it, or without
// the in-place file's before its kept copy goes, fails there. A rewrite in
// place without its kept copy first shows only where a shrinking file is
// killed between its write and its cut (four runs of the share; none of
// the layouts that grow); the unit tests hold it
// (WriteWholeFile.InPlaceEachFailureLeavesTheFileWholeOrSaysItIsDamaged,
// WriteWholeFile.InPlaceWithoutACopyIsRefusedUntouched,
// SaveOrRescue.TheKeptCopyIsTheRescueOrGoes), as they hold the flush
// before the rename (StartWholeFileWrite.TheReplacementTakesTheNameAtFinish).
//
// Environment:
//   NIMBREL_SWEEP=full|share   every run, or a fixed share of them (see
//                              Share; default: full with 8 cores or more,
//                              the share below; a sanitizer build always
//                              takes the share)
//   NIMBREL_SWEEP_JOBS=N       runs at once (default: four a core, at most
//                              32, as a run mostly waits on the program)
//   NIMBREL_SWEEP_LAYOUT=NAME  only the layouts whose name holds NAME
//   NIMBREL_SWEEP_FINDINGS=F   write each failing run, one a line, to F
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/files.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr int kSpareId = 65534;  // the other owner, and the user of the in-place layout
constexpr char kSpareName[] = "nobody";
constexpr int kShareStep = 4;

// Every fork of the sweep's threads, the harness's included, happens under
// this lock, so no child inherits another run's terminal before its
// descriptors are marked close-on-exec.
std::mutex gForkLock;

// Files -----------------------------------------------------------------

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access or
// system.posix_acl_default: a version word, then (tag, permissions, id)
// entries sorted by tag and id.
std::string AclValue(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string value;
  auto put = [&](std::uint32_t word, int bytes) {
    for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return value;
}
constexpr std::uint32_t kAclUserObj = 1, kAclUser = 2, kAclGroupObj = 4, kAclMask = 0x10,
                        kAclOther = 0x20, kAclNoId = 0xFFFFFFFF;

// What a save must keep of a file.
struct Meta {
  bool exists = false;
  mode_t type = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string linkText;
  std::map<std::string, std::string> xattrs;
};

Meta MetaOf(const fs::path& path) {
  Meta meta;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return meta;
  meta.exists = true;
  meta.type = info.st_mode & S_IFMT;
  meta.uid = info.st_uid;
  meta.gid = info.st_gid;
  meta.mode = info.st_mode & 07777;
  meta.links = info.st_nlink;
  meta.dev = info.st_dev;
  meta.ino = info.st_ino;
  if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    meta.linkText = fs::read_symlink(path, error).string();
    return meta;
  }
  char names[4096];
  ssize_t size = llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    ssize_t length = lgetxattr(path.c_str(), names + at, value, sizeof value);
    meta.xattrs[names + at] =
        length < 0 ? "?" : std::string(value, static_cast<std::size_t>(length));
  }
  return meta;
}

std::string DescribeMeta(const Meta& m) {
  if (!m.exists) return "missing";
  std::ostringstream out;
  out << (m.type == S_IFLNK ? "link to " + m.linkText + " " : "") << "owner " << m.uid << ":"
      << m.gid << " mode " << std::oct << m.mode << std::dec << " links " << m.links;
  if (!m.xattrs.empty()) {
    out << " xattrs";
    for (const auto& [name, value] : m.xattrs) out << " " << name << "(" << value.size() << ")";
  }
  return out.str();
}

// Layouts ----------------------------------------------------------------

// The directories a run's program may write in, and the one holding its
// tracer's files, which the checks leave alone.
struct Tree {
  fs::path root, lang, data, work, home, tmp, trace;
  fs::path File() const { return lang / "LANG.TXT"; }
  std::vector<fs::path> Places() const { return {lang, data, work, home, tmp}; }
};

enum class Edit { kGrow, kShrink };
// kSave: faults after the answer y; kCleanUp: the same, after a first
// failure of the save (what a failed save does next: its clean-up and the
// rescue); kRescue: after SIGTERM at the save question; kStartUp: the
// backup, from the program's start.
enum class Phase { kSave, kCleanUp, kRescue, kStartUp };

struct Layout {
  const char* name;
  // Makes the layout's files; false when the file system can't hold it.
  bool (*build)(const Tree&);
  bool asSpareUser;  // the program runs as the spare user
  Edit edit;
  std::vector<Phase> phases;
  fs::path (*target)(const Tree&);      // the file that holds the bytes
  std::vector<std::string> langNames;   // what lang/ holds besides rescue files
  std::vector<std::string> workNames;   // what work/ holds
  fs::path (*secondName)(const Tree&);  // another name of the target, or null
};

std::string Loaded() {
  std::string out;
  for (int i = 1; i <= 60; ++i)
    out += "Line " + std::to_string(i) + " of the language file, as loaded\r\n";
  return out;
}
const std::string kLoaded = Loaded();
const std::string kFirstLine = "Line 1 of the language file, as loaded";
const std::string kOlderBackup = "An older backup\r\n";

std::string Edited(Edit edit) {
  std::string out = kLoaded;
  const std::string line =
      edit == Edit::kGrow ? kFirstLine + "+more" : kFirstLine.substr(0, kFirstLine.size() - 3);
  out.replace(0, kFirstLine.size(), line);
  return out;
}

void PlainFile(const Tree& t) {
  WriteFile(t.File(), kLoaded);
  fs::permissions(t.File(), fs::perms(0644));
}

bool BuildReplace(const Tree& t) {
  PlainFile(t);
  return true;
}

bool BuildOtherOwner(const Tree& t) {
  PlainFile(t);
  Check(chown(t.File().c_str(), kSpareId, kSpareId) == 0, "chown");
  Check(chmod(t.File().c_str(), 0640) == 0, "chmod");
  const std::string value = "kept by every save";
  return setxattr(t.File().c_str(), "user.origin", value.data(), value.size(), 0) == 0;
}

bool BuildSymlink(const Tree& t) {
  WriteFile(t.data / "REAL.TXT", kLoaded);
  fs::permissions(t.data / "REAL.TXT", fs::perms(0644));
  fs::create_symlink("../data/REAL.TXT", t.File());
  return true;
}

bool BuildAcl(const Tree& t) {
  PlainFile(t);
  const std::string acl = AclValue({{kAclUserObj, 6, kAclNoId},
                                    {kAclUser, 6, kSpareId},
                                    {kAclGroupObj, 4, kAclNoId},
                                    {kAclMask, 6, kAclNoId},
                                    {kAclOther, 4, kAclNoId}});
  return setxattr(t.File().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

bool BuildDefaultAcl(const Tree& t) {
  PlainFile(t);
  // Set after the file is made: a new file in lang/ inherits an ACL the
  // file itself doesn't have.
  const std::string acl = AclValue({{kAclUserObj, 7, kAclNoId},
                                    {kAclUser, 7, kSpareId},
                                    {kAclGroupObj, 5, kAclNoId},
                                    {kAclMask, 7, kAclNoId},
                                    {kAclOther, 5, kAclNoId}});
  return setxattr(t.lang.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

bool BuildHardLink(const Tree& t) {
  PlainFile(t);
  fs::create_hard_link(t.File(), t.lang / "LINK.TXT");
  return true;
}

// The spare user may write the file but not its directory, so the save
// goes in place; the rest of the tree is the user's own.
bool BuildUnwritableDirectory(const Tree& t) {
  PlainFile(t);
  Check(chown(t.File().c_str(), kSpareId, kSpareId) == 0, "chown");
  for (const fs::path& dir : {t.work, t.home, t.tmp}) {
    Check(chown(dir.c_str(), kSpareId, kSpareId) == 0, "chown");
  }
  return true;
}

// An older LANGUAGE.BAK with a second name, so the backup goes in place.
bool BuildBackupInPlace(const Tree& t) {
  PlainFile(t);
  WriteFile(t.work / "LANGUAGE.BAK", kOlderBackup);
  fs::create_hard_link(t.work / "LANGUAGE.BAK", t.work / "OLD.BAK");
  return true;
}

fs::path TheFile(const Tree& t) { return t.File(); }
fs::path TheLinkTarget(const Tree& t) { return t.data / "REAL.TXT"; }
fs::path TheSecondName(const Tree& t) { return t.lang / "LINK.TXT"; }

const std::vector<Layout> kLayouts = {
    {.name = "Replace",
     .build = BuildReplace,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp, Phase::kRescue, Phase::kStartUp},
     .target = TheFile,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = nullptr},
    {.name = "OtherOwnerWithXattr",
     .build = BuildOtherOwner,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp},
     .target = TheFile,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = nullptr},
    {.name = "Symlink",
     .build = BuildSymlink,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp},
     .target = TheLinkTarget,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = nullptr},
    {.name = "Acl",
     .build = BuildAcl,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp},
     .target = TheFile,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = nullptr},
    {.name = "DirectoryDefaultAcl",
     .build = BuildDefaultAcl,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp},
     .target = TheFile,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = nullptr},
    {.name = "HardLinkGrowing",
     .build = BuildHardLink,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp},
     .target = TheFile,
     .langNames = {"LANG.TXT", "LINK.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = TheSecondName},
    {.name = "HardLinkShrinking",
     .build = BuildHardLink,
     .asSpareUser = false,
     .edit = Edit::kShrink,
     .phases = {Phase::kSave, Phase::kCleanUp},
     .target = TheFile,
     .langNames = {"LANG.TXT", "LINK.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = TheSecondName},
    {.name = "UnwritableDirectory",
     .build = BuildUnwritableDirectory,
     .asSpareUser = true,
     .edit = Edit::kGrow,
     .phases = {Phase::kSave, Phase::kCleanUp, Phase::kRescue, Phase::kStartUp},
     .target = TheFile,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK"},
     .secondName = nullptr},
    {.name = "BackupInPlace",
     .build = BuildBackupInPlace,
     .asSpareUser = false,
     .edit = Edit::kGrow,
     .phases = {Phase::kStartUp},
     .target = TheFile,
     .langNames = {"LANG.TXT"},
     .workNames = {"LANGUAGE.BAK", "OLD.BAK"},
     .secondName = nullptr},
};

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kSave: return "save";
    case Phase::kCleanUp: return "clean-up";
    case Phase::kRescue: return "rescue";
    case Phase::kStartUp: return "start-up";
  }
  return "?";
}

// The tree of one run, removed afterwards.
class RunTree {
 public:
  explicit RunTree(const Layout& layout) : dir_("nimbrel-sweep") {
    t_.root = dir_.Path();
    fs::permissions(t_.root, fs::perms(0755));
    t_.lang = t_.root / "lang";
    t_.data = t_.root / "data";
    t_.work = t_.root / "work";
    t_.home = t_.root / "home";
    t_.tmp = t_.root / "tmp";
    t_.trace = t_.root / "trace";
    for (const fs::path& dir : {t_.lang, t_.data, t_.work, t_.home, t_.tmp, t_.trace}) {
      fs::create_directory(dir);
      fs::permissions(dir, fs::perms(0755));
    }
    built_ = layout.build(t_);
  }
  RunTree(const RunTree&) = delete;
  RunTree& operator=(const RunTree&) = delete;
  const Tree& Get() const { return t_; }
  bool Built() const { return built_; }

 private:
  TempDir dir_;
  Tree t_;
  bool built_ = false;
};

// strace ----------------------------------------------------------------

std::string Strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// A tracer attached to a running program, its messages in a file.
class Attached {
 public:
  Attached(pid_t program, const std::vector<std::string>& options, const fs::path& errors) {
    std::vector<std::string> words = {Strace(), "-p", std::to_string(program)};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string errorsPath = errors.string();
    std::lock_guard<std::mutex> lock(gForkLock);
    pid_ = fork();
    if (pid_ == 0) {
      int out = open("/dev/null", O_RDWR);
      int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    errors_ = errors;
  }
  ~Attached() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

  // True once strace says it has the program.
  bool WaitAttached(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + Patient(deadline);
    while (Clock::now() < end) {
      if (ReadFile(errors_).find("attached") != std::string::npos) return true;
      if (Ended(std::chrono::milliseconds(0))) return false;
      poll(nullptr, 0, 2);
    }
    return false;
  }
  // True once strace has ended (it does when the program does).
  bool Ended(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + Patient(deadline);
    for (;;) {
      int status;
      if (reaped_ || waitpid(pid_, &status, WNOHANG) == pid_) return reaped_ = true;
      if (Clock::now() >= end) return false;
      poll(nullptr, 0, 5);
    }
  }
  std::string Messages() const { return ReadFile(errors_); }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  fs::path errors_;
};

// One system call as strace logged it: its name, the files it names that
// lie in the tree (path arguments resolved against their directory, and
// descriptors as strace -y shows them), and whether it waits on the terminal.
struct Call {
  std::string name;
  std::vector<std::string> files;
  bool waitsForKeys = false;
  bool injected = false;        // strace failed it
  int fd = -1;                  // the descriptor it takes first, if any
  std::string result;           // what it gave back, "5</path>" for a new descriptor
  bool opensToRewrite = false;  // opens a file to write, neither making nor cutting it
};

// Reads a quoted C string from text at pos (at the opening quote).
std::string Quoted(const std::string& text, std::size_t& pos) {
  std::string out;
  for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    out.push_back(text[pos]);
  }
  ++pos;
  return out;
}

// A descriptor as strace -y shows it, "3</path>", "3</path>(deleted)" or
// "AT_FDCWD</path>", from pos: its path, or "" when it shows none. Leaves
// pos after it.
std::string DescriptorPath(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && text[pos] != '<' && text[pos] != ',' && text[pos] != ')') ++pos;
  if (pos >= text.size() || text[pos] != '<') return "";
  std::size_t end = pos + 1;
  for (; end < text.size(); ++end) {
    if (text[end] == '>' && (end + 1 == text.size() || text[end + 1] == ',' ||
                             text[end + 1] == ')' || text[end + 1] == '(')) {
      break;
    }
  }
  std::string path = text.substr(pos + 1, end - pos - 1);
  pos = end + 1;
  if (text.compare(pos, 9, "(deleted)") == 0) pos += 9;
  return path;
}

std::string Absolute(const std::string& dir, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return path.empty() ? dir : dir + "/" + path;
}

std::vector<Call> ParseTrace(const std::string& text, const fs::path& cwd) {
  std::vector<Call> calls;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t open = 0;
    while (open < line.size() &&
           (std::islower(static_cast<unsigned char>(line[open])) ||
            std::isdigit(static_cast<unsigned char>(line[open])) || line[open] == '_')) {
      ++open;
    }
    if (open == 0 || open >= line.size() || line[open] != '(') continue;
    // What getcwd shows is the name it gave back, not one it was given.
    if (line.compare(0, open, "getcwd") == 0) {
      calls.emplace_back().name = "getcwd";
      continue;
    }
    Call call;
    call.name = line.substr(0, open);
    call.injected = line.ends_with("(INJECTED)");
    if (std::isdigit(static_cast<unsigned char>(line[open + 1]))) {
      call.fd = std::atoi(line.c_str() + open + 1);
    }
    if (const std::size_t equals = line.rfind(") = "); equals != std::string::npos) {
      call.result = line.substr(equals + 4);
    }
    call.opensToRewrite =
        call.name.starts_with("open") &&
        (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos) &&
        line.find("O_CREAT") == std::string::npos && line.find("O_TMPFILE") == std::string::npos &&
        line.find("O_TRUNC") == std::string::npos;
    const std::string& n = call.name;
    call.waitsForKeys = line.find("</dev/pts/") != std::string::npos &&
                        (n == "read" || n.find("poll") != std::string::npos ||
                         n.find("select") != std::string::npos);
    // The *at calls take a directory and a path (linkat and renameat two
    // of each); the old calls one path or two; the rest a descriptor.
    const bool relative = n.ends_with("at") || n.ends_with("at2") || n == "statx";
    const int pairs = (n == "linkat" || n == "renameat" || n == "renameat2") ? 2 : 1;
    const int paths = (n == "link" || n == "rename" || n == "symlink") ? 2 : 1;
    std::size_t pos = open + 1;
    auto next = [&] {
      if (line.compare(pos, 2, ", ") == 0) pos += 2;
    };
    for (int i = 0; i < (relative ? pairs : paths); ++i) {
      if (pos >= line.size()) break;
      if (line[pos] == '"') {
        call.files.push_back(Absolute(cwd.string(), Quoted(line, pos)));
      } else if (std::isdigit(static_cast<unsigned char>(line[pos])) ||
                 line.compare(pos, 8, "AT_FDCWD") == 0) {
        const bool atCwd = line.compare(pos, 8, "AT_FDCWD") == 0;
        std::string dir = DescriptorPath(line, pos);
        if (atCwd && dir.empty()) dir = cwd.string();
        if (relative && line.compare(pos, 3, ", \"") == 0) {
          pos += 2;
          call.files.push_back(Absolute(dir, Quoted(line, pos)));
        } else if (!atCwd) {
          call.files.push_back(dir);
        }
      } else {
        break;
      }
      next();
    }
    for (std::string& file : call.files) file = fs::path(file).lexically_normal().string();
    calls.push_back(call);
  }
  return calls;
}

bool Under(const std::string& path, const fs::path& root) {
  const std::string r = root.string();
  return path.compare(0, r.size(), r) == 0 && (path.size() == r.size() || path[r.size()] == '/');
}
bool Terminal(const std::string& path) {
  return path.starts_with("/dev/pts/") || path.starts_with("/dev/tty") || path == "/dev/ptmx";
}

// The faults that fit a call, besides the kills at its entry.
std::vector<std::string> ErrorsFor(const std::string& name) {
  auto any = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
  };
  if (any({"open", "openat", "openat2", "creat"})) {
    return {"EACCES", "EIO", "ENOSPC", "EDQUOT", "EMFILE", "EINTR"};
  }
  if (any({"write", "pwrite64", "writev", "pwritev", "pwritev2", "copy_file_range", "sendfile"})) {
    return {"EIO", "ENOSPC", "EDQUOT", "EFBIG", "EINTR"};
  }
  if (any({"fsync", "fdatasync", "sync_file_range", "syncfs"})) {
    return {"EIO", "ENOSPC", "EDQUOT", "EINTR"};
  }
  if (any({"close"})) return {"EIO", "ENOSPC", "EDQUOT", "EINTR"};
  if (any({"fchown", "fchownat", "chown", "lchown", "fchmod", "fchmodat", "fchmodat2", "chmod"})) {
    return {"EPERM", "EIO"};
  }
  if (any({"listxattr", "llistxattr", "flistxattr", "getxattr", "lgetxattr", "fgetxattr"})) {
    return {"EIO", "ERANGE", "ENOMEM"};
  }
  if (any({"setxattr", "lsetxattr", "fsetxattr"})) {
    return {"EIO", "ENOSPC", "EDQUOT", "EPERM", "EOPNOTSUPP"};
  }
  if (any({"removexattr", "lremovexattr", "fremovexattr"})) return {"EIO", "EPERM"};
  if (any({"fallocate"})) return {"ENOSPC", "EDQUOT", "EFBIG", "EIO", "EINTR", "EOPNOTSUPP"};
  if (any({"ftruncate", "truncate"})) return {"EIO", "EFBIG", "EPERM", "EINTR"};
  if (any({"rename", "renameat", "renameat2"})) {
    return {"EIO", "ENOSPC", "EDQUOT", "EACCES", "EPERM", "EBUSY"};
  }
  if (any({"link", "linkat"})) return {"EIO", "ENOSPC", "EDQUOT", "EPERM", "EMLINK"};
  if (any({"unlink", "unlinkat", "rmdir"})) return {"EIO", "EACCES", "EPERM", "EBUSY"};
  if (any({"stat", "lstat", "fstat", "newfstatat", "statx", "readlink", "readlinkat"})) {
    return {"EIO", "EACCES", "ENOMEM"};
  }
  if (any({"access", "faccessat", "faccessat2"})) return {"EIO", "EACCES", "EROFS"};
  if (any({"statfs", "fstatfs"})) return {"EIO", "ENOSYS"};
  return {"EIO"};
}
const std::vector<std::string> kKills = {"KILL", "HUP", "TERM"};
// The terminal's writes after the answer: the ones the end of the program
// must get through whatever happens to them.
const std::vector<std::string> kTerminalErrors = {"EINTR", "EAGAIN"};

// One run of the sweep.
struct FaultRun {
  const Layout* layout;
  Phase phase;
  std::string call;
  int occurrence;     // 1-based, among the call's occurrences after the trace starts
  std::string file;   // what that occurrence names, relative to the tree
  std::string fault;  // "error=EIO" or "signal=KILL"
  std::string first;  // the clean-up's first failure, as strace's inject= takes it
  std::string Inject() const { return call + ":" + fault + ":when=" + std::to_string(occurrence); }
  std::string Describe() const {
    return std::string(layout->name) + " " + PhaseName(phase) + ": " + call + " #" +
           std::to_string(occurrence) + " (" + file + ") " + fault +
           (first.empty() ? "" : " after " + first);
  }
};

// Program runs ----------------------------------------------------------

struct Outcome {
  bool started = false;   // the list was shown
  bool edited = false;    // the edit was made and shown
  bool answered = false;  // y sent (or the signal, for the rescue)
  ExitResult exit;
  bool restored = true;
  std::string report;   // what the terminal shows after the program ended
  std::string failure;  // the run itself went wrong
};

// The program's report: what it wrote after its last screen, which stays
// on the terminal as the PC's did, from its first word of a report on.
std::string ReportOf(const PtyProgram& p) {
  std::string out;
  for (int row = 1; row <= p.Rows(); ++row) {
    std::string text = p.Row(row);
    if (!text.empty()) out += (out.empty() ? "" : " ") + text;
  }
  std::size_t at = std::string::npos;
  for (const char* start :
       {"Runtime error", "nimbrel:", "strace:", "cannot", "could not", "can't"}) {
    at = std::min(at, out.find(start));
  }
  return at == std::string::npos ? "" : out.substr(at);
}

RunOptions OptionsFor(const Layout& layout, const Tree& t) {
  RunOptions options;
  options.args = {t.File().string()};
  options.workingDirectory = t.work;
  options.environment = {"HOME=" + t.home.string(), "TMPDIR=" + t.tmp.string(),
                         "ASAN_OPTIONS=detect_leaks=0"};
  if (layout.asSpareUser) {
    options.uid = kSpareId;
    options.gid = kSpareId;
  }
  return options;
}

// Types the layout's edit and waits until line 1 shows it.
bool MakeEdit(PtyProgram& p, Edit edit) {
  p.Send("\r\x1b[F");
  std::string shown = kFirstLine;
  if (edit == Edit::kGrow) {
    p.Send("+more");
    shown += "+more";
  } else {
    p.Send("\x7f\x7f\x7f");
    shown.resize(shown.size() - 3);
  }
  p.Send("\r");
  return p.WaitFor([&] { return !p.CursorVisible() && p.Row(2) == shown; }, 20s);
}

bool ShowsList(PtyProgram& p) {
  return p.WaitFor([&] { return p.Row(25).starts_with("Enter Command"); }, 20s);
}

// Starts the program, edits, Esc; then attaches strace with the options
// and answers y (or, for the rescue, sends SIGTERM). For the start-up, the
// program is started under strace instead.
Outcome Perform(const Layout& layout, Phase phase, const Tree& t,
                const std::vector<std::string>& straceOptions) {
  Outcome outcome;
  RunOptions options = OptionsFor(layout, t);
  if (phase == Phase::kStartUp) {
    options.launcher = {Strace()};
    options.launcher.insert(options.launcher.end(), straceOptions.begin(), straceOptions.end());
    if (layout.asSpareUser) {
      // strace stays root and runs the program as the spare user.
      options.program = ProgramPathFor(kSpareId);
      options.launcher.insert(options.launcher.end(), {"-u", kSpareName});
      options.uid = options.gid = -1;
    }
    options.launcher.push_back("--");
  }
  std::optional<PtyProgram> program;
  {
    std::lock_guard<std::mutex> lock(gForkLock);
    program.emplace(options);
  }
  PtyProgram& p = *program;
  std::optional<Attached> tracer;
  auto finish = [&]() -> Outcome& {
    outcome.exit = p.WaitExit(30s);
    if (!outcome.exit.finished) outcome.failure = "the program did not end:\n" + p.ScreenText();
    outcome.restored = p.CursorVisible() && !p.AltScreen();
    outcome.report = ReportOf(p);
    if (tracer && !tracer->Ended(10s)) outcome.failure += " strace did not end";
    return outcome;
  };
  outcome.started = ShowsList(p);
  if (!outcome.started) return finish();
  outcome.edited = MakeEdit(p, layout.edit);
  if (!outcome.edited) return finish();
  p.Send("\x1b");
  if (!p.WaitForText("(y/N)", 20s)) return finish();
  if (phase != Phase::kStartUp) {
    tracer.emplace(p.Pid(), straceOptions, t.trace / "strace.err");
    if (!tracer->WaitAttached(10s)) {
      outcome.failure = "strace did not attach: " + tracer->Messages();
      return finish();
    }
  }
  outcome.answered = true;
  if (phase == Phase::kRescue) {
    p.Signal(SIGTERM);
  } else {
    p.Send("y");
  }
  return finish();
}

// The order of a clean save's flushes, which no injected fault shows (the
// page cache keeps unflushed bytes through any kill): a rename over a file
// only after the new file's last write is flushed, then a flush of its
// directory; a file rewritten in place flushed after its last write before
// any file (its kept copy) is removed. One item each that doesn't hold.
std::vector<std::string> FlushOrder(const std::vector<Call>& calls, const fs::path& root) {
  auto any = [](const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
  };
  struct Descriptor {
    std::optional<std::size_t> lastWrite, lastSync;
    bool inPlace = false;  // opened for writing, neither made nor cut
  };
  std::map<int, Descriptor> open;
  std::map<std::string, int> madeFrom;  // a new name, and the descriptor it names
  std::vector<std::string> wrong, directoriesDue;
  auto flushed = [](const Descriptor& d, std::size_t before) {
    return d.lastSync && *d.lastSync < before && (!d.lastWrite || *d.lastWrite < *d.lastSync);
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.injected || c.result.empty() || !std::isdigit(static_cast<unsigned char>(c.result[0]))) {
      continue;  // it failed: it changed nothing
    }
    if (any(c.name, {"open", "openat", "openat2", "creat"})) {
      const int fd = std::atoi(c.result.c_str());
      open[fd] = Descriptor();
      open[fd].inPlace = c.opensToRewrite && !c.files.empty() && Under(c.files[0], root);
      if (!c.files.empty() && Under(c.files[0], root)) madeFrom[c.files[0]] = fd;
    } else if (any(c.name, {"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate"})) {
      open[c.fd].lastWrite = i;
    } else if (any(c.name, {"fsync", "fdatasync"})) {
      open[c.fd].lastSync = i;
      if (!c.files.empty()) std::erase(directoriesDue, c.files[0]);
    } else if (any(c.name, {"link", "linkat"}) && c.files.size() == 2 &&
               c.files[0].starts_with("/proc/self/fd/")) {
      madeFrom[c.files[1]] = std::atoi(c.files[0].c_str() + 14);
    } else if (any(c.name, {"rename", "renameat", "renameat2"}) && c.files.size() == 2 &&
               Under(c.files[1], root)) {
      const auto from = madeFrom.find(c.files[0]);
      if (from == madeFrom.end() || !flushed(open[from->second], i)) {
        wrong.push_back("renamed " + c.files[0] + " over " + c.files[1] + " unflushed");
      }
      directoriesDue.push_back(fs::path(c.files[1]).parent_path().string());
    } else if (any(c.name, {"unlink", "unlinkat"}) && !c.files.empty() && Under(c.files[0], root)) {
      for (const auto& [fd, d] : open) {
        if (d.inPlace && d.lastWrite && !flushed(d, i)) {
          wrong.push_back("removed " + c.files[0] +
                          " before the file rewritten in place was flushed");
        }
      }
    }
  }
  for (const std::string& dir : directoriesDue) {
    wrong.push_back("renamed a file in " + dir + " and never flushed the directory");
  }
  return wrong;
}

// The occurrences a layout's phase gives to fail, from a run with no fault.
struct Count {
  std::vector<FaultRun> runs;
  std::string failure;
};

// The error a first failure takes: EIO where it fits.
std::string FirstError(const std::string& call) {
  const std::vector<std::string> errors = ErrorsFor(call);
  return std::find(errors.begin(), errors.end(), "EIO") != errors.end() ? "EIO" : errors.front();
}

// With first (a clean-up's first failure, "" for none), the calls counted
// are those after it, and the one failed already is left out.
Count CountOccurrences(const Layout& layout, Phase phase, const std::string& first = "") {
  Count count;
  RunTree tree(layout);
  if (!tree.Built()) return count;
  const Tree& t = tree.Get();
  const fs::path log = t.trace / "count.txt";
  std::vector<std::string> options = {"-y", "-o", log.string()};
  if (!first.empty()) options.insert(options.end(), {"-e", "inject=" + first});
  Outcome outcome = Perform(layout, phase, t, options);
  if (!outcome.failure.empty() || !outcome.answered || !outcome.exit.finished) {
    count.failure = std::string(layout.name) + " " + PhaseName(phase) +
                    ": the run without a fault went wrong: " + outcome.failure;
    return count;
  }
  const std::vector<Call> calls = ParseTrace(ReadFile(log), t.work);
  if (phase == Phase::kSave) {
    for (const std::string& wrong : FlushOrder(calls, t.root)) {
      count.failure += std::string(layout.name) + " save, without a fault: " + wrong + "\n";
    }
  }
  std::map<std::string, int> seen;
  bool inWindow = phase == Phase::kSave || phase == Phase::kRescue;
  const std::string firstCall = first.substr(0, first.find(':'));
  for (const Call& call : calls) {
    const int occurrence = ++seen[call.name];
    if (phase == Phase::kCleanUp) {
      if (!inWindow) inWindow = call.injected;
      // strace can fail one occurrence of each call in a run.
      if (call.name == firstCall) continue;
    }
    auto names = [&](auto test) { return std::any_of(call.files.begin(), call.files.end(), test); };
    if (phase == Phase::kStartUp) {
      if (!inWindow &&
          names([](const std::string& f) { return f.find("LANGUAGE.BAK") != std::string::npos; })) {
        inWindow = true;
      }
      // The backup is done when the first key is read.
      if (inWindow && call.waitsForKeys) break;
    }
    if (!inWindow) continue;
    FaultRun run{&layout, phase, call.name, occurrence, "", "", first};
    const auto inTree = std::find_if(call.files.begin(), call.files.end(),
                                     [&](const std::string& f) { return Under(f, t.root); });
    if (inTree != call.files.end()) {
      run.file = inTree->size() > t.root.string().size()
                     ? inTree->substr(t.root.string().size() + 1)
                     : ".";
      if (phase == Phase::kCleanUp) {
        // After a first failure: one error and the hardest kill.
        run.fault = "error=" + FirstError(call.name);
        count.runs.push_back(run);
        run.fault = "signal=KILL";
        count.runs.push_back(run);
        continue;
      }
      for (const std::string& e : ErrorsFor(call.name)) {
        run.fault = "error=" + e;
        count.runs.push_back(run);
      }
      for (const std::string& s : kKills) {
        run.fault = "signal=" + s;
        count.runs.push_back(run);
      }
    } else if ((phase == Phase::kSave || phase == Phase::kRescue) && names(Terminal) &&
               (call.name == "write" || call.name == "writev")) {
      run.file = "terminal";
      for (const std::string& e : kTerminalErrors) {
        run.fault = "error=" + e;
        count.runs.push_back(run);
      }
    }
  }
  if (count.runs.empty() && phase != Phase::kCleanUp) {
    count.failure =
        std::string(layout.name) + " " + PhaseName(phase) + ": no call to fail was seen";
  }
  return count;
}

// The share: each call of each layout and phase with every fault at its
// first occurrence, so every fault meets every call; at each later
// occurrence every kShareStep-th fault, taken in turn, so each occurrence is
// failed and each fault comes round along a call's occurrences. For the
// clean-up, a call's occurrences after each first failure count as its
// occurrences in turn.
std::vector<FaultRun> Share(const std::vector<FaultRun>& runs) {
  auto key = [](const FaultRun& r) {
    return std::string(r.layout->name) + PhaseName(r.phase) + r.call +
           (r.file == "terminal" ? "t" : "");
  };
  auto occurrence = [](const FaultRun& r) { return r.first + "#" + std::to_string(r.occurrence); };
  std::map<std::string, std::vector<std::string>> occurrences;
  for (const FaultRun& r : runs) {
    auto& list = occurrences[key(r)];
    if (std::find(list.begin(), list.end(), occurrence(r)) == list.end())
      list.push_back(occurrence(r));
  }
  std::vector<FaultRun> kept;
  int fault = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const FaultRun& r = runs[i];
    const bool sameOccurrence =
        i > 0 && key(runs[i - 1]) == key(r) && occurrence(runs[i - 1]) == occurrence(r);
    fault = sameOccurrence ? fault + 1 : 0;
    const auto& list = occurrences[key(r)];
    const long at = std::find(list.begin(), list.end(), occurrence(r)) - list.begin();
    if (at == 0 || (at + fault) % kShareStep == 0) kept.push_back(r);
  }
  return kept;
}

// The checks ------------------------------------------------------------

// Where a run left the file, in a word or a few.
std::string DescribeBytes(const std::string& bytes, const std::string& old,
                          const std::string& now) {
  if (bytes == old) return "its old bytes";
  if (bytes == now) return "the new lines";
  auto zerosAfter = [&](const std::string& head) {
    return bytes.size() > head.size() && bytes.compare(0, head.size(), head) == 0 &&
           bytes.find_first_not_of('\0', head.size()) == std::string::npos;
  };
  if (zerosAfter(old))
    return "its old bytes followed by " + std::to_string(bytes.size() - old.size()) + " zero bytes";
  if (zerosAfter(now))
    return "the new lines followed by " + std::to_string(bytes.size() - now.size()) + " zero bytes";
  if (bytes.size() > now.size() && bytes.compare(0, now.size(), now) == 0 &&
      bytes.compare(now.size(), std::string::npos, old, now.size()) == 0) {
    return "the new lines followed by the old file's last " +
           std::to_string(bytes.size() - now.size()) + " bytes";
  }
  if (bytes.size() < now.size() && now.compare(0, bytes.size(), bytes) == 0) {
    return "the first " + std::to_string(bytes.size()) + " bytes of the new lines";
  }
  return std::to_string(bytes.size()) + " bytes, neither old nor new";
}

std::string NoSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}
bool Says(const std::string& report, const std::string& words) {
  return NoSpaces(report).find(NoSpaces(words)) != std::string::npos;
}

bool RescueName(const std::string& name) {
  if (name == "LANG.TXT.save") return true;
  if (!name.starts_with("LANG.TXT.save.") || name.size() == 14) return false;
  return std::all_of(name.begin() + 14, name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

struct Before {
  Meta target, name, second, backup, oldBackup;
};

Before Snapshot(const Layout& layout, const Tree& t) {
  Before b;
  b.target = MetaOf(layout.target(t));
  b.name = MetaOf(t.File());
  if (layout.secondName) b.second = MetaOf(layout.secondName(t));
  b.backup = MetaOf(t.work / "LANGUAGE.BAK");
  b.oldBackup = MetaOf(t.work / "OLD.BAK");
  return b;
}

// What the checks of one run's end share.
struct RunEnd {
  const FaultRun& run;
  const Layout& layout;
  const Tree& t;
  const Before& before;
  const Outcome& o;
  bool killed;          // ended by a signal
  bool kill9;           // the fault was SIGKILL
  int code;             // the exit status, or the signal
  bool reported;        // the terminal shows a report
  std::string session;  // the session's lines: the edit once made, else the lines as loaded
  std::string bytes;    // what the file holds now
  bool whole;           // its old bytes or the session's
};

// How it ended: the status, its report and the terminal.
void JudgeExit(const RunEnd& e, std::vector<std::string>& wrong) {
  const std::set<int> errorNumbers = {2, 3, 4, 5, 100, 101, 203};
  const int code = e.code;
  if (e.killed) {
    if (!(e.kill9 && code == SIGKILL)) wrong.push_back("killed by signal " + std::to_string(code));
    return;
  }
  const std::string& report = e.o.report;
  if (code == 0) {
    // A warning may come with a save that went through; an error report
    // may not.
    if (Says(report, "Runtime error")) wrong.push_back("status 0 with the report: " + report);
  } else if (code == 128 + SIGHUP || code == 128 + SIGTERM) {
    const bool sent =
        (code == 128 + SIGHUP && e.run.fault == "signal=HUP") ||
        (code == 128 + SIGTERM && (e.run.fault == "signal=TERM" || e.run.phase == Phase::kRescue));
    if (!sent) wrong.push_back("status " + std::to_string(code) + " with no such signal sent");
  } else if (code == 6) {
    // Nothing else touches the file in a sweep's run.
    wrong.push_back("status 6, the file reported changed by another program, which nothing did: " +
                    (e.reported ? report : "(no report)"));
  } else if (code == 1 && !e.o.started && e.reported) {
    // Refused at start-up, with its reason.
  } else if (errorNumbers.count(code) != 0) {
    if (!Says(report, "Runtime error " + std::to_string(code) + ":")) {
      wrong.push_back("status " + std::to_string(code) +
                      " but the report is: " + (e.reported ? report : "(none)"));
    }
  } else {
    wrong.push_back("status " + std::to_string(code) + (e.reported ? ": " + report : ""));
  }
  if (!e.o.restored) wrong.push_back("the terminal was not restored");
}

// A file left behind is fine only where the report names it.
bool Named(const RunEnd& e, const std::string& where) {
  return e.reported && Says(e.o.report, fs::path(where).filename().string());
}

// Rescue files: each exact, the owner's alone, named where a save went
// through. True when one holds the session's lines.
bool JudgeRescues(const RunEnd& e, std::vector<std::string>& wrong) {
  bool rescued = false;
  for (const fs::path& dir : e.t.Places()) {
    for (const std::string& name : Entries(dir)) {
      if (!RescueName(name)) continue;
      const fs::path path = dir / name;
      const std::string where = path.string().substr(e.t.root.string().size() + 1);
      struct stat info;
      if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        wrong.push_back("rescue " + where + " is not a regular file");
        continue;
      }
      if ((info.st_mode & 07777) != 0600) {
        std::ostringstream mode;
        mode << std::oct << (info.st_mode & 07777);
        wrong.push_back("rescue " + where + " has mode " + mode.str());
      }
      const std::string held = ReadFile(path);
      if (held == e.session && e.o.edited) {
        rescued = true;
      } else {
        wrong.push_back("rescue " + where + " holds " + DescribeBytes(held, kLoaded, e.session));
      }
      if (!e.killed && e.code == 0 && !Named(e, where)) {
        wrong.push_back("a successful save left " + where + " unreported");
      }
    }
  }
  if (e.reported) {
    // The rescue file the report names (its path holds no blank, so a
    // wrapped report reads back whole).
    const std::string words = NoSpaces(e.o.report);
    if (const std::size_t at = words.find("savedin"); at != std::string::npos) {
      std::string named = words.substr(at + 7, words.find(';', at) - at - 7);
      fs::path path = named.starts_with("/") ? fs::path(named) : e.t.work / named;
      if (!fs::exists(path) || ReadFile(path) != e.session) {
        wrong.push_back("the report names " + named + ", which doesn't hold the lines");
      }
    }
  }
  return rescued;
}

// The language file's bytes: whole, or damaged and rescued and reported.
void JudgeBytes(const RunEnd& e, bool rescued, std::vector<std::string>& wrong) {
  const std::string left = DescribeBytes(e.bytes, kLoaded, e.session);
  const std::string& report = e.o.report;
  if (!e.whole) {
    if (!rescued) wrong.push_back("the file holds " + left + " and no rescue file has the lines");
    if (!e.killed && !(Says(report, "incomplete") || Says(report, "damaged"))) {
      wrong.push_back("the file holds " + left +
                      " and the report doesn't say so: " + (e.reported ? report : "(none)"));
    }
  } else if (e.o.answered && e.o.edited && e.bytes != e.session && !rescued && !e.kill9) {
    wrong.push_back("the edited lines are lost: the file holds " + left +
                    " and there is no rescue file");
  }
  if (!e.killed && e.code == 0 && e.bytes != e.session) {
    wrong.push_back("status 0 but the file holds " + left);
  }
  if (e.run.phase == Phase::kRescue && e.bytes != kLoaded) {
    wrong.push_back("the file was written on the way out: it holds " + left);
  }
}

// What the file had: owner, bits, attributes, its link and its second name.
void JudgeMeta(const RunEnd& e, std::vector<std::string>& wrong) {
  const Tree& t = e.t;
  std::vector<std::string> lost;
  const Meta target = MetaOf(e.layout.target(t));
  const Meta& was = e.before.target;
  if (!(target.exists == was.exists && target.type == was.type && target.uid == was.uid &&
        target.gid == was.gid && target.mode == was.mode && target.links == was.links &&
        target.xattrs == was.xattrs)) {
    lost.push_back("the file was " + DescribeMeta(was) + ", is " + DescribeMeta(target));
  }
  if (e.before.name.type == S_IFLNK) {
    const Meta name = MetaOf(t.File());
    if (name.type != S_IFLNK || name.linkText != e.before.name.linkText) {
      lost.push_back("LANG.TXT was " + DescribeMeta(e.before.name) + ", is " + DescribeMeta(name));
    }
  }
  if (e.layout.secondName) {
    const fs::path secondPath = e.layout.secondName(t);
    const Meta second = MetaOf(secondPath);
    if (second.dev != target.dev || second.ino != target.ino) {
      lost.push_back("the hard link was split: " + secondPath.filename().string() + " holds " +
                     DescribeBytes(ReadFile(secondPath), kLoaded, e.session));
    }
  }
  if (!lost.empty() && (e.killed || e.code == 0 || !e.reported)) {
    for (const std::string& l : lost) wrong.push_back(l + (e.killed ? "" : ", with no report"));
  }
}

// LANGUAGE.BAK: the lines as loaded once the list was shown; before, what
// it was or the lines as loaded, never anything else unreported. The older
// backup's other name is never damaged.
void JudgeBackup(const RunEnd& e, std::vector<std::string>& wrong) {
  const fs::path backupPath = e.t.work / "LANGUAGE.BAK";
  const std::string backup = ReadFile(backupPath);
  const bool hadBackup = e.before.backup.exists;
  const std::string older = hadBackup ? kOlderBackup : "";
  auto backupHolds = [&] {
    return fs::exists(backupPath) ? DescribeBytes(backup, older, kLoaded) : std::string("nothing");
  };
  // Its flush and rename come after the list is shown, before the first key.
  if (e.o.edited) {
    if (backup != kLoaded) wrong.push_back("LANGUAGE.BAK holds " + backupHolds());
  } else {
    const bool fine = backup == kLoaded || (hadBackup ? backup == older : !fs::exists(backupPath));
    if (!fine && !(!e.killed && Says(e.o.report, "LANGUAGE.BAK") &&
                   (Says(e.o.report, "incomplete") || Says(e.o.report, "damaged")))) {
      wrong.push_back("LANGUAGE.BAK holds " + backupHolds());
    }
    if (!e.o.started && e.code == 0 && !e.killed) {
      wrong.push_back("status 0 before the list was shown");
    }
  }
  // Whether the backup went in place or took the name alone.
  if (e.before.oldBackup.exists) {
    const std::string other = ReadFile(e.t.work / "OLD.BAK");
    if (other != older && other != kLoaded) {
      wrong.push_back("OLD.BAK, the older backup's other name, holds " +
                      DescribeBytes(other, older, kLoaded));
    }
  }
}

// Nothing else anywhere the program writes.
void JudgeStrays(const RunEnd& e, std::vector<std::string>& wrong) {
  const Tree& t = e.t;
  auto expected = [&](const fs::path& dir) {
    std::vector<std::string> names;
    if (dir == t.lang) names = e.layout.langNames;
    if (dir == t.data && e.layout.target(t).parent_path() == t.data) names = {"REAL.TXT"};
    if (dir == t.work) names = e.layout.workNames;
    return names;
  };
  // Killed at the entry of the rename that puts a new file in place, or of
  // the unlink that takes it away again after a failure, the new file is
  // complete under its hidden name: no call can give a file its final name
  // over an existing one without a name of its own first.
  const bool atTheRename =
      e.kill9 && (e.run.call.starts_with("rename") || e.run.call.starts_with("unlink"));
  for (const fs::path& dir : t.Places()) {
    const std::vector<std::string> want = expected(dir);
    for (const std::string& name : Entries(dir)) {
      if (RescueName(name) || std::find(want.begin(), want.end(), name) != want.end()) continue;
      if (dir == t.work && name == "LANGUAGE.BAK") continue;
      if (atTheRename && name.starts_with(".")) {
        const std::string held = ReadFile(dir / name);
        if (held == e.session || held == kLoaded) continue;
      }
      const std::string where = (dir / name).string().substr(t.root.string().size() + 1);
      if (!e.killed && Named(e, where)) continue;
      std::error_code error;
      const auto size = fs::file_size(dir / name, error);
      wrong.push_back("left " + where + (error ? "" : " (" + std::to_string(size) + " bytes)") +
                      (e.killed ? "" : " unreported"));
    }
  }
}

// Everything wrong with a run's end, one item each; empty: it kept
// everything it must.
std::vector<std::string> Judge(const FaultRun& run, const Tree& t, const Before& before,
                               const Outcome& o) {
  std::vector<std::string> wrong;
  if (!o.failure.empty()) wrong.push_back(o.failure);
  if (!o.exit.finished) return wrong;
  const std::string session = o.edited ? Edited(run.layout->edit) : kLoaded;
  const std::string bytes = ReadFile(run.layout->target(t));
  const RunEnd e{.run = run,
                 .layout = *run.layout,
                 .t = t,
                 .before = before,
                 .o = o,
                 .killed = o.exit.signalled,
                 .kill9 = run.fault == "signal=KILL",
                 .code = o.exit.code,
                 .reported = !o.report.empty(),
                 .session = session,
                 .bytes = bytes,
                 .whole = bytes == kLoaded || bytes == session};
  JudgeExit(e, wrong);
  const bool rescued = JudgeRescues(e, wrong);
  JudgeBytes(e, rescued, wrong);
  JudgeMeta(e, wrong);
  JudgeBackup(e, wrong);
  JudgeStrays(e, wrong);
  return wrong;
}

// The sweep -------------------------------------------------------------

bool Sanitized() {
#if defined(NIMBREL_SANITIZED)
  return true;
#else
  return false;
#endif
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Runs jobs 0..count-1 on the given number of threads.
template <class Job>
void InParallel(std::size_t count, unsigned threads, Job job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    pool.emplace_back([&] {
      for (std::size_t at; (at = next++) < count;) job(at);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

TEST(FaultSweep, EveryCallOfTheSaveTheBackupAndTheRescueFailedOrKilledLosesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "the sweep runs as root (its layouts need other owners)";
  if (Strace().empty()) GTEST_SKIP() << "strace is not installed";

  // The cores this process may run on (as nproc counts them).
  cpu_set_t allowed;
  const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? static_cast<unsigned>(CPU_COUNT(&allowed))
                             : std::max(1u, std::thread::hardware_concurrency());
  std::string mode = Env("NIMBREL_SWEEP");
  if (mode.empty()) mode = (cores >= 8 && !Sanitized()) ? "full" : "share";
  if (Sanitized()) mode = "share";
  const unsigned jobs = Env("NIMBREL_SWEEP_JOBS").empty()
                            ? std::min(4 * cores, 32u)
                            : static_cast<unsigned>(std::stoul(Env("NIMBREL_SWEEP_JOBS")));
  const std::string only = Env("NIMBREL_SWEEP_LAYOUT");
  ProgramPathFor(kSpareId);  // made once, before the threads

  // The occurrences, from one run of each layout's phases without a fault.
  // A clean-up's first failures come from the save's own occurrences, so
  // they are counted in a second round.
  struct Plan {
    const Layout* layout;
    Phase phase;
    std::string first;
  };
  std::vector<Plan> plans;
  std::vector<std::string> skipped;
  for (const Layout& layout : kLayouts) {
    if (!only.empty() && std::string(layout.name).find(only) == std::string::npos) continue;
    RunTree probe(layout);
    if (!probe.Built()) {
      skipped.push_back(layout.name);
      continue;
    }
    for (Phase phase : layout.phases) {
      if (phase != Phase::kCleanUp) plans.push_back({&layout, phase, ""});
    }
  }
  std::vector<FaultRun> all;
  auto countAll = [&](const std::vector<Plan>& round) {
    std::vector<Count> counts(round.size());
    InParallel(round.size(), jobs, [&](std::size_t i) {
      counts[i] = CountOccurrences(*round[i].layout, round[i].phase, round[i].first);
    });
    for (const Count& count : counts) {
      EXPECT_TRUE(count.failure.empty()) << count.failure;
      all.insert(all.end(), count.runs.begin(), count.runs.end());
    }
  };
  countAll(plans);
  // Each occurrence of the save's file calls, failed with one error, starts
  // a clean-up.
  std::vector<Plan> cleanUps;
  for (const FaultRun& r : all) {
    const auto& phases = r.layout->phases;
    if (r.phase != Phase::kSave || r.file == "terminal" ||
        std::find(phases.begin(), phases.end(), Phase::kCleanUp) == phases.end()) {
      continue;
    }
    const std::string first =
        r.call + ":error=" + FirstError(r.call) + ":when=" + std::to_string(r.occurrence);
    if (cleanUps.empty() || cleanUps.back().first != first || cleanUps.back().layout != r.layout) {
      cleanUps.push_back({r.layout, Phase::kCleanUp, first});
    }
  }
  countAll(cleanUps);
  const std::vector<FaultRun> runs = mode == "full" ? all : Share(all);

  // Each run on a tree of its own.
  struct Result {
    std::vector<std::string> wrong;
  };
  std::vector<Result> results(runs.size());
  const auto start = Clock::now();
  InParallel(runs.size(), jobs, [&](std::size_t i) {
    const FaultRun& run = runs[i];
    try {
      RunTree tree(*run.layout);
      const Tree& t = tree.Get();
      const Before before = Snapshot(*run.layout, t);
      std::vector<std::string> options = {"-o", "/dev/null", "-e", "inject=" + run.Inject()};
      std::string traced = run.call;
      if (!run.first.empty()) {
        options.insert(options.end(), {"-e", "inject=" + run.first});
        traced += "," + run.first.substr(0, run.first.find(':'));
      }
      options.insert(options.end(), {"-e", "trace=" + traced});
      const Outcome outcome = Perform(*run.layout, run.phase, t, options);
      results[i].wrong = Judge(run, t, before, outcome);
    } catch (const std::exception& error) {
      results[i].wrong = {std::string("the run failed: ") + error.what()};
    }
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::ostringstream findings;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (results[i].wrong.empty()) continue;
    ++failed;
    findings << runs[i].Describe() << ":";
    for (const std::string& w : results[i].wrong) findings << " [" << w << "]";
    findings << "\n";
  }
  std::map<std::string, int> perLayout, perPhase;
  for (const FaultRun& run : runs) {
    ++perLayout[run.layout->name];
    ++perPhase[PhaseName(run.phase)];
  }
  std::ostringstream summary;
  summary << "fault sweep (" << mode << ", " << jobs << " at once): " << runs.size() << " runs of "
          << all.size() << ", " << runs.size() - failed << " kept everything, " << failed
          << " did not, in " << static_cast<int>(seconds) << " s;";
  for (const auto& [name, n] : perLayout) summary << " " << name << " " << n;
  summary << ";";
  for (const auto& [name, n] : perPhase) summary << " " << name << " " << n;
  if (!skipped.empty()) {
    summary << "; skipped where the file system refused the layout:";
    for (const std::string& s : skipped) summary << " " << s;
  }
  std::printf("%s\n", summary.str().c_str());
  if (const std::string file = Env("NIMBREL_SWEEP_FINDINGS"); !file.empty()) {
    WriteFile(file, summary.str() + "\n" + findings.str());
  }
  EXPECT_EQ(failed, 0u) << findings.str();
}

}  // namespace
}  // namespace nimbrel::e2e
