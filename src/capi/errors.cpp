#include "capi/errors.h"

#include <cstddef>
#include <new>

#include "morvelt/analysis.hpp"
#include "readers/read_error.h"

namespace morvelt::capi {

namespace {

// Copies as much of text as fits, always NUL-terminated; newlines become
// spaces so that the message stays one line.
template <std::size_t n>
void copy_line(char (&to)[n], const std::string& text) {
  const std::size_t length = text.size() < n - 1 ? text.size() : n - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    to[i] = c == '\n' || c == '\r' ? ' ' : c;
  }
  to[length] = '\0';
}

// A caller's struct_size says which fields its morvelt_error has: all of
// this version's, or (too small to be any version) none but struct_size.
bool has_code(const morvelt_error& error) {
  return error.struct_size >= offsetof(morvelt_error, code) + sizeof error.code;
}
bool has_text_fields(const morvelt_error& error) {
  return error.struct_size >= sizeof(morvelt_error);
}

}  // namespace

void clear_error(morvelt_error* error) {
  if (error == nullptr || !has_code(*error)) return;
  error->code = MORVELT_OK;
  if (!has_text_fields(*error)) return;
  error->argument[0] = '\0';
  error->message[0] = '\0';
}

morvelt_status fail(morvelt_error* error, morvelt_status code, const std::string& argument,
                    const std::string& message) {
  if (error == nullptr || !has_code(*error)) return code;
  error->code = code;
  if (!has_text_fields(*error)) return code;
  copy_line(error->argument, argument);
  copy_line(error->message, message);
  return code;
}

std::string c_argument_name(const std::string& layer_name) {
  static const char* const option_names[] = {"sigma",      "fwhm",           "fwhm_kev",
                                             "resolution", "kernel_width",   "library_resolution",
                                             "block_span", "include_flagged"};
  for (const char* name : option_names) {
    if (layer_name == name) return "options." + layer_name;
  }
  if (layer_name == "counts" || layer_name == "first_channel") return "spectrum." + layer_name;
  return layer_name;
}

morvelt_status fail_with_current_exception(morvelt_error* error) noexcept {
  try {
    try {
      throw;
    } catch (const CallError& e) {
      return fail(error, MORVELT_ERROR_ARGUMENT, e.argument(), e.what());
    } catch (const ArgumentError& e) {
      // The layer's message starts with its own name for the argument.
      const std::string name = c_argument_name(e.argument());
      std::string message = e.what();
      if (message.compare(0, e.argument().size(), e.argument()) == 0) {
        message.replace(0, e.argument().size(), name);
      }
      return fail(error, MORVELT_ERROR_ARGUMENT, name, message);
    } catch (const readers::ReadError& e) {
      return fail(error, MORVELT_ERROR_READ, "path", e.what());
    } catch (const std::bad_alloc&) {
      return fail(error, MORVELT_ERROR_MEMORY, "", "out of memory");
    } catch (const std::exception& e) {
      return fail(error, MORVELT_ERROR_INTERNAL, "", e.what());
    } catch (...) {
      return fail(error, MORVELT_ERROR_INTERNAL, "", "unknown failure");
    }
  } catch (...) {
    // Building the message itself ran out of memory.
    if (error != nullptr && has_code(*error)) error->code = MORVELT_ERROR_MEMORY;
    return MORVELT_ERROR_MEMORY;
  }
}

}  // namespace morvelt::capi
