// End to end: the built program with arguments. The FILE operand, --help,
// --version, --format=json, usage errors, input that cannot be opened or
// read, a reader of the output that goes away, and the agreement of --help
// with the manual page and the README.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "program_runner.h"

namespace {

using test_support::program_call;
using test_support::program_result;
using test_support::run_program;

const std::string source_dir = EIGREPORT_SOURCE_DIR;
const std::string typical = source_dir + "/examples/typical.txt";
const std::string order30 = source_dir + "/examples/order30.txt";

program_result run_args(std::vector<std::string> args, std::string_view input = "") {
  program_call call;
  call.args = std::move(args);
  return run_program(input, call);
}

// A scratch directory with one file in it, removed at the end.
class scratch_dir {
 public:
  scratch_dir() {
    char name[] = "/tmp/eigreport-cli-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~scratch_dir() {
    for (const std::string& f : files_) std::remove(f.c_str());
    ::rmdir(path_.c_str());
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = path_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TEST(CommandLine, FileOperandIsReadAndStandardInputIgnored) {
  const program_result from_stdin = run_program(test_support::slurp(order30));
  ASSERT_EQ(from_stdin.status, 0);
  // Standard input holds another matrix; the named file wins.
  const program_result from_file = run_args({order30}, "1\n7\n");
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_file.err, "");
  EXPECT_EQ(from_file.out, from_stdin.out);

  const std::vector<std::vector<std::string>> same_as_stdin = {
      {"-"}, {"--", "-"}, {"--format=report"}, {"--format", "report", "-"}};
  const program_result typical_report = run_program(test_support::slurp(typical));
  for (const std::vector<std::string>& args : same_as_stdin) {
    SCOPED_TRACE(args.back());
    const program_result r = run_args(args, test_support::slurp(typical));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, typical_report.out);
  }
}

TEST(CommandLine, OptionsAndTheOperandComeInAnyOrderWhateverTheEnvironment) {
  const program_result json_first = run_args({"--format=json", typical});
  ASSERT_EQ(json_first.status, 0);
  ASSERT_EQ(json_first.out.substr(0, 10), "{\"order\": ");
  for (const char* env : {"", "POSIXLY_CORRECT=1"}) {
    SCOPED_TRACE(env);
    program_call call;
    call.args = {typical, "--format=json"};
    if (*env != '\0') call.env = {env};
    const program_result r = run_program("", call);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, json_first.out);
  }
  // Abbreviations that getopt_long accepts, and a separate value.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--form=json", typical},
                                             {"--format", "json", typical}}) {
    EXPECT_EQ(run_args(args).out, json_first.out);
  }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
  scratch_dir dir;
  const std::string file = dir.file("--help", "1\n5\n");
  // After "--" the name "--help" is the FILE operand, relative to the
  // working directory that the program inherits.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const program_result r = run_args({"--", "--help"});
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_program("1\n5\n").out);
}

TEST(CommandLine, HelpAndVersion) {
  const std::string help(eigreport::help_text);
  ASSERT_EQ(help.substr(0, 63),
            "Usage: eigreport [--format=report|json] [--balance=HOW] [FILE]\n");
  const std::string version = std::string("eigreport ") + EIGREPORT_VERSION + "\n";
  struct case_ {
    std::vector<std::string> args;
    const std::string& out;
  };
  const case_ cases[] = {
      {{"--help"}, help},
      {{"--he"}, help},
      {{"--format=json", "--help", typical}, help},
      {{"--help", "--bogus"}, help},  // the first decides
      {{"--version"}, version},
      {{"--vers", "--help"}, version},
      {{"no-such-file", "--version"}, version},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.args.front());
    const program_result r = run_args(c.args, "1\n5\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, UsageErrorsGiveTwoLinesAndStatusTwo) {
  struct usage_case {
    std::vector<std::string> args;
    const char* what;  // the first line, after "eigreport: "
  };
  const usage_case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1", typical}, "unknown option '--bogus=1'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-h"}, "unknown option '-h'"},
      {{"-\x1b[2J"}, "unknown option '-\\x1b'"},
      {{"--format"}, "option '--format' needs a value: report or json"},
      {{"--format=xml"}, "unknown format 'xml' for '--format': report or json"},
      {{"--format="}, "unknown format '' for '--format': report or json"},
      {{"--format=JSON"}, "unknown format 'JSON' for '--format': report or json"},
      {{"--balance"}, "option '--balance' needs a value: both, permute, scale or none"},
      {{"--balance=Both"},
       "unknown balancing 'Both' for '--balance': both, permute, scale or none"},
      {{"--balance="}, "unknown balancing '' for '--balance': both, permute, scale or none"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"a", "b"}, "extra operand 'b'"},
      {{"-", "-"}, "extra operand '-'"},
      {{"a", "--", "b"}, "extra operand 'b'"},
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.what);
    const program_result r = run_args(c.args, "1\n5\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("eigreport: ") + c.what + "\nTry 'eigreport --help'.\n");
  }
}

// Each balancing is taken as given. The typical matrix needs no balancing
// at all, so every choice reports its default bytes. The matrix with rows
// (0, 1e-150, 1e160), (1e150, 0, 0), (0, 0, 1) has the eigenvalues 1, -1
// and 1 (the block [[0, 1e-150], [1e150, 0]] squares to the identity).
// Scaling its block by factors 2^500 apart leaves the eigenvectors far from
// any of the input's, so the default solves it again without the scaling;
// each choice without the scaling finds them too.
TEST(CommandLine, BalanceChoices) {
  const std::string typical_input = test_support::slurp(typical);
  const std::string plain = run_program(typical_input).out;
  for (const char* how : {"both", "permute", "scale", "none"}) {
    SCOPED_TRACE(how);
    const program_result r = run_args({std::string("--balance=") + how}, typical_input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain);
  }
  const std::string mixed = "3\n0 1e-150 1e160\n1e150 0 0\n0 0 1\n";
  for (const char* how : {"", "--balance=permute", "--balance=scale", "--balance=none"}) {
    SCOPED_TRACE(how);
    const program_result m = *how ? run_args({how}, mixed) : run_program(mixed);
    EXPECT_EQ(m.status, 0);
    std::multiset<std::string> values;
    std::istringstream lines(m.out);
    for (std::string line; std::getline(lines, line);) {
      if (line[0] == 'E') values.insert(line.substr(2, 41));
    }
    EXPECT_EQ(values, (std::multiset<std::string>{
                          "       -1.0000000000         0.0000000000",
                          "        1.0000000000         0.0000000000",
                          "        1.0000000000         0.0000000000"}));
  }
}

TEST(CommandLine, InputThatCannotBeOpenedOrReadGivesStatusThree) {
  scratch_dir dir;
  const std::string plain = dir.file("plain", "1\n5\n");
  struct io_case {
    std::vector<std::string> args;
    const char* stdin_path;
    std::string err;
  };
  const io_case cases[] = {
      {{dir.path() + "/missing"}, nullptr,
       "eigreport: cannot open '" + dir.path() + "/missing': No such file or directory\n"},
      {{"--format=json", dir.path() + "/missing"}, nullptr,
       "eigreport: cannot open '" + dir.path() + "/missing': No such file or directory\n"},
      {{dir.path() + "/missing/x"}, nullptr,
       "eigreport: cannot open '" + dir.path() + "/missing/x': No such file or directory\n"},
      {{dir.path()}, nullptr, "eigreport: cannot read '" + dir.path() + "': Is a directory\n"},
      {{plain + "/x"}, nullptr, "eigreport: cannot open '" + plain + "/x': Not a directory\n"},
      {{""}, nullptr, "eigreport: cannot open '': No such file or directory\n"},
      {{"a name with blanks"}, nullptr,
       "eigreport: cannot open 'a name with blanks': No such file or directory\n"},
      {{}, "/", "eigreport: cannot read standard input: Is a directory\n"},
      {{"--format=json"}, "/", "eigreport: cannot read standard input: Is a directory\n"},
      {{"-"}, "/", "eigreport: cannot read standard input: Is a directory\n"},
      {{"bad\nname"}, nullptr, "eigreport: cannot open 'bad\\x0aname': No such file or directory\n"},
  };
  for (const io_case& c : cases) {
    SCOPED_TRACE(c.err);
    program_call call;
    call.args = c.args;
    call.stdin_path = c.stdin_path;
    const program_result r = run_program("1\n5\n", call);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, FileWithoutReadPermission) {
  scratch_dir dir;
  const std::string file = dir.file("locked", "1\n5\n");
  ::chmod(file.c_str(), 0);
  program_call call;
  call.args = {file};
  const char* program = EIGREPORT_PROGRAM;
  if (::geteuid() == 0) {
    // Root reads every file: the program runs as the unprivileged user
    // 65534 (nobody), from a copy in a directory that user may enter, so
    // that only the file's own mode refuses it.
    program = "/usr/bin/setpriv";
    if (::access(program, X_OK) != 0) GTEST_SKIP() << "root reads every file; no setpriv";
    const std::string copy =
        dir.file("eigreport", test_support::slurp(EIGREPORT_PROGRAM));
    ::chmod(copy.c_str(), 0755);
    ::chmod(dir.path().c_str(), 0755);
    call.args = {"--reuid=65534", "--regid=65534", "--clear-groups", copy, file};
  }
  const program_result r = run_program("", call, program);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "eigreport: cannot open '" + file + "': Permission denied\n");
}

TEST(CommandLine, EndlessInputThatCannotBeANumberEndsAtOnce) {
  // /dev/zero never ends: the first value is given up after the bytes that
  // its quote shows.
  std::string quote;
  for (int k = 0; k < 40; ++k) quote += "\\x00";
  const std::string diagnostic = "eigreport: line 1: malformed value \"" + quote +
                                 "\"...: the order must be an integer\n";
  program_call as_file;
  as_file.args = {"/dev/zero"};
  program_call as_stdin;
  as_stdin.stdin_path = "/dev/zero";
  for (const program_call& call : {as_file, as_stdin}) {
    const program_result r = run_program("", call);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, diagnostic);
  }
}

TEST(Json, DocumentsOfTheWorkedExamples) {
  struct json_case {
    const char* why;
    const char* input;
    int status;
    std::string out;
  };
  // Closed forms: the 1 x 1 matrix (5) has eigenvalue 5, vector 1 and
  // scaled vector sqrt(5); the rotation with rows (0, -1) and (1, 0) has
  // eigenvalues +-i, each with half the summed moduli, and vectors (-1, +-i)
  // of length sqrt(2), so N and W hold -+1/sqrt(2); the second member's
  // imaginary parts are the negated first member's, -0.0 included.
  const json_case cases[] = {
      {"one_five", "1\n5\n", 0,
       "{\"order\": 1, \"status\": 0, \"eigenvalues\": [\n"
       "  {\"re\": 5.0, \"im\": 0.0, \"share\": 100.0, \"vector\": [[1.0, 0.0]], "
       "\"unit\": [[1.0, 0.0]], \"scaled\": [[2.23606797749979, 0.0]]}\n]}\n"},
      {"one_zero: a share of 0/0", "1\n0\n", 0,
       "{\"order\": 1, \"status\": 0, \"eigenvalues\": [\n"
       "  {\"re\": 0.0, \"im\": 0.0, \"share\": \"NaN\", \"vector\": [[1.0, 0.0]], "
       "\"unit\": [[1.0, 0.0]], \"scaled\": [[0.0, 0.0]]}\n]}\n"},
      {"values the report cannot show", "1\n-1e-12\n", 0,
       "{\"order\": 1, \"status\": 0, \"eigenvalues\": [\n"
       "  {\"re\": -1e-12, \"im\": 0.0, \"share\": 100.0, \"vector\": [[1.0, 0.0]], "
       "\"unit\": [[1.0, 0.0]], \"scaled\": [[1e-06, 0.0]]}\n]}\n"},
      {"rotation", "2\n0 -1\n1 0\n", 0,
       "{\"order\": 2, \"status\": 0, \"eigenvalues\": [\n"
       "  {\"re\": 0.0, \"im\": 1.0, \"share\": 50.0, "
       "\"vector\": [[-1.0, 0.0], [0.0, 1.0]], "
       "\"unit\": [[-0.7071067811865475, 0.0], [0.0, 0.7071067811865475]], "
       "\"scaled\": [[-0.7071067811865475, 0.0], [0.0, 0.7071067811865475]]},\n"
       "  {\"re\": 0.0, \"im\": -1.0, \"share\": 50.0, "
       "\"vector\": [[-1.0, -0.0], [0.0, -1.0]], "
       "\"unit\": [[-0.7071067811865475, -0.0], [0.0, -0.7071067811865475]], "
       "\"scaled\": [[-0.7071067811865475, -0.0], [0.0, -0.7071067811865475]]}\n"
       "]}\n"},
      {"empty input", "", 1, "{\"error\": \"Incomplete input file\"}\n"},
      {"no matrix", "2\n1 2 3\n", 1, "{\"error\": \"Incomplete input file\"}\n"},
      {"order 0", "0\n", 1, "{\"error\": \"N must be positive\"}\n"},
      {"order 31", "31\n", 1, "{\"error\": \"Maximum array size is 30\"}\n"},
  };
  for (const json_case& c : cases) {
    SCOPED_TRACE(c.why);
    const program_result r = run_args({"--format=json"}, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Json, MalformedValueAndFailedWriteKeepTheirDiagnostics) {
  const program_result malformed = run_args({"--format=json"}, "1\nx\n");
  EXPECT_EQ(malformed.status, 2);
  EXPECT_EQ(malformed.out, "");
  EXPECT_EQ(malformed.err, "eigreport: line 2: malformed value \"x\": not a decimal number\n");

  program_call call;
  call.args = {"--format=json", order30};
  call.out_target = "/dev/full";
  const program_result full = run_program("", call);
  EXPECT_EQ(full.status, 3);
  EXPECT_EQ(full.err, "eigreport: cannot write to standard output: No space left on device\n");
}

TEST(FailedSolve, ExitsWithStatusFourInBothFormats) {
  // The iteration spends its step budget on position 4 of this matrix (the
  // golden case `failure`).
  const std::string input =
      "5\n1 1 -1 -1 0\n0 0 1 0 -1\n-1 0 1 -1 1\n-1 -1 0 0 0\n0 0 0 0 -1\n";
  const program_result report = run_program(input);
  EXPECT_EQ(report.status, 4);
  EXPECT_EQ(report.out.substr(0, 15), "? ERROR CODE 4\n");
  EXPECT_EQ(report.err, "");
  const program_result json = run_args({"--format=json"}, input);
  EXPECT_EQ(json.status, 4);
  EXPECT_EQ(json.out.substr(0, 43), "{\"order\": 5, \"status\": 4, \"eigenvalues\": [\n");
  EXPECT_EQ(json.err, "");
}

// Runs the program on order30.txt with standard output a pipe whose reading
// end is already closed; with SIGPIPE ignored when `ignore` is set.
// Returns the wait status and what went to standard error.
std::pair<int, std::string> run_into_closed_pipe(bool ignore) {
  scratch_dir dir;
  const std::string err_path = dir.file("err", "");
  int fds[2];
  if (::pipe(fds) != 0) return {-1, ""};
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (!ignore) {
    // The default action, whatever the test runner set.
    posix_spawnattr_setsigdefault(&attr, &pipe_only);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  // An ignored signal stays ignored across exec: ignore it here for the
  // spawn only.
  struct sigaction ign = {}, old = {};
  ign.sa_handler = SIG_IGN;
  if (ignore) ::sigaction(SIGPIPE, &ign, &old);
  std::string program = EIGREPORT_PROGRAM;
  char* const argv[] = {program.data(), const_cast<char*>(order30.c_str()), nullptr};
  char* const envp[] = {nullptr};
  pid_t pid = 0;
  int wstatus = -1;
  if (::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp) == 0) {
    ::waitpid(pid, &wstatus, 0);
  }
  if (ignore) ::sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[1]);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return {wstatus, test_support::slurp(err_path)};
}

TEST(ProgramOutput, ReaderOfThePipeGoneEndsBySigpipeOrWithStatusThree) {
  const auto [killed, killed_err] = run_into_closed_pipe(false);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGPIPE) << killed;
  EXPECT_EQ(killed_err, "");
  const auto [ignored, ignored_err] = run_into_closed_pipe(true);
  EXPECT_TRUE(WIFEXITED(ignored) && WEXITSTATUS(ignored) == 3) << ignored;
  EXPECT_EQ(ignored_err, "eigreport: cannot write to standard output: Broken pipe\n");
}

// Roff writes a hyphen-minus as \-; the page's text as a reader sees it.
std::string man_page_text() {
  std::string page = test_support::slurp(source_dir + "/eigreport.1");
  std::string text;
  for (std::size_t k = 0; k < page.size(); ++k) {
    if (page[k] == '\\' && k + 1 < page.size() && page[k + 1] == '-') continue;
    text += page[k];
  }
  return text;
}

TEST(HelpText, EveryOptionOfTheHelpIsInTheManualPageAndTheReadme) {
  const std::string help(eigreport::help_text);
  const std::string page = man_page_text();
  const std::string readme = test_support::slurp(source_dir + "/README.md");
  // Every "--name" or "--name=value" in the help, value letters and '|'.
  std::set<std::string> named;
  const auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
  for (std::size_t k = help.find("--"); k != std::string::npos; k = help.find("--", k + 2)) {
    std::size_t end = k + 2;
    while (end < help.size() && is_lower(help[end])) ++end;
    if (end == k + 2) continue;  // "--" alone
    if (end < help.size() && help[end] == '=') {
      ++end;
      while (end < help.size() && (is_lower(help[end]) || help[end] == '|')) ++end;
    }
    named.insert(help.substr(k, end - k));
  }
  // --format=report|json, --format=report, --format=json, --help, --version
  ASSERT_GE(named.size(), 5u);
  for (const std::string& o : named) {
    SCOPED_TRACE(o);
    EXPECT_NE(page.find(o), std::string::npos) << "not in eigreport.1";
    EXPECT_NE(readme.find(o), std::string::npos) << "not in README.md";
  }
  // Every exit status of the help has its entry in the page and in the
  // table of docs/messages.md.
  const std::string messages = test_support::slurp(source_dir + "/docs/messages.md");
  for (const char* status : {"0", "1", "2", "3", "4"}) {
    SCOPED_TRACE(status);
    EXPECT_NE(help.find(std::string("\n  ") + status + "  "), std::string::npos);
    EXPECT_NE(page.find(std::string(".B ") + status + "\n"), std::string::npos);
    EXPECT_NE(messages.find(std::string("\n| ") + status + " |"), std::string::npos);
  }
  EXPECT_NE(page.find(".SH FILES"), std::string::npos);
  EXPECT_NE(page.find("eigreport.schema.json"), std::string::npos);
}

}  // namespace
