// In-memory ends for a run: a text handed out a piece at a time, and a
// string that collects output. The page's module and the fuzz target run
// the program on them, and so do the tests; the program itself uses file
// descriptors (system_io.h).
#ifndef EIGREPORT_MEMORY_IO_H
#define EIGREPORT_MEMORY_IO_H

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_stream.h"

namespace eigreport {

// Hands out `text` at most `piece` bytes per read, so that a value, or a CR
// and its LF, can straddle two refills of the reader. It has no FILE of its
// own: its text stands for any FILE operand.
struct text_source {
  std::string_view text;
  std::size_t piece = static_cast<std::size_t>(-1);
  std::size_t pos = 0;

  static std::size_t read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<text_source*>(ctx);
    std::size_t take = self.text.size() - self.pos;
    if (take > self.piece) take = self.piece;
    if (take > cap) take = cap;
    if (take > 0) std::memcpy(buf, self.text.data() + self.pos, take);
    self.pos += take;
    return take;
  }

  byte_source source() { return {read, this}; }
};

// Appends everything written to `text`.
struct string_sink {
  std::string text;

  static bool write(void* ctx, const char* data, std::size_t len) {
    static_cast<string_sink*>(ctx)->text.append(data, len);
    return true;
  }

  byte_sink sink() { return {write, this}; }
};

}  // namespace eigreport

#endif  // EIGREPORT_MEMORY_IO_H
