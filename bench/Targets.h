// Every benchmark figure's target and the floor it is set against, in one
// place: the benchmarks print them from here, and bench.sh takes those of
// the whole-process figures from write_programs, which writes them out
// beside its programs. bench/NOTES.md says what was measured.
#pragma once

namespace bench::targets {

// Whole processes (bench.sh, hyperfine).
inline constexpr double KvaltocVsCat = 1.2;          // kvaltoc prog.kvalt: at most this many times cat prog.kvalt
inline constexpr double KvaltocTyposVsCat = 2.0;     // kvaltoc typos.kvalt: at most this many times cat typos.kvalt
inline constexpr double AvraVsKvaltoc = 10;          // avra on the same program, numeric jump addresses: at least this many times kvaltoc
inline constexpr double StartUpVsBareWindow = 1.3;   // exec to first paint and quit: at most this many times a bare window

// The compile core, one core (compile_bench): MB/s of program text, floor a memchr line count.
inline constexpr double CompileMBps = 1000;

// The program analysis (analysis_bench): one keystroke's update, beside a fresh analysis.
inline constexpr double KeystrokeAnalysisMs = 1.0;
inline constexpr double FreshAnalysisMBps = 600;  // a fresh analysis of the whole clean program text

// The simulator (simulator_bench): commands a second on one core.
inline constexpr double SimulatorCommandsPerS = 100e6;     // with or without breakpoints
inline constexpr double SimulatorBreakpointsVsNone = 1.2;  // with breakpoints set: at most this many times the time of none
inline constexpr double SimulatorWithVcdCommandsPerS = 50e6;  // the 1 ms loop with the VCD writer on

// Inside the application (window_bench): at most this many times the floor,
// and where given under this many milliseconds.
inline constexpr double WindowsStartUpVsBare = 1.3;       // four windows to first paint vs a bare window
inline constexpr double OpenProgramVsSetText = 1.3;       // open a 1 MiB program vs setPlainText
inline constexpr double EditorCompileVsCore = 2.0;        // compile a full 24C512 from the editor vs the core compile
inline constexpr double EditorCompileMs = 100;
inline constexpr double InsertVsEmptyCompile = 10.0;      // insert into 100,000 lines vs compiling an empty program
inline constexpr double KeystrokeVsBareEditor = 1.5;      // a keystroke vs a bare editor
inline constexpr double KeystrokeMs = 16;

// The simulator window (simulator_window_bench).
inline constexpr double SimulatorWindowRateVsModel = 0.30;  // at least this share of the bare model's rate
inline constexpr double SimulatorWindowWaitMs = 30;         // longest wait for input meanwhile: under this

// The language server (lsp_bench): one keystroke answered with every diagnostic.
inline constexpr double LspKeystrokeMs = 5.0;
// What one keystroke publishes, at most: the diagnostics a client can draw.
inline constexpr double LspDiagnosticsKb = 400;

// Memory (memory_bench): kvaltoc's peak resident size on a huge program, under this.
inline constexpr double KvaltocPeakMb = 16;

}  // namespace bench::targets
