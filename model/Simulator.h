// A model of the interpreter: it runs an image from the EEPROM's bytes and
// keeps what the microcontroller would show, its ports, their directions, the
// LCD and the time. Where the command descriptions leave a choice open, the
// choice is an option with a stated default.
#pragma once

#include "CommandTable.h"
#include "EepromChips.h"
#include "Lcd.h"
#include "LineMap.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kvalto {

/// Every choice the model makes where the command descriptions are silent.
struct SimOptions {
  /// The EEPROM's size in bytes, a power of two from 128 (24C01) to 65536
  /// (24C512); addresses wrap at it. The chips by name: EepromChips.
  std::uint32_t memorySize = DefaultEepromChip.capacity;
  LcdSize lcdSize = LcdSize::Size20x4;
  ShiftKind shift = ShiftKind::Display;
  CharRom rom = CharRom::A00;
  /// Time every command takes besides its pause, in microseconds.
  std::uint64_t commandTimeUs = 0;
  /// Commands after which a run ends with EndReason::StepLimit; 0 for none.
  std::uint64_t stepLimit = 10'000'000;
  /// Time at which a run ends with EndReason::TimeLimit: commands that would
  /// start at or after it do not run. NoTimeLimit for none.
  std::uint64_t timeLimitUs = std::numeric_limits<std::uint64_t>::max();

  friend bool operator==(const SimOptions&, const SimOptions&) = default;
};

inline constexpr std::uint64_t NoTimeLimit = std::numeric_limits<std::uint64_t>::max();

/// The longest commandTimeUs, an hour: within it, the time of any run that
/// ends within 2^32 steps stays within its 64 bits.
inline constexpr std::uint64_t MaxCommandTimeUs = 3'600'000'000;

/// A pin's level as the outside sees it.
enum class PinLevel : std::uint8_t {
  Low,
  High,
  Input,  ///< its direction bit is 0: it drives nothing (high impedance)
  Lcd,    ///< a pin of the LCD's port: the LCD's bus drives it, whatever the registers say
};

/// The level of pin `bit` of a port that is not the LCD's, from its port and
/// direction registers.
constexpr PinLevel PinLevelOf(std::uint8_t port, std::uint8_t ddr, int bit) {
  if (!((ddr >> bit) & 1)) return PinLevel::Input;
  return ((port >> bit) & 1) ? PinLevel::High : PinLevel::Low;
}

/// A pin's level as one character of a waveform or a pin list: 'z' for an
/// input, '1' high, '0' low. The LCD's bus rests low between its transfers,
/// so its pins read '0'.
constexpr char PinLevelChar(PinLevel level) {
  return level == PinLevel::Input ? 'z' : level == PinLevel::High ? '1' : '0';
}

/// Why a run is over, or Running while it is not.
enum class EndReason : std::uint8_t {
  Running,
  Stop,       ///< a stop command
  TimeLimit,  ///< the options' time limit was reached
  StepLimit,  ///< the options' step limit was reached
  Report,     ///< a report stopped the run (see Report::stopsRun)
};
/// "running", "stop", "limit" (both limits), "report": the names scripts see.
std::string_view EndReasonName(EndReason reason);

enum class ReportKind : std::uint8_t {
  UnknownOpcode,     ///< stops the run
  PastImageEnd,      ///< an erased byte past the image's end; stops the run
  NoTimeLoop,        ///< a loop in which no time passes; stops the run
  PinAboveSeven,     ///< onpin/offpin with a pin number above 7; the port is unchanged
  LcdNotInitialised, ///< an LCD command before initlcdd/initlcdb; it does nothing
  NoSuchLcdRow,      ///< lcdl3/lcdl4 on a display of two rows; it does nothing
  LcdPortWrite,      ///< a command changed the PORT or DDR register of the LCD's port
  GotoIntoCommand,   ///< a goto landed inside a command; reported at the goto
};

/// Why the last run() stopped short while the run goes on.
enum class PauseReason : std::uint8_t {
  None,
  Breakpoint,  ///< before the command at a breakpoint
  Target,      ///< before the command at the address of runTo()
  Report,      ///< after a command that reported, with stopOnReport set
};

/// "unknown_opcode", "past_image_end", "no_time_loop", "pin_above_7",
/// "lcd_not_initialised", "no_such_lcd_row", "lcd_port_write",
/// "goto_into_command": the names scripts see.
std::string_view ReportKindName(ReportKind kind);

/// Something the program did that the interpreter would not do as meant,
/// with what its texts are made of (ReportTexts.h renders them).
struct Report {
  ReportKind kind = ReportKind::UnknownOpcode;
  std::uint32_t address = 0;  ///< of the command
  std::uint32_t line = 0;     ///< source line of that address, 0 when unknown
  std::uint64_t timeUs = 0;   ///< when it happened
  std::string text;           ///< English, one line: "unknown opcode 1C"
  bool stopsRun = false;
  std::uint8_t opcode = 0;   ///< of the command (the erased byte past the image)
  std::uint8_t operand = 0;  ///< its first operand byte: the pin number of PinAboveSeven
  std::string command;       ///< the command's name, "portdwrite"
  LcdPort port = LcdPort::None;       ///< LcdPortWrite: the LCD's port at the time
  LcdSize lcdSize = LcdSize::Size20x4;  ///< NoSuchLcdRow: the display's size
  std::uint8_t row = 0;               ///< NoSuchLcdRow: the row asked for, from 1
  /// GotoIntoCommand: the landing, the command it splits ("lcdout_41"), that
  /// command's address and its line (0 when unknown).
  std::uint32_t target = 0;
  std::string splitCommand;
  std::uint32_t splitAddress = 0;
  std::uint32_t splitLine = 0;
};

/// The four registers the interpreter drives.
struct PortState {
  std::uint8_t portd = 0;
  std::uint8_t portb = 0;
  std::uint8_t ddrd = 0;
  std::uint8_t ddrb = 0;

  friend bool operator==(const PortState&, const PortState&) = default;
};

/// Told of changes as they happen; the waveform writer and a window's
/// logic-analyser strip are built this way. All calls come from inside
/// step() or run(), after the command has taken effect.
class SimulatorObserver {
 public:
  virtual ~SimulatorObserver() = default;
  /// A command changed a port or direction register; `timeUs` is when it
  /// ran. Called only when something did change.
  virtual void portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) {
    (void)timeUs, (void)before, (void)after;
  }
  /// A command changed what the LCD holds or shows.
  virtual void lcdChanged(std::uint64_t timeUs) { (void)timeUs; }
  /// A report was added to the list.
  virtual void reported(const Report& report) { (void)report; }
  /// The model went back to its power-on state (reset(), load(), setOptions()).
  virtual void wasReset() {}
};

class Simulator {
 public:
  explicit Simulator(const SimOptions& options = {});

  /// Takes new options; the image stays, the model is reset. Throws
  /// std::invalid_argument for a memory size that is not a power of two
  /// from 128 to 65536, std::length_error if the image no longer fits.
  void setOptions(const SimOptions& options);
  const SimOptions& options() const { return options_; }
  /// The character ROM only shows the LCD's codes as characters: a new one
  /// leaves the run as it is.
  void setCharRom(CharRom rom) { options_.rom = rom; }

  /// Loads an image (with the lines of its bytes, if known) into the
  /// memory, erased FF after it, and resets. Throws std::length_error,
  /// loading nothing, when the image is larger than the memory.
  void load(std::vector<std::uint8_t> image, LineMap lines = {});
  /// Back to power on: address 0, ports and directions 00 (every pin an
  /// input), the LCD not initialised, time 0, no reports, running.
  void reset();

  /// Runs one command, if running; its time passes. Returns running().
  bool step();
  /// Runs until the run ends, or `maxSteps` commands have run, or the next
  /// command would start at or after `untilUs`. Only the options' limits end
  /// the run; these bounds only end the batch, so a window can call it from
  /// a timer. When `untilUs` cuts a pause short, the time stops at
  /// `untilUs` and the pause goes on in the next batch. Returns the
  /// commands run.
  std::uint64_t run(std::uint64_t maxSteps, std::uint64_t untilUs = NoTimeLimit);
  /// Runs until the run ends (by a stop, a report or a limit of the
  /// options), or pauses. With no limits a program that loops with pauses
  /// never ends.
  void runToEnd();

  // ---- Stopping where the user asks ----
  /// A run pauses before it executes the command at a breakpoint's address
  /// (wrapped at the memory's size); the next run() executes that command
  /// and goes on. Breakpoints stay over reset() and load() alike.
  void setBreakpoint(std::uint32_t address, bool on = true);
  void clearBreakpoints();
  bool hasBreakpoint(std::uint32_t address) const;
  /// The breakpoints' addresses, in order.
  std::vector<std::uint32_t> breakpoints() const;
  /// Pauses, once, before the command at `address`, as a breakpoint there
  /// would; PauseReason::Target. Another call moves it; NoTarget drops it.
  void setTarget(std::uint32_t address);
  static constexpr std::uint32_t NoTarget = 0xFFFFFFFF;
  std::uint32_t target() const { return target_; }
  /// With it set, a run pauses after any command that reports something,
  /// before the command after it at the time that one would start (the
  /// report holds its own address).
  void setStopOnReport(bool on);
  bool stopOnReport() const { return stopOnReport_; }
  /// The next run executes the command at the address even if a breakpoint
  /// is there, as it does after pausing at one: for going on from a place
  /// the user stepped to.
  void passBreakpointHere() { pausedAt_ = address_; }
  /// Why the last run() stopped short of its bounds while running().
  PauseReason pauseReason() const { return pause_; }
  bool paused() const { return pause_ != PauseReason::None; }

  // ---- State ----
  /// The address of the next command (of the command that ended the run).
  std::uint32_t address() const { return address_; }
  std::uint8_t portD() const { return ports_.portd; }
  std::uint8_t portB() const { return ports_.portb; }
  std::uint8_t ddrD() const { return ports_.ddrd; }
  std::uint8_t ddrB() const { return ports_.ddrb; }
  const PortState& ports() const { return ports_; }
  /// Pin `bit` (0-7) of port D or B; Lcd for every pin of the LCD's port
  /// once initlcdd or initlcdb has run.
  PinLevel pinD(int bit) const {
    return lcd_.port() == LcdPort::D ? PinLevel::Lcd : PinLevelOf(ports_.portd, ports_.ddrd, bit);
  }
  PinLevel pinB(int bit) const {
    return lcd_.port() == LcdPort::B ? PinLevel::Lcd : PinLevelOf(ports_.portb, ports_.ddrb, bit);
  }
  const Lcd& lcd() const { return lcd_; }
  /// The LCD's rows as UTF-8 text in the options' ROM.
  std::vector<std::string> lcdLines() const;
  /// Microseconds since power on.
  std::uint64_t timeUs() const { return time_; }
  /// When the next command starts: later than timeUs() while a pause runs.
  std::uint64_t nextCommandUs() const { return readyAt_; }
  /// The address of the last command run, the one whose pause runs while
  /// nextCommandUs() is later than timeUs(); NoTarget before any.
  std::uint32_t lastCommandAddress() const { return lastCommand_; }
  /// Commands run since power on.
  std::uint64_t steps() const { return steps_; }
  bool running() const { return end_ == EndReason::Running; }
  EndReason endReason() const { return end_; }
  /// Reports in the order they happened. A report that does not stop the
  /// run is listed once per address and kind; at most MaxReports are kept.
  const std::vector<Report>& reports() const { return reports_; }
  static constexpr std::size_t MaxReports = 1000;

  // ---- The image ----
  std::uint32_t memorySize() const { return options_.memorySize; }
  std::uint32_t imageSize() const { return imageSize_; }
  /// The byte at an address (wrapped at the memory's size).
  std::uint8_t memoryAt(std::uint32_t address) const { return memory_[address & mask_]; }
  /// The source line of an address, 0 when unknown.
  std::uint32_t lineAt(std::uint32_t address) const;
  /// The command whose opcode is at an address, or null for an unknown one.
  const Command* commandAt(std::uint32_t address) const;
  /// The address of the image's command that holds `address`, following the
  /// commands from 0 as the compiler lays them out; `address` itself past
  /// the image.
  std::uint32_t commandContaining(std::uint32_t address) const;

  /// Observers are told of changes until removed; they must outlive their
  /// registration. Nobody listening costs nothing per command.
  void addObserver(SimulatorObserver* observer);
  void removeObserver(SimulatorObserver* observer);

 private:
  template <bool Observed, bool WatchesStops, bool Slow>
  std::uint64_t runLoop(std::uint64_t maxSteps, std::uint64_t untilUs);
  void endRun(EndReason reason);
  /// Adds `report` (its kind and address set, the rest of its data filled
  /// in by the caller); its time, line and English text are filled in here.
  void addReport(Report report);
  Report reportOf(ReportKind kind, std::uint32_t address) const;
  // The step loop's slow paths, out of line so that the loop keeps its
  // state in registers; they work on the members, brought up to date first.
  bool stopUnknownOrIdleLcd(std::uint8_t opcode);
  void pinAboveSeven();
  void tellPortsChanged(const PortState& before);
  void lcdPortWrite();
  void initialiseLcd(LcdPort port);
  void gotoIntoCommand(std::uint32_t target);
  void findSplitGotos();
  void markLcdPort(LcdPort port);
  void pauseBefore(std::uint32_t address);

  SimOptions options_;
  std::vector<std::uint8_t> memory_;  // memorySize bytes, then the first two again
  std::vector<std::uint16_t> nextAddress_;  // per address: where the command there goes on to, jumps aside
  // Per address: 1 for a command that must go the slow way, a goto into a
  // command or a write to the LCD's port not yet reported.
  std::vector<std::uint8_t> slowAt_;
  std::size_t slowCount_ = 0;  // the addresses set in slowAt_; the loop reads slowAt_ only while there are some (Slow)
  bool switchLoop_ = false;    // the loop left early for one that fits what it now needs
  LcdPort markedPort_ = LcdPort::None;  // the port whose writers are marked in slowAt_
  std::uint32_t mask_ = 0;
  std::uint32_t imageSize_ = 0;
  LineMap lines_;

  std::uint32_t address_ = 0;
  PortState ports_;
  Lcd lcd_;
  std::uint64_t time_ = 0;
  std::uint64_t readyAt_ = 0;
  std::uint64_t steps_ = 0;
  std::uint32_t lastCommand_ = NoTarget;
  EndReason end_ = EndReason::Running;
  std::vector<Report> reports_;
  std::vector<std::uint8_t> reportedAt_;      // per address, a bit per report kind
  std::vector<std::uint64_t> backJumpTime_;   // per address: 1 + the time it last jumped back, 0 never
  std::vector<SimulatorObserver*> observers_;

  // Per address: bit 0 a breakpoint, bit 1 the target. The loop checks
  // them only while something is set (WatchesStops).
  std::vector<std::uint8_t> breakAt_;
  std::size_t breakpointCount_ = 0;
  std::uint32_t target_ = NoTarget;
  bool stopOnReport_ = false;
  PauseReason pause_ = PauseReason::None;
  std::uint32_t pausedAt_ = NoTarget;    // the breakpoint the last pause was before
  // A report asked for a pause, taken before the next command once the
  // batch's bound reaches the time it starts.
  bool reportPauseDue_ = false;
};

}  // namespace kvalto
