#include "plot/plot_files.h"

#include <cctype>
#include <filesystem>
#include <set>

#include "readers/read.h"

namespace morvelt::tools {

namespace {

std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string stem_of(const std::string& input) {
  if (morvelt::readers::names_standard_input(input)) return "stdin";
  std::string stem = std::filesystem::path(input).stem().string();
  return stem.empty() ? std::string("input") : stem;
}

}  // namespace

std::string plot_path_problem(const std::string& path) {
  if (path.empty()) return "no file name";
  if (folded(std::filesystem::path(path).extension().string()) == ".svg") return "";
  return "plots are written as SVG; give a name ending in .svg";
}

std::vector<std::string> plot_paths(const std::string& out,
                                    const std::vector<std::string>& inputs) {
  if (inputs.size() == 1) return {out};
  const std::filesystem::path base(out);
  std::set<std::string> claimed;  // every input's own stem, folded
  for (const std::string& input : inputs) claimed.insert(folded(stem_of(input)));
  std::set<std::string> given;  // stems handed out so far, folded
  std::vector<std::string> paths;
  paths.reserve(inputs.size());
  for (const std::string& input : inputs) {
    const std::string stem = stem_of(input);
    std::string name = stem;
    for (int k = 2; given.count(folded(name)) != 0; ++k) {
      name = stem + "-" + std::to_string(k);
      if (claimed.count(folded(name)) != 0) name = stem;  // another input's own: not free
    }
    given.insert(folded(name));
    paths.push_back(
        (base.parent_path() / (base.stem().string() + "-" + name + base.extension().string()))
            .string());
  }
  return paths;
}

}  // namespace morvelt::tools
