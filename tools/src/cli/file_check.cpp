#include "cli/file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "cli/usage_error.h"

namespace morvelt::tools {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The file on disk the name leads to, where there is one.
std::optional<FileId> file_id(const std::string& path) {
  struct stat info {};
  const int status =
      names_standard_input(path) ? ::fstat(STDIN_FILENO, &info) : ::stat(path.c_str(), &info);
  // A pipe or terminal on standard input is no file an output could land on.
  if (status != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

// The name with '.', '..' and the symbolic links of its existing part
// resolved; for standard input none.
std::optional<std::string> resolved_name(const std::string& path) {
  if (names_standard_input(path)) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : resolved).string();
}

// The files seen so far, by name and by identity, and who they belong to.
class Claims {
 public:
  // The owner of a file that is also `path`, or nullptr.
  const std::string* owner(const std::string& path) const {
    if (const std::optional<FileId> id = file_id(path)) {
      const auto it = by_id_.find(*id);
      if (it != by_id_.end()) return &it->second;
    }
    if (const std::optional<std::string> name = resolved_name(path)) {
      const auto it = by_name_.find(*name);
      if (it != by_name_.end()) return &it->second;
    }
    return nullptr;
  }

  void add(const std::string& path, const std::string& owner) {
    if (const std::optional<FileId> id = file_id(path)) by_id_.emplace(*id, owner);
    if (const std::optional<std::string> name = resolved_name(path)) by_name_.emplace(*name, owner);
  }

 private:
  std::map<FileId, std::string> by_id_;
  std::map<std::string, std::string> by_name_;
};

}  // namespace

void check_files(const std::vector<std::string>& inputs, const std::vector<OutputFile>& outputs) {
  const std::string* first_stdin = nullptr;
  for (const std::string& input : inputs) {
    if (!names_standard_input(input)) continue;
    if (first_stdin != nullptr) {
      throw UsageError("standard input is named more than once ('" + *first_stdin + "' and '" +
                       input + "'); it can be read only once");
    }
    first_stdin = &input;
  }
  Claims inputs_claimed;
  for (const std::string& input : inputs) inputs_claimed.add(input, input);
  Claims outputs_claimed;
  for (const OutputFile& output : outputs) {
    if (const std::string* input = inputs_claimed.owner(output.path)) {
      throw UsageError(output.option + ": the output " + output.path +
                       " would overwrite the input " + *input);
    }
    if (const std::string* other = outputs_claimed.owner(output.path)) {
      throw UsageError(output.option + ": the outputs of " + *other + " and " + output.input +
                       " would be the same file " + output.path);
    }
    outputs_claimed.add(output.path, output.input);
  }
}

std::vector<OutputFile> outputs_of(const std::string& option, const std::vector<std::string>& paths,
                                   const std::vector<std::string>& inputs) {
  std::vector<OutputFile> outputs;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    outputs.push_back({paths[k], option, k < inputs.size() ? inputs[k] : std::string()});
  }
  return outputs;
}

}  // namespace morvelt::tools
