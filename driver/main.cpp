// The process: standard input, output and error as bytes, the program on
// them, and its exit status.
#include "program.h"
#include "system_io.h"

int main(int argc, char** argv) {
  eigreport::use_binary_standard_streams();
  return eigreport::program_main(argc, argv, 0, 1, 2);
}
