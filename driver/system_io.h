// Operating-system byte I/O: file descriptors as the program's byte sources
// and sinks, opening the input file, and what Windows does otherwise than
// POSIX systems (and node, which runs the WebAssembly build), all in this
// one unit, so that the program reads and writes the same bytes everywhere.
#ifndef EIGREPORT_SYSTEM_IO_H
#define EIGREPORT_SYSTEM_IO_H

#include <cstddef>

#include "byte_stream.h"
#ifdef _WIN32
#include <string>
#include <vector>
#endif

namespace eigreport {

// A file descriptor and the errno of the read or write that failed on it.
// A descriptor of -1 with an error set fails every read with that error.
struct fd_end {
  int fd;
  int error;
};

// read_fn, write_fn and error_text_fn (byte_stream.h) over an fd_end.
std::size_t read_fd(void* ctx, char* buf, std::size_t cap);
bool write_fd(void* ctx, const char* data, std::size_t len);
const char* fd_error(void* ctx);

// A run's input on `end`, whose FILE operand replaces it with the file's
// descriptor (open_for_reading); and a run's output or error on `end`.
byte_source fd_source(fd_end& end);
byte_sink fd_sink(fd_end& end);

// Standard input, output and error as bytes. Windows' text mode would
// otherwise write every "\n" as "\r\n" and end the input at a Ctrl-Z
// (0x1a); elsewhere they are bytes already.
void use_binary_standard_streams();

// Opens path for reading, in binary mode and not inherited by programs that
// the process starts; true when it opened, false with the errno in
// end.error when it did not. A directory opens as an end whose reads fail
// with EISDIR, as reading one does on Linux: Windows refuses to open it
// (EACCES), and other systems differ too.
bool open_for_reading(const char* path, fd_end& end);

// Creates or empties path and opens it for writing, in binary mode;
// appending instead when `append` is set. Returns the descriptor, or -1.
int open_for_writing(const char* path, bool append);

void close_fd(int fd);

#ifdef _WIN32
// The command line that Windows hands over in UTF-16, in UTF-8 as every
// other system has it: a file name outside the ANSI code page then reaches
// the file system whole (open_for_reading and open_for_writing take UTF-8
// names there), and a message shows it in the same bytes as elsewhere.
class utf8_command_line {
 public:
  utf8_command_line(int argc, wchar_t** argv);
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
};
#endif

}  // namespace eigreport

#endif  // EIGREPORT_SYSTEM_IO_H
