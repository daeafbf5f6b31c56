/*
 * Carries one run from arguments to exit status: it sets up the reader and both output buffers,
 * parses the command line, and either finishes at once for help, version or a usage error, or
 * opens the operand and hands everything to run.
 */
#include "entry.h"

#include "command_line.h"
#include "diagnostics.h"
#include "reader.h"

namespace eigreport {

int run_program(int argc, char** argv, const byte_source& input,
                const byte_sink& output, const byte_sink& error,
                run_storage& storage) {
  reader in(input.read, input.ctx, input.describe);
  out_buffer out(output);
  out_buffer err(error);
  const command cmd = parse_command_line(argc, argv, err);
  switch (cmd.action) {
    case command_action::usage_error:
      return finish(exit_usage, out, err);
    case command_action::help:
      return write_help(out, err);
    case command_action::version:
      return write_version(out, err);
    case command_action::run:
      break;
  }
  run_options options;
  options.json = cmd.format == output_format::json;
  options.balance = cmd.balance;
  options.input_file = cmd.file;
  // Opening waits until parsing has succeeded, so neither --help nor a usage error touches the
  // file.
  if (cmd.file != nullptr && input.open != nullptr &&
      !input.open(input.ctx, cmd.file)) {
    return open_failure(cmd.file,
                        input.describe != nullptr ? input.describe(input.ctx)
                                                  : "cannot be opened",
                        out, err);
  }
  return run(in, out, err, storage, options);
}

}  // namespace eigreport
