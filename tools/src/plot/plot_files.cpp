#include "plot/plot_files.h"

#include <cctype>
#include <filesystem>
#include <map>

namespace morvelt::tools {

std::string plot_path_problem(const std::string& path) {
  if (path.empty()) return "no file name";
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension.empty() || extension == ".svg") return "";
  return "plots are written as SVG; give a name ending in .svg";
}

std::vector<std::string> plot_paths(const std::string& out,
                                    const std::vector<std::string>& inputs) {
  if (inputs.size() == 1) return {out};
  const std::filesystem::path base(out);
  std::string extension = base.extension().string();
  if (extension.empty()) extension = ".svg";
  std::vector<std::string> paths;
  std::map<std::string, int> seen;
  for (const std::string& input : inputs) {
    std::string stem =
        input == "-" ? std::string("stdin") : std::filesystem::path(input).stem().string();
    if (stem.empty()) stem = "input";
    const int n = ++seen[stem];
    if (n > 1) stem += "-" + std::to_string(n);
    std::string name = base.stem().string();
    name += '-';
    name += stem;
    name += extension;
    paths.push_back((base.parent_path() / name).string());
  }
  return paths;
}

}  // namespace morvelt::tools
