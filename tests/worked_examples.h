// Reads the worked examples in tests/data/ (format: tests/data/README.md).
#ifndef MORVELT_TESTS_WORKED_EXAMPLES_H
#define MORVELT_TESTS_WORKED_EXAMPLES_H

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvelt_test {

struct WorkedExample {
  std::string name;
  std::string function;  // "dll" or "fwhm"
  std::map<std::string, std::vector<double>> fields;

  const std::vector<double>& values(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end()) throw std::out_of_range(name + ": no field " + key);
    return found->second;
  }
  double value(const std::string& key) const { return values(key).at(0); }
  int integer(const std::string& key) const { return static_cast<int>(value(key)); }
};

// Every case in `path`; throws std::runtime_error naming the line it cannot read.
inline std::vector<WorkedExample> read_worked_examples(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<WorkedExample> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream tokens(line.substr(0, line.find('#')));
    std::string key;
    if (!(tokens >> key)) continue;
    std::string where = path;
    where += ":" + std::to_string(number) + ": ";
    if (key == "case") {
      cases.emplace_back();
      tokens >> cases.back().name;
      continue;
    }
    if (cases.empty()) throw std::runtime_error(where + "field before the first case");
    if (key == "function") {
      tokens >> cases.back().function;
      continue;
    }
    std::vector<double>& field = cases.back().fields[key];
    for (std::string token; tokens >> token;) {
      char* end = nullptr;
      field.push_back(std::strtod(token.c_str(), &end));
      if (*end != '\0') throw std::runtime_error(where.append("not a number: ").append(token));
    }
  }
  return cases;
}

inline std::string worked_examples_path() {
  return std::string(MORVELT_TEST_DATA_DIR) + "/worked_examples.txt";
}

// The case called `name`, from the file read once.
inline const WorkedExample& worked_example(const std::string& name) {
  static const std::vector<WorkedExample> cases = read_worked_examples(worked_examples_path());
  for (const WorkedExample& c : cases) {
    if (c.name == name) return c;
  }
  throw std::out_of_range("no worked example " + name);
}

}  // namespace morvelt_test

#endif  // MORVELT_TESTS_WORKED_EXAMPLES_H
