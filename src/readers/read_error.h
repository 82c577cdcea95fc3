// What a reader throws for input it cannot take.
#ifndef MORVELT_READERS_READ_ERROR_H
#define MORVELT_READERS_READ_ERROR_H

#include <stdexcept>

namespace morvelt::readers {

// The message is one line saying where (line, byte offset) and what is
// wrong, without the file name: the caller knows the name and puts it in
// front.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_READ_ERROR_H
