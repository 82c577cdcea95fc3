// Temporary files and running the built program, for the tool's tests.
#ifndef MORVELT_TOOLS_TEST_SUPPORT_H
#define MORVELT_TOOLS_TEST_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "reader_fixtures.h"

namespace morvelt::tools::testing {

// The readers' scratch directory, for the tool's files too.
using TempDir = readers::ScratchDir;

using morvelt_test::slurp;

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

struct Run {
  int status;
  std::string out;
  std::string err;
};

// The built morvelt with the arguments, quoted for the shell.
inline std::string cli_command(const std::vector<std::string>& args) {
  std::string command = shell_quote(MORVELT_CLI_PATH);
  for (const std::string& a : args) command += " " + shell_quote(a);
  return command;
}

// Runs a shell command line; its stdout and stderr are captured unless the
// command redirects them itself (then they read as empty).
inline Run run_shell(const TempDir& dir, const std::string& command_line) {
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  const std::string command =
      "{ " + command_line + " ; } >" + shell_quote(out) + " 2>" + shell_quote(err);
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, slurp(out), slurp(err)};
}

// Runs the built morvelt with the arguments, standard input from /dev/null.
inline Run run_cli(const TempDir& dir, const std::vector<std::string>& args) {
  return run_shell(dir, cli_command(args) + " </dev/null");
}

inline std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace morvelt::tools::testing

#endif  // MORVELT_TOOLS_TEST_SUPPORT_H
