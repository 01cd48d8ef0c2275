#include "VcdExport.h"

#include "WriteAll.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kvalto {

namespace {

// Commands replayed between two writes of a VCD file.
constexpr std::uint64_t ExportBatch = 200'000;

}  // namespace

QString VcdSizeText(std::uint64_t bytes) {
  const QLocale russian(QLocale::Russian);
  if (bytes < 1'000'000) return russian.toString(static_cast<double>(bytes) / 1e3, 'f', 1) + QStringLiteral(" КБ");
  if (bytes < 1'000'000'000) return russian.toString(static_cast<double>(bytes) / 1e6, 'f', 1) + QStringLiteral(" МБ");
  return russian.toString(static_cast<double>(bytes) / 1e9, 'f', 1) + QStringLiteral(" ГБ");
}

QString DefaultVcdPath(const QString& programPath) {
  if (programPath.isEmpty()) return QStringLiteral("program.vcd");
  const QFileInfo info(programPath);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".vcd"));
}

VcdOptions VcdExportOptions(int formatChoice, int windowChoice, std::uint64_t nowUs) {
  VcdOptions options;
  options.format = formatChoice == 1 ? VcdFormat::Sigrok : VcdFormat::Standard;
  constexpr std::uint64_t WindowSeconds[] = {0, 1, 10, 60};
  const std::uint64_t seconds = WindowSeconds[std::clamp(windowChoice, 0, 3)];
  if (seconds != 0) options.fromUs = nowUs - std::min(nowUs, seconds * 1'000'000);
  options.toUs = nowUs;
  return options;
}

namespace {

// Takes every byte and keeps none.
class Nowhere : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// The last timestamp that finish() writes, at most.
constexpr std::uint64_t FinishBytes = 24;

}  // namespace

// One format's writer of the whole run, from power on, into nowhere.
struct VcdSizeMeter::Counted {
  explicit Counted(VcdFormat format) : out(&nowhere), writer(out, optionsOf(format)) {
    writer.start(PortState{}, 0);
    header = writer.bytesWritten();
  }
  static VcdOptions optionsOf(VcdFormat format) {
    VcdOptions options;
    options.format = format;
    return options;
  }
  Nowhere nowhere;
  std::ostream out;
  VcdWriter writer;
  std::uint64_t header = 0;
};

VcdSizeMeter::VcdSizeMeter() { wasReset(); }
VcdSizeMeter::~VcdSizeMeter() = default;

void VcdSizeMeter::wasReset() {
  standard_ = std::make_unique<Counted>(VcdFormat::Standard);
  sigrok_ = std::make_unique<Counted>(VcdFormat::Sigrok);
}

void VcdSizeMeter::portsChanged(std::uint64_t timeUs, const PortState& before, const PortState& after) {
  standard_->writer.portsChanged(timeUs, before, after);
  sigrok_->writer.portsChanged(timeUs, before, after);
}

std::uint64_t VcdSizeMeter::estimate(std::uint64_t nowUs, const VcdOptions& options) const {
  const Counted& counted = options.format == VcdFormat::Sigrok ? *sigrok_ : *standard_;
  const std::uint64_t body = counted.writer.bytesWritten() - counted.header;
  const std::uint64_t now = std::max<std::uint64_t>(nowUs, 1);
  const std::uint64_t span = std::min(now, options.toUs - std::min(options.toUs, options.fromUs));
  const auto inWindow =
      span >= now ? body
                  : static_cast<std::uint64_t>(static_cast<double>(body) * static_cast<double>(span) /
                                               static_cast<double>(now));
  return counted.header + inWindow + FinishBytes;
}

bool WriteRunAsVcd(const QString& path, const VcdRun& run, const VcdOptions& vcdOptions, const VcdProgress& progress) {
  // Unbuffered: every piece goes to the disk as it is written, each byte of
  // it, so that a disk that fills is told before the file replaces the old.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw std::runtime_error(file.errorString().toStdString());
  Simulator replay(run.options);
  if (run.program) replay.load(run.program->bytes, run.program->lines);
  std::ostringstream text;
  VcdWriter vcd(text, vcdOptions);
  vcd.start(replay.ports(), 0);
  replay.addObserver(&vcd);
  const auto write = [&] {
    const std::string chunk = text.str();
    text.str(std::string());
    if (const int error = WriteAll(file.handle(), chunk))
      throw std::runtime_error(std::generic_category().message(error));
  };

  for (std::uint64_t done = 0; done < run.steps && replay.running();) {
    done += replay.run(std::min(run.steps - done, ExportBatch));
    write();
    if (!progress(done)) {
      file.cancelWriting();
      return false;
    }
  }
  vcd.finish(run.endUs);
  write();
  if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
  return true;
}

}  // namespace kvalto
