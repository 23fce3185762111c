// Helpers of the end-to-end tests: a temporary folder that is removed at the
// end of the test, and running the real tavik binary inside it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavik::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object is destroyed.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string file(const std::string& relative) const;
  // Writes bytes, creating parent directories.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Every regular file below the directory (relative path -> bytes), for
  // before/after comparisons.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::string path_;
};

struct run_result {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct run_options {
  std::string stdin_text;                  // fed to standard input, then closed
  std::map<std::string, std::string> env;  // set (or, when the value is "\x01unset", removed)
  std::string program = "";                // argument 0; default: the binary's path
  std::string executable = "";             // the file run; default: tavik_binary()
};

inline run_options with_stdin(std::string text) {
  run_options o;
  o.stdin_text = std::move(text);
  return o;
}
inline run_options with_env(std::map<std::string, std::string> env) {
  run_options o;
  o.env = std::move(env);
  return o;
}

// Runs the tavik binary in `cwd` with `args` (without argument 0). TERM is
// "xterm" unless `options.env` says otherwise, so the usage never pauses.
run_result run_tavik(const std::string& cwd, const std::vector<std::string>& args,
                     const run_options& options = {});

// Starts the tavik binary in `cwd` with `args` (standard input and output
// /dev/null), sends it SIGKILL after `delay_us` microseconds and waits for
// it. True when the kill arrived before the program ended by itself.
bool run_tavik_and_kill(const std::string& cwd, const std::vector<std::string>& args,
                        long delay_us);

// The path of the built binary.
std::string tavik_binary();

// Reads a whole file; throws std::runtime_error when it cannot.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace tavik::testing
