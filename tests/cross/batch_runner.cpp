// eigreport_batch JOBS: runs the program once per line of the file JOBS, all
// in this one process, so that an emulator (qemu-user, wine, node) starts
// and translates the program once per corpus rather than once per input,
// and on every platform: Windows and WebAssembly have no fork.
//
// A line of JOBS is INPUT, RESULT and then the program's arguments, all
// separated by tabs. The run reads INPUT as standard input and writes its
// standard output to RESULT and its standard error to RESULT.err; then
// "exit status N" is appended to RESULT.err, the same record that the
// check scripts make of a run of the program itself.
//
// Each run is the program's own program_main() (the one main() calls), on
// descriptors of those files, with the reader, buffers and arrays it makes
// afresh for every run.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "program.h"
#include "system_io.h"

namespace batch {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool write_all(int fd, const std::string& text) {
  eigreport::fd_end end{fd, 0};
  return eigreport::write_fd(&end, text.data(), text.size());
}

// Runs one job; false when it could not be started or recorded.
bool run(const std::vector<std::string>& job) {
  const std::string& result = job[1];
  const std::string err = result + ".err";
  eigreport::fd_end input{-1, 0};
  if (!eigreport::open_for_reading(job[0].c_str(), input) || input.fd < 0) return false;
  const int out_fd = eigreport::open_for_writing(result.c_str(), false);
  const int err_fd = eigreport::open_for_writing(err.c_str(), false);
  bool ok = out_fd >= 0 && err_fd >= 0;
  if (ok) {
    std::vector<std::string> args(job.begin() + 1, job.end());
    args[0] = "eigreport";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = eigreport::program_main(static_cast<int>(args.size()),
                                               argv.data(), input.fd, out_fd, err_fd);
    ok = write_all(err_fd, "exit status " + std::to_string(status) + "\n");
  }
  eigreport::close_fd(input.fd);
  if (out_fd >= 0) eigreport::close_fd(out_fd);
  if (err_fd >= 0) eigreport::close_fd(err_fd);
  return ok;
}

}  // namespace batch

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: eigreport_batch JOBS\n", stderr);
    return 2;
  }
  std::ifstream jobs(argv[1]);
  if (!jobs) {
    std::fprintf(stderr, "eigreport_batch: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string line;
  int count = 0;
  while (std::getline(jobs, line)) {
    const std::vector<std::string> job = batch::split(line);
    if (job.size() < 2 || !batch::run(job)) {
      std::fprintf(stderr, "eigreport_batch: job %d failed: %s\n", count + 1,
                   line.c_str());
      return 1;
    }
    ++count;
  }
  return 0;
}
