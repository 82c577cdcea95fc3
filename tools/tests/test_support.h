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

namespace morvelt::tools::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvelt-tools-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// Little-endian CHN bytes: header, counts, and optionally the trailer's
// record type and energy coefficients.
inline std::string chn_bytes(const std::vector<unsigned> counts, int offset = 0,
                             int trailer_type = 0, std::vector<float> energy = {}) {
  std::string b(32, '\0');
  b[0] = '\xff';
  b[1] = '\xff';
  b[28] = static_cast<char>(offset & 0xff);
  b[29] = static_cast<char>((offset >> 8) & 0xff);
  b[30] = static_cast<char>(counts.size() & 0xff);
  b[31] = static_cast<char>((counts.size() >> 8) & 0xff);
  auto put32 = [&](unsigned v) {
    for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xff);
  };
  for (unsigned c : counts) put32(c);
  if (trailer_type != 0) {
    const auto t = static_cast<unsigned>(trailer_type) & 0xffffu;
    b += static_cast<char>(t & 0xff);
    b += static_cast<char>(t >> 8);
    b += std::string(2, '\0');
    for (float f : energy) {
      unsigned bits = 0;
      static_assert(sizeof bits == sizeof f);
      std::memcpy(&bits, &f, sizeof f);
      put32(bits);
    }
    b += std::string(500, '\0');
  }
  return b;
}

}  // namespace morvelt::tools::testing

#endif  // MORVELT_TOOLS_TEST_SUPPORT_H
