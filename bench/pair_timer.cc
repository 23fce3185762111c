// pair_timer: times a command against its yardstick on a loaded machine.
//
//   pair_timer [options] A... :: B... [:: Z...]
//
// Runs A and B (and Z, a fixed cost such as a bare start-up) alternately,
// one round after another, in an order that changes every round, and prints
//   MEDIAN_RATIO MIN_RATIO MAX_RATIO MEDIAN_A MEDIAN_B MEDIAN_Z ROUNDS
// (ratios of A to B taken within each round, times in seconds). Each run is
// a fork and exec of the command's words, timed with CLOCK_MONOTONIC from
// just before the fork to the end of the wait; setup commands, the
// truncation of the output file and the optional sync come before the clock
// starts. A run that exits with another status than the expected one (0
// unless --status says otherwise) stops the timer: a command that fails
// early would look fast.
//
//   pair_timer --peak CMD...   runs CMD once and prints its peak resident
//                              memory in kilobytes.
//
// Options:
//   --pairs N        timed rounds (default 7), after one untimed warm-up round
//   --warmup N       untimed rounds first (default 1)
//   --setup CMD      shell command run, untimed, before every run of A, B and Z
//   --setup-a CMD    ... before every run of A only (likewise --setup-b, --setup-z)
//   --stdout FILE    the runs' standard output goes to FILE, emptied before
//                    each run (default /dev/null, which some programs such
//                    as grep notice and then stop at the first match)
//   --sync           flush the file systems before each run
//   --minus-a        subtract Z's time from A's in each round
//   --minus-b        subtract Z's time from B's in each round
//   --scale-b K      multiply B's time by K (e.g. 5 for "5 runs of B")
//   --status N       the exit status A must end with (B and Z must end with 0)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "pair_stats.h"

namespace {

using tavik::bench::ratio_form;
using tavik::bench::round_times;

struct timed_command {
  std::vector<std::string> words;
  std::string setup;
};

struct options {
  int pairs = 7;
  int warmup = 1;
  std::string common_setup;
  std::string out_file = "/dev/null";
  bool sync = false;
  int a_status = 0;
  ratio_form form;
  std::vector<timed_command> commands;  // A, B, then Z if given
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "pair_timer: %s\n", message.c_str());
  std::exit(2);
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void redirect(int fd, const std::string& file, int flags) {
  const int opened = ::open(file.c_str(), flags, 0644);
  if (opened < 0 || ::dup2(opened, fd) < 0)
    _exit(126);
  ::close(opened);
}

// Starts `words` with standard input from /dev/null, standard output to
// `out_file` and standard error discarded; returns the child's id.
pid_t start(const std::vector<std::string>& words, const std::string& out_file) {
  std::vector<char*> argv;
  for (const std::string& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0)
    fail("cannot fork");
  if (pid == 0) {
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, out_file, O_WRONLY | O_CREAT);
    redirect(2, "/dev/null", O_WRONLY);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid`; returns its exit status (128 + signal when killed) and,
// through `peak_kb`, its peak resident memory.
int finish(pid_t pid, long* peak_kb = nullptr) {
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0)
    fail("cannot wait for a child");
  if (peak_kb != nullptr)
    *peak_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

void run_shell(const std::string& command) {
  if (command.empty())
    return;
  const int status = finish(start({"/bin/sh", "-c", command}, "/dev/null"));
  if (status != 0)
    fail("setup `" + command + "' exited with status " + std::to_string(status));
}

// One timed run of `c`, its setup and the emptying of the output first.
// `expected` is the exit status it must end with.
double time_run(const options& o, const timed_command& c, int expected) {
  run_shell(o.common_setup);
  run_shell(c.setup);
  if (o.out_file != "/dev/null" && ::truncate(o.out_file.c_str(), 0) != 0 && errno != ENOENT)
    fail("cannot empty " + o.out_file);
  if (o.sync)
    ::sync();
  const double begin = now();
  const int status = finish(start(c.words, o.out_file));
  const double seconds = now() - begin;
  if (status != expected)
    fail("`" + joined(c.words) + "' exited with status " + std::to_string(status));
  return seconds;
}

round_times time_round(const options& o, int round) {
  const int count = static_cast<int>(o.commands.size());
  double t[3] = {0, 0, 0};
  for (const int which : tavik::bench::round_order(round, count))
    t[which] =
        time_run(o, o.commands[static_cast<std::size_t>(which)], which == 0 ? o.a_status : 0);
  return {.a = t[0], .b = t[1], .z = t[2]};
}

int positive(const std::string& text, const char* what) {
  const int n = std::atoi(text.c_str());
  if (n < 0 || (n == 0 && std::string(what) == "--pairs"))
    fail(std::string(what) + " wants a positive count, not `" + text + "'");
  return n;
}

std::string* setup_of(options& o, const std::string& flag) {
  const std::size_t which = flag == "--setup-a" ? 0 : flag == "--setup-b" ? 1 : 2;
  while (o.commands.size() <= which)
    o.commands.emplace_back();
  return &o.commands[which].setup;
}

options parse(int argc, char** argv) {
  options o;
  o.commands.resize(2);
  int i = 1;
  const auto value = [&](const std::string& flag) -> std::string {
    if (i + 1 >= argc)
      fail(flag + " needs a value");
    return argv[++i];
  };
  for (; i < argc && std::string(argv[i]).starts_with("--"); ++i) {
    const std::string flag = argv[i];
    if (flag == "--pairs")
      o.pairs = positive(value(flag), "--pairs");
    else if (flag == "--warmup")
      o.warmup = positive(value(flag), "--warmup");
    else if (flag == "--setup")
      o.common_setup = value(flag);
    else if (flag == "--setup-a" || flag == "--setup-b" || flag == "--setup-z")
      *setup_of(o, flag) = value(flag);
    else if (flag == "--stdout")
      o.out_file = value(flag);
    else if (flag == "--sync")
      o.sync = true;
    else if (flag == "--minus-a")
      o.form.minus_a = true;
    else if (flag == "--minus-b")
      o.form.minus_b = true;
    else if (flag == "--scale-b")
      o.form.scale_b = std::atof(value(flag).c_str());
    else if (flag == "--status")
      o.a_status = std::atoi(value(flag).c_str());
    else
      fail("unknown option " + flag);
  }
  std::size_t which = 0;
  for (; i < argc; ++i) {
    if (std::string(argv[i]) == "::") {
      if (++which >= 3)
        fail("at most three commands (A :: B :: Z)");
      if (o.commands.size() <= which)
        o.commands.emplace_back();
      continue;
    }
    o.commands[which].words.push_back(argv[i]);
  }
  for (const timed_command& c : o.commands)
    if (c.words.empty())
      fail("usage: pair_timer [options] A... :: B... [:: Z...]");
  if ((o.form.minus_a || o.form.minus_b) && o.commands.size() < 3)
    fail("--minus-a and --minus-b need a third command Z");
  return o;
}

int peak(int argc, char** argv) {
  std::vector<std::string> words(argv + 2, argv + argc);
  if (words.empty())
    fail("usage: pair_timer --peak CMD...");
  long kb = 0;
  const int status = finish(start(words, "/dev/null"), &kb);
  if (status != 0)
    fail("`" + joined(words) + "' exited with status " + std::to_string(status));
  std::printf("%ld\n", kb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peak")
    return peak(argc, argv);
  const options o = parse(argc, argv);
  for (int r = 0; r < o.warmup; ++r)
    time_round(o, r);
  std::vector<round_times> rounds;
  for (int r = 0; r < o.pairs; ++r)
    rounds.push_back(time_round(o, r));
  const auto s = tavik::bench::summarize(rounds, o.form);
  std::printf("%.4f %.4f %.4f %.6f %.6f %.6f %d\n", s.median_ratio, s.min_ratio, s.max_ratio,
              s.median_a, s.median_b, s.median_z, o.pairs);
  return 0;
}
