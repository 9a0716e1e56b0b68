// The pieces of paths and of the environment that differ from one
// operating system to another: a path's parts, joining, making a path
// absolute for a report, and the user's home and temporary directories.
#pragma once
#include <string>
namespace nimbrel {
// The directory part of path ("." when it has none), and its last part.
std::string DirectoryOf(const std::string& path);
std::string BaseName(const std::string& path);
// dir and name joined by the system's separator.
std::string JoinPath(const std::string& dir, const std::string& name);
// path made absolute against the current directory, for reports; path itself when that fails.
std::string AbsolutePath(const std::string& path);
// Whether path names a directory now (links followed).
bool IsDirectory(const std::string& path);
// The user's home directory ("" when unset or empty) and the temporary directory ($TMPDIR, else
// /tmp; on Windows GetTempPathW).
std::string HomeDirectory();
std::string TempDirectory();
// Whether path, its links followed, and name are one entry of the current
// directory spelled in two ways, on a file system whose names match without
// regard to case (FAT, exFAT, NTFS, a casefold directory), whatever inode
// numbers the two spellings give (FUSE may give each its own). Also true
// for the very same name.
bool SameEntryWithoutCase(const std::string& path, const std::string& name);
}  // namespace nimbrel
