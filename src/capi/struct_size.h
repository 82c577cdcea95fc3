// The caller's struct_size against the structs this library knows: fields
// are only ever appended, so a struct is read or written up to the smaller
// of the two sizes.
#ifndef MORVELT_CAPI_STRUCT_SIZE_H
#define MORVELT_CAPI_STRUCT_SIZE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "capi/errors.h"

namespace morvelt::capi {

// An input struct: at least the first version's fields (`minimum` bytes),
// at most this library's. Returns the caller's struct over `defaults`, so
// that the fields its version lacks keep their defaults.
template <class Struct>
Struct read_input(const Struct& given, Struct defaults, std::size_t minimum,
                  const std::string& argument) {
  const std::uint32_t size = given.struct_size;
  if (size < minimum || size > sizeof(Struct)) {
    throw CallError(argument + ".struct_size",
                    "is " + std::to_string(size) + ": this library reads " +
                        std::to_string(minimum) + " to " + std::to_string(sizeof(Struct)) +
                        " bytes (set it to sizeof, or call the _init function)");
  }
  std::memcpy(&defaults, &given, size);
  return defaults;
}

// An output struct: at least the first version's fields; a larger one (a
// later header's) gets the fields this library knows, the rest untouched.
template <class Struct>
void write_output(Struct& to, const Struct& filled, std::size_t minimum,
                  const std::string& argument) {
  const std::uint32_t size = to.struct_size;
  if (size < minimum) {
    throw CallError(argument + ".struct_size",
                    "is " + std::to_string(size) + ": this library writes at least " +
                        std::to_string(minimum) + " bytes (set it to sizeof)");
  }
  const std::size_t known = size < sizeof(Struct) ? size : sizeof(Struct);
  std::memcpy(&to, &filled, known);
  to.struct_size = size;
}

}  // namespace morvelt::capi

#endif  // MORVELT_CAPI_STRUCT_SIZE_H
