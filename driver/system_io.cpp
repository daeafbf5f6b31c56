#include "system_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "byte_stream.h"

#ifdef _WIN32
#include <io.h>  // Windows' own: _read, _write, _open, _setmode
#else
#include <unistd.h>
#endif

namespace eigreport {

namespace {

#ifdef _WIN32
// _read and _write take an unsigned int count and return an int.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

long long system_read(int fd, char* buf, std::size_t cap) {
  const std::size_t n = cap < largest_transfer ? cap : largest_transfer;
  return ::_read(fd, buf, static_cast<unsigned int>(n));
}

long long system_write(int fd, const char* data, std::size_t len) {
  const std::size_t n = len < largest_transfer ? len : largest_transfer;
  return ::_write(fd, data, static_cast<unsigned int>(n));
}

int system_open(const char* path, int flags) {
  return ::_open(path, flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

constexpr int read_flags = _O_RDONLY;
constexpr int write_flags = _O_WRONLY | _O_CREAT;
constexpr int truncate_flag = _O_TRUNC;
constexpr int append_flag = _O_APPEND;
#else
long long system_read(int fd, char* buf, std::size_t cap) {
  return ::read(fd, buf, cap);
}

long long system_write(int fd, const char* data, std::size_t len) {
  return ::write(fd, data, len);
}

int system_open(const char* path, int flags) {
  return ::open(path, flags | O_CLOEXEC, 0644);
}

constexpr int read_flags = O_RDONLY;
constexpr int write_flags = O_WRONLY | O_CREAT;
constexpr int truncate_flag = O_TRUNC;
constexpr int append_flag = O_APPEND;
#endif

int open_retrying(const char* path, int flags) {
  int fd = -1;
  do {
    fd = system_open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

#ifdef _WIN32
bool is_directory(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
#endif

}  // namespace

std::size_t read_fd(void* ctx, char* buf, std::size_t cap) {
  auto& in = *static_cast<fd_end*>(ctx);
  if (in.fd < 0) return source_error;
  for (;;) {
    const long long got = system_read(in.fd, buf, cap);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      in.error = errno;
      return source_error;
    }
  }
}

const char* fd_error(void* ctx) {
  return std::strerror(static_cast<const fd_end*>(ctx)->error);
}

bool write_fd(void* ctx, const char* data, std::size_t len) {
  auto& out = *static_cast<fd_end*>(ctx);
  while (len > 0) {
    const long long put = system_write(out.fd, data, len);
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

void use_binary_standard_streams() {
#ifdef _WIN32
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
#endif
}

bool open_for_reading(const char* path, fd_end& end) {
  const int fd = open_retrying(path, read_flags);
  if (fd < 0) {
    end = {-1, errno};
#ifdef _WIN32
    // Windows opens no directory; elsewhere a directory that does not open
    // keeps its reason (for instance "Permission denied").
    if (end.error == EACCES && is_directory(path)) {
      end = {-1, EISDIR};
      return true;
    }
#endif
    return false;
  }
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close_fd(fd);
    end = {-1, EISDIR};
    return true;
  }
  end = {fd, 0};
  return true;
}

int open_for_writing(const char* path, bool append) {
  return open_retrying(path, write_flags | (append ? append_flag : truncate_flag));
}

void close_fd(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

}  // namespace eigreport
