// The whole program on three file descriptors, from the arguments to the
// exit status: main() runs it once on standard input, output and error, and
// a batch runner may run it many times in one process, on files. It only
// connects the descriptors to the program's one entry (entry.h).
#ifndef EIGREPORT_PROGRAM_H
#define EIGREPORT_PROGRAM_H

namespace eigreport {

// run_program (entry.h) on input_fd, output_fd and error_fd, with fresh
// arrays. Opens no file but FILE, which it closes again. Returns the exit
// status.
int program_main(int argc, char** argv, int input_fd, int output_fd,
                 int error_fd);

}  // namespace eigreport

#endif  // EIGREPORT_PROGRAM_H
