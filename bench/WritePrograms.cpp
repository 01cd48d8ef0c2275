// Writes the benchmark programs into a folder, for the whole-process
// benchmarks of bench.sh, with the targets bench.sh judges them by:
//   write_programs DIR   (DIR/prog.kvalt, DIR/typos.kvalt, DIR/prog.asm,
//                         DIR/targets.txt: "NAME VALUE" a line)
#include "Programs.h"
#include "Targets.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_programs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::ofstream(dir + "/prog.kvalt", std::ios::binary) << bench::cleanProgram();
  std::ofstream(dir + "/typos.kvalt", std::ios::binary) << bench::typoProgram();
  std::ofstream(dir + "/prog.asm", std::ios::binary) << bench::avrProgram();
  std::ofstream targets(dir + "/targets.txt");
#define KVALTO_TARGET(name) targets << #name << ' ' << bench::targets::name << '\n'
  KVALTO_TARGET(KvaltocVsCat);
  KVALTO_TARGET(KvaltocTyposVsCat);
  KVALTO_TARGET(AvraVsKvaltoc);
  KVALTO_TARGET(StartUpVsBareWindow);
#undef KVALTO_TARGET
  return 0;
}
