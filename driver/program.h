// The whole program on three file descriptors, from the arguments to the
// exit status: main() runs it once on standard input, output and error, and
// a batch runner may run it many times in one process, on files.
#ifndef EIGREPORT_PROGRAM_H
#define EIGREPORT_PROGRAM_H

namespace eigreport {

// Parses argv[1..argc-1]; writes the help or the version, or reads the
// matrix from the FILE operand (or from input_fd) and writes the report or
// the JSON document to output_fd and diagnostics to error_fd. Returns the
// exit status. Every run starts afresh: its reader, buffers and arrays are
// its own, and nothing is allocated. Opens no file but FILE, which it
// closes again.
int program_main(int argc, char** argv, int input_fd, int output_fd,
                 int error_fd);

}  // namespace eigreport

#endif  // EIGREPORT_PROGRAM_H
