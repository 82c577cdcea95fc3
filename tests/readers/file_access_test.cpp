// read_spectrum_file on what a path can name: regular files, standard
// input, pipes, devices and directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "reader_fixtures.h"
#include "readers/read.h"

namespace morvelt::readers {
namespace {

using Counts = std::vector<double>;

// Standard input replaced by a descriptor for the scope of the object.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) {
    if (saved_ < 0 || ::dup2(fd, STDIN_FILENO) < 0) std::abort();
    ::close(fd);
  }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

int pipe_holding(const std::string& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  // Small enough for the pipe's buffer: no writer thread needed.
  if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  ::close(ends[1]);
  return ends[0];
}

TEST(ReadFile, DashAndDevStdinReadStandardInput) {
  for (const char* path : {"-", "/dev/stdin"}) {
    SCOPED_TRACE(path);
    const StdinFrom in(pipe_holding("$DATA:\n0 2\n4 5 6\n"));
    const Spectrum s = read_spectrum_file(path);
    EXPECT_EQ(s.format, "spe");
    EXPECT_EQ(s.counts, (Counts{4, 5, 6}));
  }
  const StdinFrom empty(pipe_holding(""));
  EXPECT_EQ(error_of([] { read_spectrum_file("-"); }), "file is empty");
}

// Over the cap: a regular file by its size, standard input as it is read.
// The file is sparse, so it costs no disk.
TEST(ReadFile, SizeCapOnFilesAndStandardInput) {
  const ScratchDir dir;
  const std::string big = dir.file("big.txt");
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_file_bytes + 1)), 0);
    ::close(fd);
  }
  EXPECT_NE(error_of([&] {
              read_spectrum_file(big);
            }).find("file has 268435457 bytes, more than the 268435456 bytes accepted"),
            std::string::npos);
  const StdinFrom in(::open(big.c_str(), O_RDONLY));
  EXPECT_EQ(error_of([] { read_spectrum_file("-"); }), "more than the 268435456 bytes accepted");
}

// A FIFO with no writer used to block the open for ever.
TEST(ReadFile, WhatIsNotARegularFileIsRefusedAtOnce) {
  const ScratchDir dir;
  const std::string fifo = dir.file("spectrum.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {fifo, "not a regular file (a pipe); use '-' to read standard input"},
      {"/dev/zero", "not a regular file (a character device)"},
      {"/dev/null", "not a regular file (a character device)"},
      {dir.file(""), "is a directory"},
      {dir.file("missing.txt"), "cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { read_spectrum_file(c.path); }), c.message) << c.path;
  }
}

TEST(ReadFile, RegularFilesOfEachFormat) {
  const ScratchDir dir;
  const std::string text = dir.write("a.txt",
                                     "\xEF\xBB\xBF"
                                     "1\n2\n");
  EXPECT_EQ(read_spectrum_file(text).counts, (Counts{1, 2}));
  const std::string chn = dir.write("a.chn", chn_bytes({3, 4}));
  EXPECT_EQ(read_spectrum_file(chn).format, "chn");
  const std::string n42 =
      dir.write("a.xml", "<N42><Spectrum><ChannelData>5 6</ChannelData></Spectrum></N42>");
  EXPECT_EQ(read_spectrum_file(n42).counts, (Counts{5, 6}));
}

}  // namespace
}  // namespace morvelt::readers
