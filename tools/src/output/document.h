// The three output formats as pieces of one document, so that each file's
// part can be rendered on its own (by the thread that searched it) and
// written as soon as the files before it are: the output streams, nothing
// is kept for all files.
#ifndef MORVELT_TOOLS_DOCUMENT_H
#define MORVELT_TOOLS_DOCUMENT_H

#include <optional>
#include <string>
#include <string_view>

#include "search.h"

namespace morvelt::tools {

enum class OutputFormat { table, csv, json };

std::optional<OutputFormat> parse_output_format(std::string_view name);

struct DocumentParts {
  std::string start;    // before the first file
  std::string between;  // between two files
  std::string end;      // after the last
};

// background: the run corrects by a background (the CSV header names its
// columns).
DocumentParts document_parts(OutputFormat format, bool background = false);

// One file's part. heading: with several files, the table names each.
std::string render_file(OutputFormat format, const FileResult& result, bool heading);

// A file that could not be read or searched (the message also goes to
// stderr): an "error" entry in JSON, '#' lines in the table and the CSV.
std::string render_failure(OutputFormat format, const std::string& name, const std::string& message,
                           bool heading);

std::string render_table(const FileResult& result, bool heading);
std::string render_csv(const FileResult& result);
std::string render_json(const FileResult& result);
std::string render_json_failure(const std::string& name, const std::string& message);
std::string render_csv_failure(const std::string& name, const std::string& message);
std::string render_table_failure(const std::string& name, const std::string& message, bool heading);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_DOCUMENT_H
