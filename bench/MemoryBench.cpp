// The memory kvaltoc needs for a huge program: it reads and compiles line by
// line, so its peak stays the same whatever the program's size. This process
// stays small itself, since a child's peak counts what it was before exec.
//   memory_bench KVALTOC [MEGABYTES]
#include "CommandTable.h"
#include "Targets.h"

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
    std::fprintf(stderr, "usage: memory_bench KVALTOC [MEGABYTES]\n");
    return 2;
  }
  const long megabytes = argc > 2 ? std::atol(argv[2]) : 100;
  char dir[] = "/tmp/kvalto-memory-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string program = std::string(dir) + "/huge.kvalt";
  {
    std::string block;
    for (std::size_t i = 0; block.size() < 60000; ++i) {
      const auto& c = kvalto::CommandTable[i % kvalto::CommandTable.size()];
      if (i % 7 == 0) block += "; a remark about the next lines";
      else block += std::string(c.mnemonic) + (c.operandBytes() ? "_" : "") + std::string(2 * c.operandBytes(), 'a');
      block += "\r\n";
    }
    std::ofstream out(program, std::ios::binary);
    for (long written = 0; written < megabytes * 1'000'000; written += static_cast<long>(block.size())) out << block;
  }
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(argv[1], argv[1], "--eeprom", "24C512", program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::remove(program.c_str());
  std::remove((std::string(dir) + "/huge.bin").c_str());
  ::rmdir(dir);
  // The image is far larger than any chip: kvaltoc says so with status 1,
  // after both of its passes over the program.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1 && peakMb < bench::targets::KvaltocPeakMb;
  std::printf("%-38s %6.1f MB peak RSS (%ld MB in %.0f ms)   target < %.0f MB   %s\n", "kvaltoc on a huge program", peakMb,
              megabytes, ms, bench::targets::KvaltocPeakMb, ok ? "ok" : "MISS");
  return 0;
}
