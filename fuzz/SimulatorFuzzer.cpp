// An arbitrary image on the simulator, under options taken from the input's
// first bytes, the command time over all it may be. Whatever the image
// holds, the run ends within its step limit, stays inside the memory, its
// time never goes back, and it ends the same whether run at once, cut into
// batches, as the simulator window runs it, or paused at breakpoints and
// reports and gone on from each. Stepped, every state it passes through is
// the plain interpreter's.
#include "Simulator.h"
#include "internal/ReferenceMachine.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  kvalto::SimOptions options;
  options.memorySize = 128U << (data[0] % 10);
  options.lcdSize = kvalto::LcdSizes[data[1] % 4];
  options.shift = (data[1] & 4) ? kvalto::ShiftKind::Cursor : kvalto::ShiftKind::Display;
  options.rom = kvalto::CharRoms[(data[1] >> 3) % 3];
  // Any command time up to the longest there is, an hour; small ones most
  // often, where loops without a pause are told.
  std::uint64_t commandTime = 0;
  for (int i = 0; i < 8; ++i) commandTime = (commandTime << 8) | data[3 + i];
  options.commandTimeUs = (data[2] & 0x40) ? commandTime % (kvalto::MaxCommandTimeUs + 1) : data[2] % 4;
  options.stepLimit = 5000;
  options.timeLimitUs = (data[1] & 0x80) ? 5'000'000 : kvalto::NoTimeLimit;
  std::vector<std::uint8_t> image(data + 11, data + size);
  if (image.size() > options.memorySize) image.resize(options.memorySize);

  kvalto::Simulator whole(options);
  whole.load(image);
  whole.runToEnd();

  kvalto::Simulator stepped(options);
  stepped.load(image);
  auto plain = kvalto::internal::ReferenceMachine::Beside(stepped);
  for (bool goesOn = true; goesOn;) {
    goesOn = plain.step();
    stepped.step();
    if (!kvalto::internal::FirstDifference(kvalto::internal::StateOf(stepped), plain.state()).empty()) std::abort();
  }
  if (kvalto::internal::StateOf(whole) != plain.state()) std::abort();

  kvalto::Simulator batched(options);
  batched.load(image);
  std::uint64_t until = 0;
  std::uint64_t lastTime = 0;
  while (batched.running()) {
    // Batches a few microseconds long, or half a command long where
    // commands take long.
    batched.run(1 + data[2] % 7, until += 333 + options.commandTimeUs / 2);
    if (batched.timeUs() < lastTime) std::abort();
    lastTime = batched.timeUs();
    if (batched.address() >= options.memorySize) std::abort();
  }
  if (batched.steps() > options.stepLimit) std::abort();
  if (whole.endReason() != batched.endReason() || whole.address() != batched.address() ||
      !(whole.ports() == batched.ports()) || whole.timeUs() != batched.timeUs() || !(whole.lcd() == batched.lcd()) ||
      whole.reports().size() != batched.reports().size())
    std::abort();
  for (const std::string& row : whole.lcdLines())
    if (row.empty()) std::abort();

  kvalto::Simulator paused(options);
  paused.load(image);
  for (std::size_t i = 3; i < size && i < 11; ++i) paused.setBreakpoint(data[i] * 7U + i);
  paused.setStopOnReport((data[2] & 8) != 0);
  for (std::uint64_t pauses = 0; paused.running(); ++pauses) {
    if (pauses > 2 * options.stepLimit + 2) std::abort();  // a pause that goes nowhere
    paused.runToEnd();
  }
  if (whole.endReason() != paused.endReason() || whole.address() != paused.address() ||
      !(whole.ports() == paused.ports()) || whole.timeUs() != paused.timeUs() || whole.steps() != paused.steps() ||
      whole.reports().size() != paused.reports().size())
    std::abort();
  return 0;
}
