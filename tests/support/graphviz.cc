/*
 * Runs `dot` through the shell on files in a temporary folder, then picks node and edge titles out
 * of the SVG text by plain searching.
 */
#include "support/graphviz.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/tavik_run.h"

namespace tavik::testing {

bool have_dot() { return std::system("dot -V >/dev/null 2>&1") == 0; }

// Output and errors go through files, which are read only if they exist, so a failed run still
// returns its exit code and messages. If the shell did not exit normally, the exit code is -1.
rendered_svg render_svg(const std::string& dot_text) {
  temp_dir dir;
  dir.write("in.dot", dot_text);
  const std::string command = "dot -Tsvg -o '" + dir.file("out.svg") + "' '" + dir.file("in.dot") +
                              "' 2>'" + dir.file("err.txt") + "'";
  rendered_svg r;
  const int status = std::system(command.c_str());
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (dir.exists("out.svg"))
    r.svg = dir.read("out.svg");
  if (dir.exists("err.txt"))
    r.errors = dir.read("err.txt");
  return r;
}

namespace {

// The text of every <title> that follows `class="KIND"`.
std::set<std::string> titles_of(const std::string& svg, const std::string& kind) {
  std::set<std::string> out;
  const std::string marker = "class=\"" + kind + "\">";
  for (std::size_t at = svg.find(marker); at != std::string::npos; at = svg.find(marker, at + 1)) {
    const std::size_t open = svg.find("<title>", at);
    const std::size_t close = svg.find("</title>", open);
    if (open == std::string::npos || close == std::string::npos)
      break;
    std::string title = svg.substr(open + 7, close - open - 7);
    // Titles are escaped in the SVG: "s0&#45;&gt;s1" has to become "s0->s1" to match the names
    // tests use. Other entities stay as they are.
    for (const auto& [entity, text] : {std::pair{"&#45;", "-"}, std::pair{"&gt;", ">"}})
      for (std::size_t e = title.find(entity); e != std::string::npos; e = title.find(entity))
        title.replace(e, std::string(entity).size(), text);
    out.insert(title);
  }
  return out;
}

}  // namespace

svg_graph svg_elements(const std::string& svg) {
  return {titles_of(svg, "node"), titles_of(svg, "edge")};
}

}  // namespace tavik::testing
