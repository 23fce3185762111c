#include "core/commit.h"

#include <algorithm>

#include "core/backup.h"
#include "core/files.h"

namespace tavik::commit {

util::out_file& batch::open(const std::string& path, rank when) {
  std::unique_ptr<util::out_file> file = util::open_for_writing(path, true);
  file->hold_rename();
  files_.push_back({when, std::move(file)});
  return *files_.back().file;
}

void batch::commit() {
  std::vector<entry> files = std::move(files_);
  files_.clear();
  // Every file is finished before the first rename: a write error (a full
  // disk) then replaces nothing.
  for (entry& e : files)
    e.file->finish();
  std::stable_sort(files.begin(), files.end(),
                   [](const entry& a, const entry& b) { return a.when < b.when; });
  for (entry& e : files)
    e.file->publish();
}

}  // namespace tavik::commit
