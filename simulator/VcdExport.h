// The simulator's VCD export as files, apart from its dialog: the name it
// offers, the choices of the export's lists, the size it expects, and the
// run so far replayed into the file.
#pragma once

#include "ProgramAnalysis.h"
#include "Simulator.h"
#include "Vcd.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kvalto {

/// A file size as the export's caption and question give it: "1,2 КБ",
/// "3,4 МБ", "1,1 ГБ".
QString VcdSizeText(std::uint64_t bytes);

/// The name the export offers first: the program file's, with ".vcd" in
/// its folder; "program.vcd" for a program without a file.
QString DefaultVcdPath(const QString& programPath);

/// The export's choices as the window's lists give them: `formatChoice` 1
/// for sigrok, else standard; `windowChoice` 0 for the whole run, 1, 2 and
/// 3 for its last 1, 10 and 60 seconds up to `nowUs`.
VcdOptions VcdExportOptions(int formatChoice, int windowChoice, std::uint64_t nowUs);

/// The size the export will take, measured as the run goes: it listens to
/// the model and writes the run in both formats to nowhere, counting the
/// bytes. For the whole run the count is the file's size; for its last
/// seconds, the share of the run's body that the window's time takes.
class VcdSizeMeter : public SimulatorObserver {
 public:
  VcdSizeMeter();
  ~VcdSizeMeter() override;
  /// About how many bytes the export of the run up to `nowUs` writes with
  /// `options`.
  std::uint64_t estimate(std::uint64_t nowUs, const VcdOptions& options) const;

  void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) override;
  void wasReset() override;

 private:
  struct Counted;
  std::unique_ptr<Counted> standard_;
  std::unique_ptr<Counted> sigrok_;
};

/// The run to write: replayed from power on with `options` and `program`
/// (none: nothing in the model), for `steps` commands, the file ending at
/// `endUs`.
struct VcdRun {
  SimOptions options;
  const ProgramImage* program = nullptr;
  std::uint64_t steps = 0;
  std::uint64_t endUs = 0;
};

/// Told the commands replayed so far after every piece written; false
/// cancels the export.
using VcdProgress = std::function<bool(std::uint64_t done)>;

/// Writes `run` to `path` as a VCD with `vcd`; the file is replaced only
/// once the whole of it is written. False when `progress` cancelled it (the
/// file as it was); std::runtime_error with the system's words when the
/// file cannot be written.
bool WriteRunAsVcd(const QString& path, const VcdRun& run, const VcdOptions& vcd, const VcdProgress& progress);

}  // namespace kvalto
