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

std::uint64_t EstimatedVcdSize(std::uint64_t changes, std::uint64_t nowUs, const VcdOptions& options) {
  const std::uint64_t now = std::max<std::uint64_t>(nowUs, 1);
  const std::uint64_t span = std::min(now, options.toUs - std::min(options.toUs, options.fromUs));
  const double inWindow = static_cast<double>(changes) * static_cast<double>(span) / static_cast<double>(now);
  const double perChange = options.format == VcdFormat::Sigrok ? 14.0 : 26.0;
  return 1200 + static_cast<std::uint64_t>(inWindow * perChange);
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
