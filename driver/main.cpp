// The process: standard input, output and error as bytes, the program on
// them, and its exit status.
#include "program.h"
#include "system_io.h"

#ifdef _WIN32
// The command line in UTF-16, as Windows keeps it (linked with -municode).
int wmain(int argc, wchar_t** argv) {
  eigreport::use_binary_standard_streams();
  eigreport::utf8_command_line args(argc, argv);
  return eigreport::program_main(argc, args.argv(), 0, 1, 2);
}
#else
int main(int argc, char** argv) {
  eigreport::use_binary_standard_streams();
  return eigreport::program_main(argc, argv, 0, 1, 2);
}
#endif
