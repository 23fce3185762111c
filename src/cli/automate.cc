/*
 * Writes a COPY block for each supported resource file in the listed folders, with SAY lines for
 * string numbers found in it. Control runs from automate through automate_directory and
 * automate_file to file_strings, which picks the area or the item layout; both hand their offsets
 * to say, the one place that reads, filters and prints a number. Lines collect in a string owned
 * by the caller, so those found before an exception can still be written.
 */
#include "cli/automate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/eff_table.h"
#include "core/bytes.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "resources/tlk.h"

namespace tavik::automate {
namespace {

// Holds references, so it must not outlive the game and the output string it was built from.
struct say_context {
  const load::game& game;
  std::int64_t minimum;
  std::string& out;
};

// "  SAY label ~text~ female" for the string number at `offset`, when it
// lies above the minimum and inside DIALOG.TLK.
void say(const say_context& c, std::string_view bytes, std::int64_t offset,
         const std::string& label) {
  // Tested before the cast to size_t, which would turn a negative offset into a huge one.
  if (offset < 0)
    throw Failure("string field outside the data");
  const std::int32_t n = util::read_le32(bytes, static_cast<std::size_t>(offset));
  // The minimum itself is left out: with 62169 the first number that can appear is 62170.
  // 0xFFFFFFFF reads as -1, which n > 0 drops even under a negative minimum.
  if (n > c.minimum && n > 0 && n < static_cast<std::int64_t>(c.game.dialog.size()))
    c.out += util::format("  SAY %s %s %s\n", label, tlk::tlk_display(c.game.dialog, n),
                          tlk::tlk_display_optional(c.game.dialogf, n));
}

void item_strings(const say_context& c, std::string_view ext, std::string_view bytes) {
  say(c, bytes, 8, "NAME1");
  say(c, bytes, 12, "NAME2");
  if (ext == "ITM" || ext == "SPL")
    say(c, bytes, 80, "UNIDENTIFIED_DESC");
  if (ext == "ITM")
    say(c, bytes, 84, "DESC");
  if (ext == "CRE")
    return;  // creature effects are not examined
  for (const eff_table::effect& e : eff_table::read_item_effects(bytes)) {
    if (e.opcode != 139)
      continue;
    // The offset doubles as the label: an effect at 0x9a gives "SAY 0x9e".
    const std::int64_t at = e.offset + 4;
    say(c, bytes, at, util::format("0x%x", at));
  }
}

void area_strings(const say_context& c, std::string_view bytes) {
  if (bytes.size() < 8)
    throw Failure("area file shorter than its signature");
  const std::string_view sig = bytes.substr(0, 8);
  std::size_t count_at = 0;
  if (sig == "AREAV1.0")
    count_at = 0x5A;
  else if (sig == "AREAV9.1")
    count_at = 0x6A;
  else {
    c.out += util::format("  // %s files not supported\n", std::string(sig));
    return;
  }
  const int count = util::read_le16(bytes, count_at);
  // Going through uint32_t keeps a table offset of 0x80000000 or more positive; widening the
  // signed value would make it negative.
  const std::int64_t table = static_cast<std::uint32_t>(util::read_le32(bytes, count_at + 2));
  for (int i = 0; i < count; ++i) {
    // With the table at 0x11c (284), region 1 gives 284 + 196 + 100 = 580, so its label is 0x244.
    const std::int64_t at = table + 196 * static_cast<std::int64_t>(i) + 100;
    say(c, bytes, at, util::format("0x%x", at));
  }
}

std::string extension_of(const std::string& path) {
  return util::to_upper(util::split_resource_name(path).second);
}

void automate_file(const load::game& g, std::int64_t minimum, std::FILE* channel,
                   const std::string& path, const std::string& entry) {
  const std::string ext = extension_of(path);
  if (ext != "ARE" && ext != "CRE" && ext != "ITM" && ext != "SPL") {
    util::log_and_print("Not automating [%s]\n", path);
    return;
  }
  // Goes out before the file is read, so the COPY line stands even when loading fails.
  util::channel_printf(channel, "\nCOPY %-30s %-30s\n", "~" + path + "~",
                       "~override/" + entry + "~");
  std::string lines;
  try {
    const std::string bytes = util::load_file(path);
    file_strings(g, ext, bytes, minimum, lines);
    util::write_channel(channel, lines);
  } catch (const std::exception& e) {
    util::write_channel(channel, lines);
    util::log_and_print("Error automating [%s] : %s\n", path, failure_text(e));
  }
}

struct dir_closer {
  void operator()(DIR* d) const { closedir(d); }
};

// The entries of `dir` in the order the system returns them. A failure in
// the walk that automate_file does not catch ends this directory silently.
void automate_directory(const load::game& g, std::int64_t minimum, std::FILE* channel,
                        const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0)
    throw Sys_error(dir + ": " + std::strerror(errno));
  if (S_ISREG(st.st_mode))
    return;
  const std::unique_ptr<DIR, dir_closer> handle(opendir(dir.c_str()));
  if (!handle)
    throw Sys_error(dir + ": " + std::strerror(errno));
  // Failures before this point leave automate and end its loop over the directories; those inside
  // the try end just this directory.
  try {
    while (const dirent* entry = readdir(handle.get())) {
      const std::string name = entry->d_name;
      const std::string path = dir + "/" + name;
      // Subdirectories are not entered, and "." and ".." drop out with them.
      if (util::file_size(path) == 0 || util::is_directory(path))
        continue;
      automate_file(g, minimum, channel, path, name);
    }
  } catch (const std::exception&) {
    // The walk of this directory ends; the next one is still automated.
  }
}

}  // namespace

void file_strings(const load::game& g, std::string_view ext, std::string_view bytes,
                  std::int64_t minimum, std::string& out) {
  const say_context c{g, minimum, out};
  // Anything but ARE is read with the item layout, so callers must pass one of the four known
  // extensions in upper case.
  if (ext == "ARE")
    area_strings(c, bytes);
  else
    item_strings(c, ext, bytes);
}

void automate(const load::game& g, const std::deque<std::string>& directories, std::int64_t minimum,
              std::FILE* channel) {
  for (const std::string& dir : directories)
    automate_directory(g, minimum, channel, dir);
}

}  // namespace tavik::automate
