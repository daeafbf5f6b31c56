// In-memory ends for a run: a text handed out a piece at a time, and a
// string that collects output. Tests and fuzzers drive the program with
// them; the program itself uses file descriptors.
#ifndef EIGREPORT_TESTS_SUPPORT_MEMORY_IO_H
#define EIGREPORT_TESTS_SUPPORT_MEMORY_IO_H

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace eigreport {

// Hands out `text` at most `piece` bytes per read, so that a value, or a CR
// and its LF, can straddle two refills of the reader.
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
};

// Appends everything written to `text`.
struct string_sink {
  std::string text;

  static bool write(void* ctx, const char* data, std::size_t len) {
    static_cast<string_sink*>(ctx)->text.append(data, len);
    return true;
  }
};

}  // namespace eigreport

#endif  // EIGREPORT_TESTS_SUPPORT_MEMORY_IO_H
