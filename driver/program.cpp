#include "program.h"

#include "entry.h"
#include "system_io.h"

namespace eigreport {

int program_main(int argc, char** argv, int input_fd, int output_fd,
                 int error_fd) {
  fd_end input{input_fd, 0};
  fd_end output{output_fd, 0};
  fd_end error{error_fd, 0};
  // Fresh and zeroed on every call, as a process's are at start-up.
  run_storage storage{};
  const int status = run_program(argc, argv, fd_source(input), fd_sink(output),
                                 fd_sink(error), storage);
  // The FILE operand's descriptor, when one was opened in input_fd's place.
  if (input.fd != input_fd && input.fd >= 0) close_fd(input.fd);
  return status;
}

}  // namespace eigreport
