#include "program.h"

#include <cstring>

#include "byte_stream.h"
#include "command_line.h"
#include "reader.h"
#include "run.h"
#include "system_io.h"

namespace eigreport {

namespace {

// A run's reader, buffers and arrays: about 200 KB, on the stack, where
// each run gets them fresh and zeroed.
struct run_state {
  run_state(int input_fd, int output_fd, int error_fd)
      : source{input_fd, 0},
        output{output_fd, 0},
        error{error_fd, 0},
        input(read_fd, &source, fd_error),
        out(write_fd, &output, fd_error),
        err(write_fd, &error, fd_error) {}
  fd_end source;
  fd_end output;
  fd_end error;
  reader input;
  out_buffer out;
  out_buffer err;
  run_storage storage{};
};

int run_command(const command& cmd, run_state& s) {
  switch (cmd.action) {
    case command_action::usage_error:
      return finish(exit_usage, s.out, s.err);
    case command_action::help:
      return write_help(s.out, s.err);
    case command_action::version:
      return write_version(s.out, s.err);
    case command_action::run:
      break;
  }
  run_options options;
  options.format = cmd.format;
  options.balance = cmd.balance;
  if (cmd.file == nullptr) return run(s.input, s.out, s.err, s.storage, options);
  if (!open_for_reading(cmd.file, s.source)) {
    return open_failure(cmd.file, std::strerror(s.source.error), s.out, s.err);
  }
  options.input_file = cmd.file;
  const int status = run(s.input, s.out, s.err, s.storage, options);
  if (s.source.fd >= 0) close_fd(s.source.fd);
  return status;
}

}  // namespace

int program_main(int argc, char** argv, int input_fd, int output_fd,
                 int error_fd) {
  run_state s(input_fd, output_fd, error_fd);
  const command cmd = parse_command_line(argc, argv, s.err);
  return run_command(cmd, s);
}

}  // namespace eigreport
