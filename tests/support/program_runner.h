// Runs the built program on an input text and collects what it wrote to
// standard output and standard error, and its exit status.
#ifndef EIGREPORT_TESTS_SUPPORT_PROGRAM_RUNNER_H
#define EIGREPORT_TESTS_SUPPORT_PROGRAM_RUNNER_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace test_support {

struct program_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// out_target, when given, replaces the file that collects standard output
// (for instance /dev/full).
inline program_result run_program(std::string_view input,
                                  const char* out_target = nullptr,
                                  const char* program = EIGREPORT_PROGRAM) {
  char dir_template[] = "/tmp/eigreport-test-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return {};
  const std::string in_path = std::string(dir) + "/in";
  const std::string out_path = std::string(dir) + "/out";
  const std::string err_path = std::string(dir) + "/err";
  {
    std::ofstream in(in_path, std::ios::binary);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   out_target != nullptr ? out_target
                                                         : out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* const argv[] = {const_cast<char*>(program), nullptr};
  char* const envp[] = {nullptr};
  pid_t pid = 0;
  program_result result;
  if (::posix_spawn(&pid, program, &actions, nullptr, argv, envp) == 0) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  ::rmdir(dir);
  return result;
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_PROGRAM_RUNNER_H
