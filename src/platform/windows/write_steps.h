// The steps of a whole-file write on Windows, one way of writing a file:
// the rules decided at the write's start (write_start.cpp), the
// replacement (replace.cpp), the rewrite in place (in_place.cpp) and the
// program's own file's rules (own_file.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "platform/windows/file_calls.h"

namespace nimbrel {

// The rules of one write, decided once, at its start.
struct WritePolicy {
  // Links are followed to the file they name (a link stays a link); else
  // the name itself takes the new file, whatever it was.
  bool followLinks = true;
  // A file a new one can't stand in for is rewritten in place; else such
  // a write fails.
  bool mayGoInPlace = true;
  // A new file standing in for an old one gets its owner; else it is the
  // user's.
  bool keepOwner = true;
  // Where a rewrite in place puts the new bytes before the first old one
  // is overwritten; none: nowhere.
  const KeepCopy* keepCopy = nullptr;
  // The file must still be this one when it is written; none: any.
  const FileIdentity* loaded = nullptr;
  Durability durability = Durability::kDurable;
};

// The program's own file's rules (LANGUAGE.BAK).
WritePolicy OwnFilePolicy(Durability durability);

// Every whole-file write, the program's own file's included (ownFile).
UnfinishedWrite StartWrite(const std::string& path, std::string_view bytes, Durability durability,
                           FileWriter& writer, const KeepCopy* keepCopy, const FileIdentity* loaded,
                           bool ownFile);

// What a write found at its name, before anything was written.
struct Standing {
  bool exists = false;
  // The whole name of the file that ends up holding the bytes.
  std::wstring target;
  // The file itself, opened to read and write; invalid for a new file and a
  // link the program's own file replaces.
  FileHandle writable;
  // Why a new file can't stand in for it, nullptr when one can.
  const char* inPlaceBecause = nullptr;
};

// Creates the new file beside standing.target that is to take its name,
// hidden and marked to go at its close, with the original's owner where
// the policy keeps it. Invalid when a new file can't stand in after all
// and the policy lets the write go in place (standing.inPlaceBecause says
// why); throws when the write fails.
FileHandle MakeReplacement(const std::string& path, Standing& standing, const WritePolicy& policy,
                           FileWriter& writer, std::wstring& temp);

// Rewrites the open file in place up to its last byte and the cut to their
// length, after the policy's copy is kept; gives its descriptor, to be
// flushed by the write's finish.
int RewriteInPlace(const std::string& path, Standing& standing, std::string_view bytes,
                   const WritePolicy& policy, FileWriter& writer);
// Flushes and closes a rewrite in place.
void FinishInPlace(const std::string& path, int fd, FileWriter& writer);

// Whether a new file must take the name with a plain rename: the name is a
// link (which the program's own file replaces itself) or one of several
// names of a file (the others keep the old file). ReplaceFileW would go
// through the link, or merge with the shared file.
bool TakesNameByRename(const std::wstring& target);

}  // namespace nimbrel
