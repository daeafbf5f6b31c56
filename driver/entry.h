// The whole program on a byte source and two sinks, from the arguments to
// the exit status: the one entry that every host calls. The program
// (program.h) calls it on file descriptors; the page's module, the fuzz
// target and the tests on bytes in memory (memory_io.h).
#ifndef EIGREPORT_ENTRY_H
#define EIGREPORT_ENTRY_H

#include "byte_stream.h"
#include "run.h"

namespace eigreport {

// Parses argv[1..argc-1] (command_line.h); writes the help or the version,
// or reads the matrix from `input`, or from the FILE operand that
// input.open opens, and writes the report or the JSON document to `output`
// and diagnostics to `error`. Returns the exit status (diagnostics.h).
// `storage` holds the run's arrays: value-initialised, as every host makes
// it for each run, positions that a failed solve leaves unset print as zero.
// The reader and the two output buffers (about 200 KB) live on the stack
// for the call; nothing is allocated. May permute argv.
int run_program(int argc, char** argv, const byte_source& input,
                const byte_sink& output, const byte_sink& error,
                run_storage& storage);

}  // namespace eigreport

#endif  // EIGREPORT_ENTRY_H
