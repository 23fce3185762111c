// append_bench [N...]: N APPEND actions to one 2DA table in one component
// against a single APPEND of the same N lines, on a small generated game
// (default N: 250, 500 and 1000). Prints both times and their ratio; the
// written tables are compared, and must be identical.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/install_fixture.h"

namespace {

using tavik::testing::install_fixture;

tavik::testing::game_spec table_game() {
  tavik::testing::game_spec g;
  g.strings({"zero"});
  std::string table = "2DA V1.0\r\n*\r\n      NAME  VALUE\r\n";
  for (int i = 0; i < 100; ++i)
    table +=
        std::to_string(i) + "  ROW" + std::to_string(i) + "  " + std::to_string(i * 7) + "\r\n";
  g.add("BIGTABLE", "2DA", table);
  return g;
}

std::string row(int i) { return std::to_string(100 + i) + "  NEW" + std::to_string(i) + "  1"; }

// Seconds to run `actions`, and the table written.
std::pair<double, std::string> timed(const std::string& actions) {
  install_fixture f(table_game());
  const auto start = std::chrono::steady_clock::now();
  const auto r = f.run_actions(actions);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.failure.empty()) {
    std::fprintf(stderr, "append_bench: %s\n", r.failure.c_str());
    std::exit(1);
  }
  return {seconds, f.dir().read("override/BIGTABLE.2DA")};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts = {250, 500, 1000};
  if (argc > 1) {
    counts.clear();
    for (int i = 1; i < argc; ++i)
      counts.push_back(std::atoi(argv[i]));
  }
  for (const int n : counts) {
    std::string many, lines;
    for (int i = 0; i < n; ++i) {
      many += "APPEND ~BIGTABLE.2DA~ ~" + row(i) + "~\n";
      lines += (i == 0 ? "" : "\r\n") + row(i);
    }
    const auto [t_many, table_many] = timed(many);
    const auto [t_one, table_one] = timed("APPEND ~BIGTABLE.2DA~ ~" + lines + "~\n");
    std::printf(
        "append: %5d APPEND actions %8.4fs vs one APPEND of %5d lines %8.4fs  ratio %7.1f%s\n", n,
        t_many, n, t_one, t_many / t_one, table_many == table_one ? "" : "  (TABLES DIFFER)");
  }
  return 0;
}
