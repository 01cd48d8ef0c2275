// A command-line program run as a process, as a user or a script runs it,
// with its exit status, standard output and standard error caught.
#pragma once

#include "support/ScratchDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs `program` with `args` in `dir`. Standard output goes to `stdoutTo`
/// where given, and is then not caught. A signal gives 128 + its number.
inline Outcome runProgram(const std::filesystem::path& dir, const std::string& program,
                          const std::vector<std::string>& args, const char* stdoutTo = nullptr) {
  namespace fs = std::filesystem;
  const fs::path out = stdoutTo ? fs::path(stdoutTo) : dir / ".stdout", err = dir / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
        !std::freopen(err.c_str(), "w", stderr))
      ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!stdoutTo) {
    result.out = readFile(out);
    fs::remove(out);
  }
  result.err = readFile(err);
  fs::remove(err);
  return result;
}

/// Runs the shell command line `line` (sh -c) in `dir`, with its standard
/// output and error caught.
inline Outcome runShell(const std::filesystem::path& dir, const std::string& line) {
  namespace fs = std::filesystem;
  const fs::path out = dir / ".stdout", err = dir / ".stderr";
  const std::string full =
      "cd '" + dir.string() + "' && { " + line + "; } >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(full.c_str());
  Outcome result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(out);
  result.err = readFile(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

}  // namespace testing_support
