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

struct input_fd {
  int fd;
  int error;  // errno of the read that failed
};

std::size_t read_fd(void* ctx, char* buf, std::size_t cap) {
  auto& in = *static_cast<input_fd*>(ctx);
  for (;;) {
    const ssize_t got = ::read(in.fd, buf, cap);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      in.error = errno;
      return eigreport::source_error;
    }
  }
}

const char* read_fd_error(void* ctx) {
  return std::strerror(static_cast<const input_fd*>(ctx)->error);
}

bool write_fd(void* ctx, const char* data, std::size_t len) {
  const int fd = *static_cast<const int*>(ctx);
  while (len > 0) {
    const ssize_t put = ::write(fd, data, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    len -= static_cast<std::size_t>(put);
  }
  return true;
}

input_fd source{STDIN_FILENO, 0};
int stdout_fd = STDOUT_FILENO;
int stderr_fd = STDERR_FILENO;

// Static storage: zeroed at start-up, and no allocation during the run.
eigreport::run_storage storage;
eigreport::reader input(read_fd, &source, read_fd_error);
eigreport::out_buffer out(write_fd, &stdout_fd);
eigreport::out_buffer err(write_fd, &stderr_fd);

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
    options.input_name = cmd.file;
  }
  return eigreport::run(input, out, err, storage, options);
}
