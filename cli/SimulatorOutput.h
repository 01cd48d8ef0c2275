// What kvaltosim prints of a run: the end state as text or JSON, the
// reports, and the trace of every command.
#pragma once

#include "KvaltosimOptions.h"
#include "Simulator.h"

namespace kvalto::cli {

/// The ports, pins, LCD and time at the end of the run, as text.
void PrintState(const kvalto::Simulator& sim, const KvaltosimOptions& options);
/// The end of the run as one JSON object for scripts.
void PrintJson(const kvalto::Simulator& sim);
/// The run's reports, one line each.
void PrintReports(const kvalto::Simulator& sim, const KvaltosimOptions& options);
/// Runs one command at a time and prints each.
void RunTraced(kvalto::Simulator& sim, const KvaltosimOptions& options);

}  // namespace kvalto::cli
