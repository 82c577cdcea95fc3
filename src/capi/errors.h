// Every failure of the C interface becomes a status code and, where the
// caller asked for it, a morvelt_error: nothing is thrown across it.
#ifndef MORVELT_CAPI_ERRORS_H
#define MORVELT_CAPI_ERRORS_H

#include <stdexcept>
#include <string>

#include "morvelt_analysis.h"

namespace morvelt::capi {

// A bad argument of the C interface itself: a null pointer, a struct_size
// it does not know. argument() is the C name ("options.struct_size").
class CallError : public std::invalid_argument {
 public:
  CallError(std::string argument, const std::string& why)
      : std::invalid_argument(argument + " " + why), argument_(std::move(argument)) {}
  const std::string& argument() const noexcept { return argument_; }

 private:
  std::string argument_;
};

// Clears *error (when not null) to MORVELT_OK.
void clear_error(morvelt_error* error);

// Fills *error (when not null) and returns code.
morvelt_status fail(morvelt_error* error, morvelt_status code, const std::string& argument,
                    const std::string& message);

// The status for the exception being handled; call only inside a catch.
morvelt_status fail_with_current_exception(morvelt_error* error) noexcept;

// The C name of the layer's argument: "options.sigma", "spectrum.counts".
std::string c_argument_name(const std::string& layer_name);

// Runs body() (which returns nothing) and maps whatever it throws.
template <class Body>
morvelt_status guarded(morvelt_error* error, Body&& body) noexcept {
  try {
    clear_error(error);
    body();
    return MORVELT_OK;
  } catch (...) {
    return fail_with_current_exception(error);
  }
}

// Refuses a null pointer, naming it.
template <class T>
T& required(T* pointer, const char* argument) {
  if (pointer == nullptr) throw CallError(argument, "is null");
  return *pointer;
}

}  // namespace morvelt::capi

#endif  // MORVELT_CAPI_ERRORS_H
