// The memory kvaltoc needs for the largest program it takes, a text at the
// input limit: it reads the text whole and keeps it as the analysis' lines,
// so its peak may be the text and a bounded number of bytes a line. This
// process stays small itself, since a child's peak counts what it was before
// exec.
//   memory_bench KVALTOC
#include "CommandTable.h"
#include "ProgramLimits.h"
#include "Targets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: memory_bench KVALTOC\n");
    return 2;
  }
  char dir[] = "/tmp/kvalto-memory-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string program = std::string(dir) + "/huge.kvalt";
  std::size_t lines = 0;
  {
    // Every command in turn with good operands, and a remark now and then:
    // short lines, the most of them a text of this size can hold.
    std::string block;
    std::size_t blockLines = 0;
    for (std::size_t i = 0; block.size() < 60000; ++i, ++blockLines) {
      const auto& c = kvalto::CommandTable[i % kvalto::CommandTable.size()];
      if (i % 7 == 0) block += "; a remark about the next lines";
      else block += std::string(c.mnemonic) + (c.operandBytes() ? "_" : "") + std::string(2 * c.operandBytes(), 'a');
      block += "\r\n";
    }
    std::ofstream out(program, std::ios::binary);
    std::size_t written = 0;
    for (; written + block.size() <= kvalto::MaxInputSize; written += block.size(), lines += blockLines) out << block;
    const std::string rest = block.substr(0, kvalto::MaxInputSize - written);
    out << rest;
    lines += static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(argv[1], argv[1], program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const double peakMb = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
  const double allowedMb =
      (static_cast<double>(lines) * bench::targets::KvaltocPeakBytesPerLine + static_cast<double>(kvalto::MaxInputSize)) / 1e6;
  std::remove(program.c_str());
  std::remove((std::string(dir) + "/huge.bin").c_str());
  ::rmdir(dir);
  // The image is far larger than the largest chip: kvaltoc warns and
  // writes it all the same, with status 0.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && peakMb <= allowedMb;
  std::printf("%-38s %6.1f MB peak RSS (%zu lines, %zu bytes, in %.0f ms)   target <= %.1f MB   %s\n",
              "kvaltoc on a program at the input limit", peakMb, lines, kvalto::MaxInputSize, ms, allowedMb,
              ok ? "ok" : "MISS");
  return 0;
}
