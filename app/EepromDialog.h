// "Записать в EEPROM…" and "Прочитать EEPROM…": the port, the chip and its
// address; the work runs on a thread of its own with a progress bar and
// «Отмена», and ends in a plain result.
#pragma once

#include "ChipTypes.h"
#include "Ports.h"
#include "Programmer.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThread;

namespace Ui {
class EepromDialog;
}

namespace kvalto {

class EepromDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Mode { Write, Read };
  /// Opens the port with the chip on it, on the work's thread.
  using Opener = std::function<eeprom::OpenedPort(const std::string& port, const eeprom::ChipType& type,
                                                  std::uint8_t address)>;

  /// `ports`: those found, listed first; another may be typed in.
  EepromDialog(Mode mode, const QStringList& ports, QWidget* parent = nullptr);
  ~EepromDialog() override;

  /// The image «Записать» writes.
  void setImage(std::vector<std::uint8_t> image) { image_ = std::move(image); }
  void setOpener(Opener opener) { opener_ = std::move(opener); }
  bool running() const { return thread_ != nullptr; }
  /// The chip's bytes from the last read.
  const std::vector<std::uint8_t>& readBytes() const { return read_; }

  Ui::EepromDialog* form() const { return ui_.get(); }

 signals:
  /// The work has ended, its result shown.
  void workEnded(bool ok);
  /// After a read: the chip's program as the text of a program file, to
  /// open as a new program.
  void disassemblyWanted(const QByteArray& fileBytes);

 protected:
  void reject() override;

 private:
  void start();
  void cancel();
  void browse();
  void updateStart();
  void ended(const eeprom::Outcome& outcome, double seconds);
  void setBusy(bool busy);

  const Mode mode_;
  std::unique_ptr<Ui::EepromDialog> ui_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> read_;
  Opener opener_;
  QThread* thread_ = nullptr;
  std::atomic<bool> cancelled_{false};
  // What the work in hand was started with.
  std::string port_;
  std::uint8_t address_ = 0;
  std::optional<eeprom::ChipType> chip_;
  QString file_;
};

/// The ports found on this machine, for the dialog's list.
QStringList FoundEepromPorts();

/// The result in words: "Записано и проверено 300 байт за 1,2 с." or where
/// and why it failed, with what was done before.
QString EepromResultText(EepromDialog::Mode mode, const eeprom::Outcome& outcome, const std::string& port,
                         std::uint8_t address, const eeprom::ChipType& chip, std::size_t size, double seconds,
                         const QString& file);

}  // namespace kvalto
