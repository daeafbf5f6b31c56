// Byte sources and sinks as callbacks, and the buffered output path of the
// program. Nothing here knows where the bytes come from or go: file
// descriptors (system_io.h), strings in memory (memory_io.h) or whatever a
// host hands over.
#ifndef EIGREPORT_BYTE_STREAM_H
#define EIGREPORT_BYTE_STREAM_H

#include <cstddef>
#include <string_view>

namespace eigreport {

// Fills buf with up to cap bytes of input and returns how many it wrote:
// 0 at the end of the input, source_error when the input could not be read.
using read_fn = std::size_t (*)(void* ctx, char* buf, std::size_t cap);
inline constexpr std::size_t source_error = static_cast<std::size_t>(-1);

// The system's message for the last read of a source that returned
// source_error, for instance "Is a directory".
using error_text_fn = const char* (*)(void* ctx);

// Takes len bytes of output; returns false when they could not be written.
using write_fn = bool (*)(void* ctx, const char* data, std::size_t len);

// Where a run's input comes from: read and describe over ctx. open, when
// given, turns the source to the FILE operand: false when that cannot be
// opened, describe then telling why. Without it the source's own bytes stand
// for FILE (a host that has only bytes in memory).
struct byte_source {
  read_fn read;
  void* ctx;
  error_text_fn describe = nullptr;
  bool (*open)(void* ctx, const char* file) = nullptr;
};

// Where a run's standard output or standard error goes.
struct byte_sink {
  write_fn write;
  void* ctx;
  error_text_fn describe = nullptr;
};

// A fixed buffer in front of one write_fn: text is collected and handed on
// only when the buffer is full or on flush(), so a whole report costs a few
// writes and no allocation. After a failed write everything further is
// dropped and failed() stays true. describe, when given, yields the system's
// message for the failed write.
class out_buffer {
 public:
  out_buffer(write_fn sink, void* ctx, error_text_fn describe = nullptr)
      : sink_(sink), ctx_(ctx), describe_(describe) {}
  explicit out_buffer(const byte_sink& sink)
      : out_buffer(sink.write, sink.ctx, sink.describe) {}
  out_buffer(const out_buffer&) = delete;
  out_buffer& operator=(const out_buffer&) = delete;

  void put(std::string_view text);
  void put(char c);
  bool flush();
  bool failed() const { return failed_; }
  // After failed(): why the write failed, for instance "No space left on
  // device".
  const char* error_text() const {
    return describe_ != nullptr ? describe_(ctx_) : "output error";
  }

 private:
  static constexpr std::size_t capacity = 1 << 16;
  write_fn sink_;
  void* ctx_;
  error_text_fn describe_;
  std::size_t len_ = 0;
  bool failed_ = false;
  char buf_[capacity];
};

}  // namespace eigreport

#endif  // EIGREPORT_BYTE_STREAM_H
