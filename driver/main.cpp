// The process edge: the arguments, the input file or standard input,
// standard output, standard error and the exit status. Everything else
// happens in parse_command_line() and run().
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "command_line.h"
#include "run.h"

namespace {

// A file descriptor and the errno of its read or write that failed.
struct fd_end {
  int fd;
  int error;
};

std::size_t read_fd(void* ctx, char* buf, std::size_t cap) {
  auto& in = *static_cast<fd_end*>(ctx);
  for (;;) {
    const ssize_t got = ::read(in.fd, buf, cap);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      in.error = errno;
      return eigreport::source_error;
    }
  }
}

const char* fd_error(void* ctx) {
  return std::strerror(static_cast<const fd_end*>(ctx)->error);
}

bool write_fd(void* ctx, const char* data, std::size_t len) {
  auto& out = *static_cast<fd_end*>(ctx);
  while (len > 0) {
    const ssize_t put = ::write(out.fd, data, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      return false;
    }
    data += put;
    len -= static_cast<std::size_t>(put);
  }
  return true;
}

fd_end source{STDIN_FILENO, 0};
fd_end stdout_end{STDOUT_FILENO, 0};
fd_end stderr_end{STDERR_FILENO, 0};

// Static storage: zeroed at start-up, and no allocation during the run.
eigreport::run_storage storage;
eigreport::reader input(read_fd, &source, fd_error);
eigreport::out_buffer out(write_fd, &stdout_end, fd_error);
eigreport::out_buffer err(write_fd, &stderr_end, fd_error);

}  // namespace

int main(int argc, char** argv) {
  const eigreport::command cmd = eigreport::parse_command_line(argc, argv, err);
  switch (cmd.action) {
    case eigreport::command_action::usage_error:
      return eigreport::finish(eigreport::exit_usage, out, err);
    case eigreport::command_action::help:
      return eigreport::write_help(out, err);
    case eigreport::command_action::version:
      return eigreport::write_version(out, err);
    case eigreport::command_action::run:
      break;
  }
  eigreport::run_options options;
  options.format = cmd.format;
  if (cmd.file != nullptr) {
    int fd = -1;
    do {
      fd = ::open(cmd.file, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return eigreport::open_failure(cmd.file, std::strerror(errno), out, err);
    }
    source.fd = fd;
    options.input_file = cmd.file;
  }
  return eigreport::run(input, out, err, storage, options);
}
