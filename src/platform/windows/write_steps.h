// The steps of a whole-file write on Windows, each way of writing in a file
// of its own: the start, where the file is looked at and the way chosen by
// the write's rules (write_start.cpp), the replacement (replace.cpp), the
// rewrite in place (in_place.cpp); the program's own file takes the
// replacement's steps under its own rules. A new file standing in for an old one gets its owner
// where the rules let the write go in place, which is where it goes when
// the owner can't be given; the program's own file is the user's.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "platform/windows/file_calls.h"

namespace nimbrel {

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

// The steps that make and finish an UnfinishedWrite, which they fill in.
struct WriteSteps {
  static UnfinishedWrite Start(const std::string& path, std::string_view bytes,
                               const WritePolicy& policy, FileWriter& writer);
  // Flushes the new file and puts it in the original's place.
  static void FinishReplacement(UnfinishedWrite& write);
  // Flushes and closes a rewrite in place.
  static void FinishInPlace(UnfinishedWrite& write);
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
// Whether a new file must take the name with a plain rename: the name is a
// link (which the program's own file replaces itself) or one of several
// names of a file (the others keep the old file). ReplaceFileW would go
// through the link, or merge with the shared file.
bool TakesNameByRename(const std::wstring& target);

}  // namespace nimbrel
