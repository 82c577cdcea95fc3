#include "cli/ordered_output.h"

#include <cerrno>
#include <cstring>

namespace morvelt::tools {

OrderedOutput::OrderedOutput(std::FILE* out, std::FILE* err, std::size_t count, DocumentParts parts,
                             bool progress)
    : out_(out), err_(err), parts_(std::move(parts)), progress_(progress), pending_(count) {}

void OrderedOutput::start() {
  const std::lock_guard<std::mutex> guard(lock_);
  write(parts_.start);
}

void OrderedOutput::put(std::size_t index, FileOutput output) {
  const std::lock_guard<std::mutex> guard(lock_);
  pending_[index] = std::move(output);
  write_ready();
}

void OrderedOutput::finish() {
  const std::lock_guard<std::mutex> guard(lock_);
  if (progress_) std::fputs("\r\033[K", err_);
  write(parts_.end);
  if (error_ == 0 && std::fflush(out_) != 0) error_ = errno != 0 ? errno : EIO;
}

bool OrderedOutput::failed() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return error_ != 0;
}

std::string OrderedOutput::failure() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return error_ != 0 ? std::strerror(error_) : "";
}

void OrderedOutput::write(const std::string& text) {
  if (error_ != 0 || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
    error_ = errno != 0 ? errno : EIO;
  }
}

void OrderedOutput::write_ready() {
  while (next_ < pending_.size() && pending_[next_]) {
    FileOutput& o = *pending_[next_];
    if (progress_) std::fputs("\r\033[K", err_);
    if (!o.out.empty()) {
      if (wrote_part_) write(parts_.between);
      write(o.out);
      wrote_part_ = true;
    }
    // Each file's part reaches the reader when it is done, and a full disk
    // is noticed at the file where it happens.
    if (error_ == 0 && std::fflush(out_) != 0) error_ = errno != 0 ? errno : EIO;
    std::fputs(o.messages.c_str(), err_);
    ++next_;
    if (progress_) {
      std::fprintf(err_, "[%zu/%zu] %s", next_, pending_.size(), o.name.c_str());
      std::fflush(err_);
    }
    pending_[next_ - 1].reset();
  }
}

}  // namespace morvelt::tools
