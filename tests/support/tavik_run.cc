/*
 * Gives end-to-end tests a scratch directory, whole-file reading and writing, and two ways to
 * start the binary as a child process. run_tavik connects all three standard streams through pipes
 * and collects the output and the exit status, while run_tavik_and_kill discards the streams and
 * ends the child after a delay. Both build the argument text before the fork and wait for the
 * child, so no zombie process is left behind.
 */
#include "support/tavik_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavik::testing {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  const fs::path p(path);
  // A bare file name has an empty parent path, which create_directories would reject.
  if (p.has_parent_path())
    fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
  // template must be a writable string, and the result is read back from it.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tavik-test-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

temp_dir::~temp_dir() {
  // The overload with an error code does not report a failed removal by throwing, which would end
  // the program if it left a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string temp_dir::file(const std::string& relative) const { return path_ + "/" + relative; }
void temp_dir::write(const std::string& relative, const std::string& bytes) const {
  write_file(file(relative), bytes);
}
std::string temp_dir::read(const std::string& relative) const { return read_file(file(relative)); }
bool temp_dir::exists(const std::string& relative) const { return fs::exists(file(relative)); }

// Only files are recorded, so an empty directory that appears or vanishes makes no difference
// between two snapshots.
std::map<std::string, std::string> temp_dir::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(path_))
    if (e.is_regular_file())
      files[fs::relative(e.path(), path_).string()] = read_file(e.path().string());
  return files;
}

std::string tavik_binary() {
  if (const char* b = std::getenv("TAVIK_BINARY_OVERRIDE"))
    return b;
  return TAVIK_BINARY;
}

namespace {

// Takes ownership of the descriptor and reads until end of file, which arrives only when every
// copy of the pipe's write end is closed.
std::string drain(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

// The child's ends of the pipes are closed in the parent right after the fork, since an open write
// end here would keep drain from ever seeing end of file. Input, output and errors are then served
// at the same time, because a pipe holds a limited amount and a child blocked on one full stream
// would stop serving the others.
run_result run_tavik(const std::string& cwd, const std::vector<std::string>& args,
                     const run_options& options) {
  // The setting applies to the whole test process and is also inherited by the child across execv.
  // With it, a write to a closed pipe returns an error, which ends the feeder loop.
  std::signal(SIGPIPE, SIG_IGN);  // the child may exit without reading its input
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");
  const std::string binary = options.executable.empty() ? tavik_binary() : options.executable;
  std::vector<std::string> argv_text{options.program.empty() ? binary : options.program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The originals are closed after duplication. If the child kept in_pipe[1], its own standard
    // input would never reach end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    // _exit skips the exit handlers and buffered output copied from the parent. Code 126 marks a
    // failed chdir and 127 a failed execv.
    if (::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    // Applied after TERM is set, so an entry for TERM replaces or removes that default.
    for (const auto& [k, v] : options.env) {
      if (v == "\x01unset")
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    for (auto& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::thread feeder([fd = in_pipe[1], text = options.stdin_text] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  run_result r;
  std::thread err_reader([&] { r.err = drain(err_pipe[0]); });
  r.out = drain(out_pipe[0]);
  // The thread writes into r, so it must finish before r is returned.
  err_reader.join();
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL, number 9, gives
  // 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

bool run_tavik_and_kill(const std::string& cwd, const std::vector<std::string>& args,
                        long delay_us) {
  const std::string binary = tavik_binary();
  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    std::vector<char*> argv;
    for (auto& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::usleep(static_cast<useconds_t>(delay_us));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that ended before the kill stays a zombie until waitpid, so its process id cannot have
  // been reused. Its status then shows a normal exit, and the result is false.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace tavik::testing
