// The process edge: standard input, standard output, standard error and the
// exit status. Everything else happens in run().
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "run.h"

namespace {

std::size_t read_fd(void* ctx, char* buf, std::size_t cap) {
  const int fd = *static_cast<const int*>(ctx);
  for (;;) {
    const ssize_t got = ::read(fd, buf, cap);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;  // a read error ends the input
  }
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

int stdin_fd = STDIN_FILENO;
int stdout_fd = STDOUT_FILENO;
int stderr_fd = STDERR_FILENO;

// Static storage: zeroed at start-up, and no allocation during the run.
eigreport::run_storage storage;
eigreport::reader input(read_fd, &stdin_fd);
eigreport::out_buffer out(write_fd, &stdout_fd);
eigreport::out_buffer err(write_fd, &stderr_fd);

}  // namespace

int main() { return eigreport::run(input, out, err, storage); }
