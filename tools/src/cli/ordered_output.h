// Output of files searched in parallel, written in input order as soon as
// every file before is done, so that a long run streams and keeps only the
// rendered text of files that finished early.
#ifndef MORVELT_TOOLS_ORDERED_OUTPUT_H
#define MORVELT_TOOLS_ORDERED_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output/document.h"

namespace morvelt::tools {

struct FileOutput {
  std::string out;       // the file's part of the document; empty: none
  std::string messages;  // whole lines for stderr
  std::string name;      // for the progress line
};

class OrderedOutput {
 public:
  // progress: show "[k/n] name" on stderr (a terminal) as files are written.
  OrderedOutput(std::FILE* out, std::FILE* err, std::size_t count, DocumentParts parts,
                bool progress);

  // Writes parts.start.
  void start();
  // Thread-safe. Keeps file `index`'s output and writes every file that is
  // now next in order.
  void put(std::size_t index, FileOutput output);
  // Writes parts.end and flushes.
  void finish();

  // A write to `out` failed; later files need not be searched.
  bool failed() const;
  // Why, as strerror says it.
  std::string failure() const;

 private:
  void write(const std::string& text);
  void write_ready();

  std::FILE* out_;
  std::FILE* err_;
  DocumentParts parts_;
  bool progress_;
  mutable std::mutex lock_;
  std::vector<std::optional<FileOutput>> pending_;
  std::size_t next_ = 0;
  bool wrote_part_ = false;
  int error_ = 0;  // errno of the first failed write
};

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_ORDERED_OUTPUT_H
