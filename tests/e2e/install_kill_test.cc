// An install or uninstall killed at any moment is recovered by the next run:
// afterwards every component's files are either all as before it or all as
// after it, the log lists exactly the components whose files are in place,
// and uninstalling everything gives back the original game folder.
//
// TAVIK_KILL_ROUNDS sets the number of kills per test (default 8), and
// TAVIK_KILL_SEED the random seed (default: the time), which a failure prints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>

#include "support/game_builder.h"
#include "support/mod_builder.h"
#include "support/tavik_run.h"

namespace tavik::testing {
namespace {

constexpr int kComponents = 3;

std::string replaced(int c, int k) {
  return "override/R" + std::to_string(c) + "_" + std::to_string(k) + ".ITM";
}
std::string added(int c, int k) {
  return "override/N" + std::to_string(c) + "_" + std::to_string(k) + ".ITM";
}
std::string payload(const std::string& tag) {
  return tag + std::string(30000, static_cast<char>('a' + tag.size() % 26));
}

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtol(v, nullptr, 10) : fallback;
}

class InstallKill : public ::testing::Test {
 protected:
  // Half replace game files, half are new.
  explicit InstallKill(int files_per_component = 6) : files_per_component_(files_per_component) {}

  void SetUp() override {
    game_spec plan;
    plan.strings({"zero"});
    for (int c = 0; c < kComponents; ++c)
      for (int k = 0; k < files_per_component_ / 2; ++k)
        plan.files[replaced(c, k)] = payload("original " + replaced(c, k));
    plan.build(dir.path());
    original = game_files();
    for (int c = 0; c < kComponents; ++c) {
      std::string actions;
      for (int k = 0; k < files_per_component_ / 2; ++k) {
        const std::string r = "r" + std::to_string(c) + std::to_string(k);
        const std::string a = "a" + std::to_string(c) + std::to_string(k);
        mod.file(r, payload("mod " + r)).file(a, payload("mod " + a));
        actions += "COPY ~mymod/" + r + "~ ~" + replaced(c, k) + "~\n";
        actions += "COPY ~mymod/" + a + "~ ~" + added(c, k) + "~\n";
      }
      mod.component("Part " + std::to_string(c), actions);
    }
    mod.write(dir);
    seed = static_cast<unsigned>(
        env_number("TAVIK_KILL_SEED", std::chrono::steady_clock::now().time_since_epoch().count()));
    rounds = static_cast<int>(env_number("TAVIK_KILL_ROUNDS", 8));
  }

  std::map<std::string, std::string> game_files() const {
    return snapshot_without(dir, {"mymod/", "Tavik.log"});
  }

  // The components the log lists as installed; fails on a change in progress.
  std::set<int> logged() const {
    const std::string log = dir.exists("Tavik.log") ? dir.read("Tavik.log") : "";
    EXPECT_EQ(log.find("In Progress"), std::string::npos) << log;
    std::set<int> installed;
    for (int c = 0; c < kComponents; ++c)
      if (log.find("~mymod/mymod.tp2~ #0 #" + std::to_string(c) + "\r\n") != std::string::npos)
        installed.insert(c);
    return installed;
  }

  // Every file of every component agrees with the log; no stray files.
  void expect_consistent(const std::string& when) const {
    const std::set<int> installed = logged();
    std::map<std::string, std::string> expected = original;
    for (int c : installed) {
      for (int k = 0; k < files_per_component_ / 2; ++k) {
        const std::string r = "r" + std::to_string(c) + std::to_string(k);
        const std::string a = "a" + std::to_string(c) + std::to_string(k);
        expected[replaced(c, k)] = payload("mod " + r);
        expected[added(c, k)] = payload("mod " + a);
      }
    }
    const auto files = game_files();
    for (const auto& [name, bytes] : expected)
      EXPECT_TRUE(files.count(name) && files.at(name) == bytes) << when << ": " << name;
    for (const auto& [name, bytes] : files)
      EXPECT_TRUE(expected.count(name)) << when << ": stray " << name;
  }

  // A run that only reads the log: end of input stops every question.
  void recover() { run_tavik(dir.path(), {mod.tp2_path()}); }

  void uninstall_everything(const std::string& when) {
    run_tavik(dir.path(), {"--uninstall", mod.tp2_path()});
    EXPECT_EQ(game_files(), original) << when;
    EXPECT_TRUE(logged().empty()) << when;
  }

  // How long an uninterrupted run of `args` takes, in microseconds.
  long duration_of(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    run_tavik(dir.path(), args);
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  }

  void kill_installs() {
    const long full = duration_of({"--yes", mod.tp2_path()});
    uninstall_everything("after the timing run");
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, full);
    for (int round = 0; round < rounds; ++round) {
      const long after = delay(random);
      const std::string when = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                               " kill after " + std::to_string(after) + "us";
      run_tavik_and_kill(dir.path(), {"--yes", mod.tp2_path()}, after);
      recover();
      expect_consistent(when);
      uninstall_everything(when);
      if (HasFailure())
        return;
    }
  }

  void kill_uninstalls() {
    run_tavik(dir.path(), {"--yes", mod.tp2_path()});
    const long full = duration_of({"--uninstall", mod.tp2_path()});
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, full);
    for (int round = 0; round < rounds; ++round) {
      const long after = delay(random);
      const std::string when = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                               " kill after " + std::to_string(after) + "us";
      run_tavik(dir.path(), {"--yes", mod.tp2_path()});
      ASSERT_EQ(logged().size(), static_cast<std::size_t>(kComponents)) << when;
      run_tavik_and_kill(dir.path(), {"--uninstall", mod.tp2_path()}, after);
      recover();
      expect_consistent(when);
      uninstall_everything(when);
      if (HasFailure())
        return;
    }
  }

  const int files_per_component_;
  temp_dir dir;
  mod_spec mod;
  std::map<std::string, std::string> original;
  unsigned seed = 0;
  int rounds = 0;
};

TEST_F(InstallKill, KilledInstallIsRolledBackOrComplete) { kill_installs(); }

TEST_F(InstallKill, KilledUninstallIsFinishedOrUndone) { kill_uninstalls(); }

// Components long enough for the restore to spread their files over threads.
class InstallKillMany : public InstallKill {
 protected:
  InstallKillMany() : InstallKill(40) {}
};

TEST_F(InstallKillMany, KilledInstallIsRolledBackOrComplete) { kill_installs(); }

TEST_F(InstallKillMany, KilledUninstallIsFinishedOrUndone) { kill_uninstalls(); }

}  // namespace
}  // namespace tavik::testing
