// The outputs of one run, replaced as one unit. Each file is written to a
// temporary file beside its target; `commit` renames them all into place
// when every one has been written, so a run that fails half-way replaces
// nothing. The renames go string tables first (DIALOGF.TLK, then
// DIALOG.TLK), then the files that refer to them: a run killed between two
// renames leaves a game whose files name only strings that exist (extra
// strings that nothing names yet are harmless).
//
// Example (the end of a run, or of an install):
//   commit::batch outputs;
//   util::out_file& tlk = outputs.open("dialog.tlk", commit::rank::strings);
//   tlk.write(bytes);
//   tlk.close();       // finished; the rename waits for commit
//   ...                // a failure here removes the temporary files
//   outputs.commit();  // every file renamed, in rank order
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/files.h"

namespace tavik::commit {

// When a file is renamed: every file of an earlier rank before any of a
// later one; files of one rank in the order they were opened (so of two
// files with one target, the one opened last is the one kept).
enum class rank {
  female_strings,  // DIALOGF.TLK
  strings,         // DIALOG.TLK
  referring,       // everything else: dialogues, scripts, texts
};

class batch {
 public:
  batch() = default;
  // Removes the temporary file of every output not committed; no target
  // is touched.
  ~batch() = default;
  // A batch owns its temporary files; it is neither copied nor moved.
  batch(const batch&) = delete;
  batch& operator=(const batch&) = delete;

  // Opens `path` with util::open_for_writing (which backs the old file up
  // at once, when a backup directory is active) for a rename at commit.
  // Write it and `close` it as any out_file; the reference stays valid
  // until commit or the batch's end. Throws what open_for_writing throws.
  util::out_file& open(const std::string& path, rank when = rank::referring);

  // Finishes any file not yet closed, then renames every file into place in
  // rank order and empties the batch. Throws Sys_error at the first file
  // that cannot be finished or renamed: the files before it are in place,
  // the temporary files of the rest are removed.
  void commit();

  bool empty() const { return files_.empty(); }

 private:
  struct entry {
    rank when;
    std::unique_ptr<util::out_file> file;
  };
  std::vector<entry> files_;
};

}  // namespace tavik::commit
