// eigreport_batch JOBS: runs the program once per line of the file JOBS, each
// run in a child process forked from this one, so that an emulator starts
// and translates the program once per corpus rather than once per input.
//
// A line of JOBS is INPUT, RESULT and then the program's arguments, all
// separated by tabs. The child reads INPUT as standard input and writes its
// standard output to RESULT and its standard error to RESULT.err; then
// "exit status N" (or "signal N") is appended to RESULT.err, the same record
// that tests/cross_check.sh makes of a run of the program itself.
//
// The program is the driver's own main(), compiled into this file under
// another name (EIGREPORT_MAIN_SOURCE names its source): each child runs it
// from the start-up state, as a new process of the program would.
#define main eigreport_main
#include EIGREPORT_MAIN_SOURCE
#undef main

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace batch {

// The program's main with or without arguments.
template <class Main>
int call_main(Main entry, int argc, char** argv) {
  if constexpr (std::is_invocable_v<Main, int, char**>) {
    return entry(argc, argv);
  } else {
    (void)argc;
    (void)argv;
    return entry();
  }
}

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

bool redirect(const std::string& path, int fd, int flags) {
  const int opened = ::open(path.c_str(), flags, 0644);
  if (opened < 0) return false;
  const bool ok = ::dup2(opened, fd) == fd;
  ::close(opened);
  return ok;
}

// Runs one job; false when it could not be started or recorded.
bool run(const std::vector<std::string>& job) {
  const std::string& input = job[0];
  const std::string& result = job[1];
  const std::string err = result + ".err";
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!redirect(input, STDIN_FILENO, O_RDONLY) ||
        !redirect(result, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC) ||
        !redirect(err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC)) {
      ::_exit(125);
    }
    std::vector<std::string> args(job.begin() + 1, job.end());
    args[0] = "eigreport";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::exit(call_main(&eigreport_main, static_cast<int>(args.size()),
                        argv.data()));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  std::FILE* f = std::fopen(err.c_str(), "a");
  if (f == nullptr) return false;
  if (WIFEXITED(status)) {
    std::fprintf(f, "exit status %d\n", WEXITSTATUS(status));
  } else {
    std::fprintf(f, "signal %d\n", WTERMSIG(status));
  }
  return std::fclose(f) == 0;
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
