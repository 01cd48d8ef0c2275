// Throughput of the compile core on the 30,000-line program that fills a
// 24C512, beside its floor: counting the lines of the same bytes with
// memchr. Each iteration runs the floor and the compile one after the other,
// so both see the same machine. Throughput is in MB/s of program text,
// 10^6 bytes.
#include "Compiler.h"
#include "Programs.h"
#include "Targets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& program() {
  static const std::string text = bench::cleanProgram();
  return text;
}

const std::string& folder() {
  static const std::string dir = [] {
    std::string name = "/tmp/kvalto-compile-bench-XXXXXX";
    if (!::mkdtemp(name.data())) std::abort();
    std::ofstream(name + "/prog.kvalt", std::ios::binary) << program();
    return name;
  }();
  return dir;
}

std::size_t countLines(const std::string& text) {
  std::size_t lines = 0;
  for (const char* at = text.data(), *end = at + text.size();
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
    ++lines;
  return lines;
}

// The text read whole from the file, in room of the file's size, and
// compiled, as kvaltoc reads it.
void compileFromFile(const std::string& path, const std::string& image) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  ::fstat(fd, &info);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  for (ssize_t n; got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  text.resize(got);
  ::close(fd);
  kvalto::TextLines lines(text);
  kvalto::CompileProgramTo(lines, image);
}

struct Figure {
  const char* what;
  double oursMBps = 0;
  double floorMBps = 0;
};
std::vector<Figure> figures;

// Runs `ours` and the memchr floor in turn, each iteration, and keeps the
// medians of both.
template <class Ours>
void interleaved(benchmark::State& state, const char* what, Ours ours) {
  const std::string& text = program();
  std::vector<double> oursSeconds, floorSeconds;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(countLines(text));
    auto middle = Clock::now();
    ours();
    auto end = Clock::now();
    floorSeconds.push_back(std::chrono::duration<double>(middle - start).count());
    oursSeconds.push_back(std::chrono::duration<double>(end - middle).count());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  Figure f{what, megabytes / median(oursSeconds), megabytes / median(floorSeconds)};
  state.counters["MB_per_s"] = f.oursMBps;
  state.counters["memchr_MB_per_s"] = f.floorMBps;
  state.counters["ratio"] = f.floorMBps / f.oursMBps;
  // The library runs a benchmark more than once while it settles on the
  // iterations; the last run is the one it reports.
  std::erase_if(figures, [&](const Figure& g) { return std::string_view(g.what) == what; });
  figures.push_back(f);
}

void BM_CompileInMemory(benchmark::State& state) {
  const std::string image = folder() + "/memory.bin";
  interleaved(state, "core compile, text in memory to a file", [&] {
    kvalto::TextLines lines(program());
    kvalto::CompileProgramTo(lines, image);
    benchmark::DoNotOptimize(kvalto::ProgramSize);
  });
}
BENCHMARK(BM_CompileInMemory)->MinTime(1.0);

void BM_CompileFromFile(benchmark::State& state) {
  const std::string path = folder() + "/prog.kvalt", image = folder() + "/file.bin";
  interleaved(state, "core compile, read from the file", [&] { compileFromFile(path, image); });
}
BENCHMARK(BM_CompileFromFile)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("  (%zu lines, %zu bytes of text, %d bytes of image)\n", countLines(program()), program().size(),
              kvalto::ProgramSize);
  for (const Figure& f : figures)
    std::printf("%-38s %7.0f MB/s   floor (memchr line count) %7.0f MB/s   ratio %5.2f   target >= %.0f MB/s   %s\n",
                f.what, f.oursMBps, f.floorMBps, f.floorMBps / f.oursMBps, bench::targets::CompileMBps,
                f.oursMBps >= bench::targets::CompileMBps ? "ok" : "MISS");
  std::filesystem::remove_all(folder());
  return 0;
}
