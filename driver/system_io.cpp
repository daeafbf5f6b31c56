#include "system_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "byte_stream.h"

#if defined(_WIN32)
#include <io.h>  // Windows' own: _read, _write, _wopen, _setmode
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>  // MultiByteToWideChar, WideCharToMultiByte
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <unistd.h>
#endif

namespace eigreport {

namespace {

// The system's calls, each returning -1 with errno set when it fails. How a
// file is opened: for reading, for writing from empty, for appending.
enum class open_mode { read, write, append };

#if defined(_WIN32)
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

// A UTF-8 name in UTF-16, as Windows' file system takes it; empty, with
// errno EINVAL, when it is not UTF-8.
std::wstring wide_name(const char* path) {
  const int room = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  std::wstring wide(room > 0 ? static_cast<std::size_t>(room) : 0, L'\0');
  if (room <= 0 ||
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), room) != room) {
    errno = EINVAL;
    return {};
  }
  wide.pop_back();  // the terminating zero, which c_str() adds again
  return wide;
}

int system_open(const char* path, open_mode mode) {
  const int flags = mode == open_mode::read    ? _O_RDONLY
                    : mode == open_mode::write ? _O_WRONLY | _O_CREAT | _O_TRUNC
                                               : _O_WRONLY | _O_CREAT | _O_APPEND;
  const std::wstring name = wide_name(path);
  if (name.empty() && *path != '\0') return -1;
  return ::_wopen(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void system_close(int fd) { ::_close(fd); }

bool is_directory(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Windows opens no directory at all (EACCES).
bool path_is_directory(const char* path) {
  struct _stat64 info;
  const std::wstring name = wide_name(path);
  return !name.empty() && ::_wstat64(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
#elif defined(__EMSCRIPTEN__)
// node's fs module, called directly: the program needs none of emscripten's
// emulated file system, whose start-up code alone would cost more than an
// order-30 run. op 0 reads (fd, buffer, count), 1 writes (fd, buffer,
// count), 2 opens (path, the open_mode), 3 closes (fd), 4 tells whether fd
// is a directory. A failure comes back as -1, with node's error code (such
// as "ENOENT") written to the code_size bytes at `code`; node_errors below,
// the one list of the codes, turns it into an errno value.
EM_JS(int, node_fs, (int op, int a, int b, int c, int code, int code_size), {
  var fs = require('fs');
  try {
    switch (op) {
      case 0: return fs.readSync(a, HEAPU8, b, c, null);
      case 1: return fs.writeSync(a, HEAPU8, b, c);
      case 2: return fs.openSync(UTF8ToString(a), ['r', 'w', 'a'][b]);
      case 3: fs.closeSync(a); return 0;
      default: return fs.fstatSync(a).isDirectory() ? 1 : 0;
    }
  } catch (e) {
    stringToUTF8(String(e.code), code, code_size);
    return -1;
  }
});

// node's error codes and the errno value of each; any other is EIO.
struct node_error {
  const char* code;
  int value;
};
constexpr node_error node_errors[] = {
    {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EISDIR", EISDIR},
    {"ENOTDIR", ENOTDIR}, {"EBADF", EBADF}, {"EPIPE", EPIPE},
    {"ENOSPC", ENOSPC}, {"EAGAIN", EAGAIN}, {"EINTR", EINTR},
    {"EINVAL", EINVAL}, {"ENAMETOOLONG", ENAMETOOLONG}, {"ELOOP", ELOOP},
    {"EMFILE", EMFILE}, {"EPERM", EPERM}, {"EROFS", EROFS}, {"EFBIG", EFBIG}};

int address(const void* p) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(p));
}

int node_call(int op, int a, int b, int c) {
  char code[32] = {};
  const int r = node_fs(op, a, b, c, address(code), static_cast<int>(sizeof code));
  if (r >= 0) return r;
  errno = EIO;
  for (const node_error& e : node_errors) {
    if (std::strcmp(code, e.code) == 0) errno = e.value;
  }
  return -1;
}

constexpr std::size_t largest_transfer = std::size_t{1} << 30;

long long system_read(int fd, char* buf, std::size_t cap) {
  const std::size_t n = cap < largest_transfer ? cap : largest_transfer;
  for (;;) {
    const int got = node_call(0, fd, address(buf), static_cast<int>(n));
    // A terminal that node has made non-blocking: wait for its input.
    if (got >= 0 || errno != EAGAIN) return got;
  }
}

long long system_write(int fd, const char* data, std::size_t len) {
  const std::size_t n = len < largest_transfer ? len : largest_transfer;
  return node_call(1, fd, address(data), static_cast<int>(n));
}

int system_open(const char* path, open_mode mode) {
  return node_call(2, address(path), static_cast<int>(mode), 0);
}

void system_close(int fd) { node_call(3, fd, 0, 0); }

bool is_directory(int fd) { return node_call(4, fd, 0, 0) == 1; }

bool path_is_directory(const char*) { return false; }
#else
long long system_read(int fd, char* buf, std::size_t cap) {
  return ::read(fd, buf, cap);
}

long long system_write(int fd, const char* data, std::size_t len) {
  return ::write(fd, data, len);
}

int system_open(const char* path, open_mode mode) {
  const int flags = mode == open_mode::read    ? O_RDONLY
                    : mode == open_mode::write ? O_WRONLY | O_CREAT | O_TRUNC
                                               : O_WRONLY | O_CREAT | O_APPEND;
  return ::open(path, flags | O_CLOEXEC, 0644);
}

void system_close(int fd) { ::close(fd); }

bool is_directory(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// A directory that does not open keeps its reason (for instance
// "Permission denied").
bool path_is_directory(const char*) { return false; }
#endif

int open_retrying(const char* path, open_mode mode) {
  int fd = -1;
  do {
    fd = system_open(path, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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

byte_source fd_source(fd_end& end) {
  const auto open = [](void* ctx, const char* file) {
    return open_for_reading(file, *static_cast<fd_end*>(ctx));
  };
  return {read_fd, &end, fd_error, open};
}

byte_sink fd_sink(fd_end& end) { return {write_fd, &end, fd_error}; }

void use_binary_standard_streams() {
#ifdef _WIN32
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
#endif
}

bool open_for_reading(const char* path, fd_end& end) {
  const int fd = open_retrying(path, open_mode::read);
  if (fd < 0) {
    end = {-1, errno};
    if (end.error == EACCES && path_is_directory(path)) end = {-1, EISDIR};
    return end.error == EISDIR;
  }
  if (is_directory(fd)) {
    close_fd(fd);
    end = {-1, EISDIR};
    return true;
  }
  end = {fd, 0};
  return true;
}

int open_for_writing(const char* path, bool append) {
  return open_retrying(path, append ? open_mode::append : open_mode::write);
}

void close_fd(int fd) { system_close(fd); }

#ifdef _WIN32
utf8_command_line::utf8_command_line(int argc, wchar_t** argv) {
  for (int k = 0; k < argc; ++k) {
    const int room = ::WideCharToMultiByte(CP_UTF8, 0, argv[k], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(room > 0 ? static_cast<std::size_t>(room) : 1, '\0');
    if (room > 0) {
      ::WideCharToMultiByte(CP_UTF8, 0, argv[k], -1, arg.data(), room, nullptr, nullptr);
    }
    arg.pop_back();  // the terminating zero, which c_str() adds again
    args_.push_back(std::move(arg));
  }
  for (std::string& arg : args_) pointers_.push_back(arg.data());
  pointers_.push_back(nullptr);
}
#endif

}  // namespace eigreport
