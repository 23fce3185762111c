// Fuzz target: TLK decoding, display of every entry, the text index, the
// --strfind scan, replacing and appending entries, and saving the table back:
// the saved table must load again with the very same entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "cli/queries.h"
#include "core/failure.h"
#include "core/stats.h"
#include "resources/load.h"
#include "resources/tlk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::freopen("/dev/null", "w", stdout);  // the loader's messages and the matches
  return 0;
}

namespace {

using namespace tavik;

// The saved form of `t` loads back to the same entries.
void check_round_trip(const tlk::tlk_table& t) {
  const tlk::tlk_table again = tlk::load_tlk("again.tlk", tlk::tlk_bytes(t));
  if (again.size() != t.size())
    std::abort();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!(again[i] == t[i]))
      std::abort();
}

// Patterns taken from the input's last bytes, so that searches find hits.
std::deque<std::string> patterns_of(const std::string& bytes) {
  const std::size_t n = bytes.size();
  std::deque<std::string> out = {"a", std::string(1, '\0')};
  if (n >= 3)
    out.push_back(bytes.substr(n - 3));
  if (n >= 1)
    out.push_back(std::string(1, bytes[n - 1]));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A failed step stays the running timing category; start each input afresh.
  stats::unwind_to(1);
  stats::stats_reset();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const tlk::tlk_table t = tlk::load_tlk("fuzz.tlk", bytes);
    if (t.size() > 4096)
      return 0;
    for (std::size_t i = 0; i < t.size(); ++i)
      tlk::tlk_display_one_line(t, static_cast<std::int64_t>(i));
    const tlk::text_index index(t);
    if (!t.empty()) {
      try {
        tlk::find_tlk_string_indexed({std::string(t.text(0)), t.sound(0), "", ""}, t, t, index);
      } catch (const error&) {
      }
    }
    check_round_trip(t);
    load::game g;
    g.dialog = t;
    g.dialogf = t;
    load::index_tlk(g);
    queries::find_strings(g, patterns_of(bytes));
    const tlk::tlk_entry added{.flags = 7, .sound = "SND", .volume = 0, .pitch = 0, .text = "new"};
    if (!t.empty())
      load::set_string(g, static_cast<std::int64_t>(size % t.size()), added, added);
    load::append_strings(g, {{.pair = {"one", "", "une", ""}, .strref = 0}});
    queries::find_strings(g, {"new", "une"});
    check_round_trip(g.dialog);
    check_round_trip(*g.dialogf);
  } catch (const error&) {
  }
  return 0;
}
