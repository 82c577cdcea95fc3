#include "output/document.h"

#include "output/columns.h"

namespace morvelt::tools {

std::optional<OutputFormat> parse_output_format(std::string_view name) {
  if (name == "table") return OutputFormat::table;
  if (name == "csv") return OutputFormat::csv;
  if (name == "json") return OutputFormat::json;
  return std::nullopt;
}

DocumentParts document_parts(OutputFormat format, bool background) {
  switch (format) {
    case OutputFormat::table:
      return {"", "\n", ""};
    case OutputFormat::csv:
      return {csv_header(background), "", ""};
    case OutputFormat::json:
      return {"{\n  \"files\": [\n", ",\n", "\n  ]\n}\n"};
  }
  return {};
}

std::string render_file(OutputFormat format, const FileResult& result, bool heading) {
  switch (format) {
    case OutputFormat::table:
      return render_table(result, heading);
    case OutputFormat::csv:
      return render_csv(result);
    case OutputFormat::json:
      return render_json(result);
  }
  return {};
}

std::string render_failure(OutputFormat format, const std::string& name, const std::string& message,
                           bool heading) {
  switch (format) {
    case OutputFormat::table:
      return render_table_failure(name, message, heading);
    case OutputFormat::csv:
      return render_csv_failure(name, message);
    case OutputFormat::json:
      return render_json_failure(name, message);
  }
  return {};
}

}  // namespace morvelt::tools
