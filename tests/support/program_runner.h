// Runs the built program on an input text (or with a given file as standard
// input) and arguments, and collects what it wrote to standard output and
// standard error, and its exit status.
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
#include <vector>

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

struct program_call {
  std::vector<std::string> args;     // after the program's name
  const char* stdin_path = nullptr;  // standard input, instead of the text
  const char* out_target = nullptr;  // standard output, instead of a file
  std::vector<std::string> env;      // the environment, empty by default
};

// out_target, when given, replaces the file that collects standard output
// (for instance /dev/full).
inline program_result run_program(std::string_view input,
                                  const program_call& call,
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
  posix_spawn_file_actions_addopen(
      &actions, 0, call.stdin_path != nullptr ? call.stdin_path : in_path.c_str(),
      O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   call.out_target != nullptr ? call.out_target
                                                              : out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& var : call.env) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  program_result result;
  if (::posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) == 0) {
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

inline program_result run_program(std::string_view input,
                                  const char* out_target = nullptr,
                                  const char* program = EIGREPORT_PROGRAM) {
  program_call call;
  call.out_target = out_target;
  return run_program(input, call, program);
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_PROGRAM_RUNNER_H
