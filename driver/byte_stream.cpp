/*
 * Collects text in a fixed buffer, cutting long pieces where it fills, and writes a full buffer
 * only once more text arrives.
 */
#include "byte_stream.h"

#include <cstring>

namespace eigreport {

void out_buffer::put(std::string_view text) {
  while (!text.empty()) {
    if (len_ == capacity && !flush()) return;
    const std::size_t room = capacity - len_;
    const std::size_t take = text.size() < room ? text.size() : room;
    std::memcpy(buf_ + len_, text.data(), take);
    len_ += take;
    text.remove_prefix(take);
  }
}

void out_buffer::put(char c) { put(std::string_view(&c, 1)); }

bool out_buffer::flush() {
  if (!failed_ && len_ > 0 && !sink_(ctx_, buf_, len_)) failed_ = true;
  // Emptied after a failed write too, which drops those bytes.
  len_ = 0;
  return !failed_;
}

}  // namespace eigreport
