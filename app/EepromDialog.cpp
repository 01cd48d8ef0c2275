#include "EepromDialog.h"

#include "ui_EepromDialog.h"

#include "CaptionFit.h"
#include "Disassembler.h"
#include "EepromChips.h"
#include "Failures.h"
#include "ImageFiles.h"
#include "MessageBoxes.h"

#include <QFileDialog>
#include <QLocale>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <chrono>

namespace kvalto {

namespace ee = kvalto::eeprom;

namespace {

const QString NoChipChosen = QStringLiteral("(выберите)");

QString hex(unsigned value, int digits) {
  return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

QString portName(const std::string& port) {
  return ee::KindOfPort(port) == ee::PortKind::Ch341a ? QStringLiteral("программатор CH341A")
                                                      : QString::fromStdString(port);
}

QString permissionHint(const std::string& port) {
  if (ee::KindOfPort(port) == ee::PortKind::Ch341a)
    return QStringLiteral("установите правило udev 60-kvalto-ch341a.rules (его ставит пакет kvalto) и подключите "
                          "программатор заново");
  if (ee::KindOfPort(port) == ee::PortKind::I2cDev)
    return QStringLiteral("добавьте себя в группу i2c (sudo adduser $USER i2c) и войдите в систему заново");
  return QStringLiteral("файл доступен только root (sudo chmod a+rw %1 или правило udev)")
      .arg(QString::fromStdString(port));
}

QString failureText(const ee::Outcome& o, const std::string& port, std::uint8_t address, const ee::ChipType& chip,
                    std::size_t size) {
  const QString where = portName(port);
  switch (o.failure) {
    case ee::Failure::None: return {};
    case ee::Failure::NoSuchPort:
      return ee::KindOfPort(port) == ee::PortKind::Ch341a ? QStringLiteral("Программатор CH341A не подключён.")
                                                          : QStringLiteral("Порт %1 не найден.").arg(where);
    case ee::Failure::NoPermission: return QStringLiteral("Нет доступа к %1: %2.").arg(where, permissionHint(port));
    case ee::Failure::NotI2c: return QStringLiteral("%1 — не шина I2C.").arg(where);
    case ee::Failure::NoChip:
      return QStringLiteral("Микросхема не отвечает по адресу %1 (%2). Проверьте подключение, питание и "
                            "выводы A0–A2.")
          .arg(hex(address, 2), where);
    case ee::Failure::StoppedAnswering:
      return QStringLiteral("Микросхема перестала отвечать на адресе %1.").arg(hex(o.failedAt, 4));
    case ee::Failure::Unplugged: return QStringLiteral("%1 отключён во время работы.").arg(where);
    case ee::Failure::PortError:
      return QStringLiteral("Ошибка порта %1: %2.").arg(where, QString::fromStdString(o.detail));
    case ee::Failure::WriteProtected:
      return QStringLiteral("Микросхема защищена от записи: записанные байты читаются прежними (вывод WP?).");
    case ee::Failure::Mismatch:
      return QStringLiteral("Микросхема не совпадает с образом: первое расхождение по адресу %1 — ожидалось %2, "
                            "прочитано %3; всего различий: %4.")
          .arg(hex(o.first->address, 4), hex(o.first->expected, 2), hex(o.first->found, 2))
          .arg(o.mismatches);
    case ee::Failure::Interrupted: return QStringLiteral("Отменено.");
    case ee::Failure::TooLarge:
      return QStringLiteral("Образ (%1 байт) не помещается в %2 (%3 байт); ничего не записано.")
          .arg(size)
          .arg(QString::fromUtf8(chip.name.data(), static_cast<int>(chip.name.size())))
          .arg(chip.capacity);
    case ee::Failure::BadImage: return QString::fromStdString(o.detail);
  }
  return {};
}

}  // namespace

QStringList FoundEepromPorts() {
  QStringList ports;
  for (const std::string& port : ee::FindPorts()) ports.append(QString::fromStdString(port));
  return ports;
}

QString EepromResultText(EepromDialog::Mode mode, const ee::Outcome& o, const std::string& port,
                         std::uint8_t address, const ee::ChipType& chip, std::size_t size, double seconds,
                         const QString& file) {
  const QString time = QLocale(QLocale::Russian).toString(seconds, 'f', 1);
  if (mode == EepromDialog::Mode::Write) {
    if (o.ok()) return QStringLiteral("Записано и проверено %1 байт за %2 с.").arg(size).arg(time);
    QString text = failureText(o, port, address, chip, size);
    if (o.failure != ee::Failure::TooLarge && o.failure != ee::Failure::NoChip &&
        o.failure != ee::Failure::NoSuchPort && o.failure != ee::Failure::NoPermission &&
        o.failure != ee::Failure::NotI2c && o.failure != ee::Failure::WriteProtected)
      text += QStringLiteral("\nЗаписано и проверено %1 из %2 байт.").arg(o.verified).arg(size);
    return text;
  }
  if (o.ok()) return QStringLiteral("Прочитано %1 байт в файл %2 за %3 с.").arg(chip.capacity).arg(file, time);
  QString text = failureText(o, port, address, chip, size);
  if (o.failure != ee::Failure::BadImage) text += QStringLiteral("\nФайл образа не записан.");
  return text;
}

EepromDialog::EepromDialog(Mode mode, const QStringList& ports, QWidget* parent)
    : QDialog(parent), mode_(mode), ui_(std::make_unique<Ui::EepromDialog>()), opener_([](const std::string& port,
                                                                                          const ee::ChipType& type,
                                                                                          std::uint8_t address) {
        return ee::OpenPort(port, type, address);
      }) {
  ui_->setupUi(this);
  setFixedSize(size());
  FitCaptions(this);
  ui_->portBox->addItems(ports);
  if (ports.isEmpty()) ui_->portBox->setEditText(QStringLiteral("/dev/i2c-1"));
  // No chip is taken for granted: a wrong one writes garbage.
  ui_->chipBox->addItem(NoChipChosen);
  for (const auto& chip : kvalto::EepromChips) ui_->chipBox->addItem(QString::fromUtf8(chip.name.data(), static_cast<int>(chip.name.size())));
  for (unsigned a = ee::FirstDeviceAddress; a <= ee::LastDeviceAddress; ++a)
    ui_->addressBox->addItem(hex(a, 2), a);
  const bool reading = mode == Mode::Read;
  setWindowTitle(reading ? QStringLiteral("Чтение EEPROM") : QStringLiteral("Запись в EEPROM"));
  ui_->startButton->setText(reading ? QStringLiteral("Прочитать") : QStringLiteral("Записать"));
  ui_->fileLabel->setVisible(reading);
  ui_->fileEdit->setVisible(reading);
  ui_->browseButton->setVisible(reading);
  connect(ui_->startButton, &QPushButton::clicked, this, &EepromDialog::start);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &EepromDialog::cancel);
  connect(ui_->closeButton, &QPushButton::clicked, this, &EepromDialog::reject);
  connect(ui_->browseButton, &QPushButton::clicked, this, &EepromDialog::browse);
  connect(ui_->chipBox, &QComboBox::currentIndexChanged, this, &EepromDialog::updateStart);
  connect(ui_->portBox, &QComboBox::editTextChanged, this, &EepromDialog::updateStart);
  connect(ui_->fileEdit, &QLineEdit::textChanged, this, &EepromDialog::updateStart);
  updateStart();
}

EepromDialog::~EepromDialog() {
  if (thread_) {
    cancelled_ = true;
    thread_->wait();
  }
}

void EepromDialog::updateStart() {
  const bool ready = ui_->chipBox->currentIndex() > 0 && !ui_->portBox->currentText().isEmpty() &&
                     (mode_ == Mode::Write || !ui_->fileEdit->text().isEmpty());
  ui_->startButton->setEnabled(ready && !thread_);
}

void EepromDialog::browse() {
  const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Файл образа"), ui_->fileEdit->text(),
                                                    QStringLiteral("Образ (*.bin);;Intel HEX (*.hex)"));
  if (!name.isEmpty()) ui_->fileEdit->setText(name);
}

void EepromDialog::setBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->portBox, ui_->chipBox, ui_->addressBox, ui_->fileEdit,
                                                     ui_->browseButton, ui_->closeButton})
    w->setEnabled(!busy);
  ui_->cancelButton->setEnabled(busy);
  updateStart();
}

void EepromDialog::start() {
  if (thread_) return;
  chip_ = ee::FindChipType(ui_->chipBox->currentText().toStdString());
  if (!chip_) return;
  port_ = ui_->portBox->currentText().toStdString();
  address_ = static_cast<std::uint8_t>(ui_->addressBox->currentData().toUInt());
  file_ = ui_->fileEdit->text();
  if (!ee::DeviceAddressFits(*chip_, address_)) {
    ui_->resultLabel->setText(QStringLiteral("%1 занимает биты адреса под свои блоки: её адрес %2.")
                                  .arg(ui_->chipBox->currentText(), hex(address_ & ~chip_->blockMask(), 2)));
    return;
  }
  const std::size_t total = mode_ == Mode::Write ? image_.size() : chip_->capacity;
  ui_->progressBar->setRange(0, 1000);
  ui_->progressBar->setValue(0);
  ui_->resultLabel->setText(mode_ == Mode::Write ? QStringLiteral("Запись…") : QStringLiteral("Чтение…"));
  cancelled_ = false;
  // What the work needs is copied for it; it reports back through queued calls.
  thread_ = QThread::create([this, total, mode = mode_, opener = opener_, port = port_, type = *chip_,
                             address = address_, image = image_, file = file_.toStdString()] {
    const auto started = std::chrono::steady_clock::now();
    const ee::Progress progress = [this, total](std::uint64_t done, std::uint64_t) {
      const int value = total ? static_cast<int>(done * 1000 / total) : 1000;
      QMetaObject::invokeMethod(this, [this, value] { ui_->progressBar->setValue(value); }, Qt::QueuedConnection);
      return !cancelled_.load();
    };
    ee::Outcome outcome;
    std::vector<std::uint8_t> read;
    if (mode == Mode::Write && image.size() > type.capacity) {
      outcome.failure = ee::Failure::TooLarge;
    } else {
      ee::OpenedPort opened = opener(port, type, address);
      if (!opened.chip) {
        outcome.failure = opened.result.failure;
        outcome.detail = opened.result.detail;
      } else if (mode == Mode::Write) {
        outcome = ee::WriteImage(*opened.chip, type, image, 0, progress);
      } else {
        outcome = ee::ReadChip(*opened.chip, type, read, progress);
        if (outcome.ok()) {
          if (const auto error = ee::SaveImageFile(file, read)) {
            outcome.failure = ee::Failure::BadImage;
            outcome.detail = "Не удалось записать файл " + file + ": " + *error + ".";
          }
        }
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QMetaObject::invokeMethod(
        this,
        [this, outcome, seconds, read = std::move(read)]() mutable {
          read_ = std::move(read);
          ended(outcome, seconds);
        },
        Qt::QueuedConnection);
  });
  setBusy(true);
  thread_->start();
}

void EepromDialog::cancel() {
  cancelled_ = true;
  ui_->cancelButton->setEnabled(false);
}

void EepromDialog::reject() {
  // The chip is not left with a page half done: a running work is stopped
  // after its page first.
  if (thread_) {
    cancel();
    return;
  }
  QDialog::reject();
}

void EepromDialog::ended(const ee::Outcome& outcome, double seconds) {
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  setBusy(false);
  if (outcome.ok()) ui_->progressBar->setValue(1000);
  const std::size_t size = mode_ == Mode::Write ? image_.size() : chip_->capacity;
  ui_->resultLabel->setText(EepromResultText(mode_, outcome, port_, address_, *chip_, size, seconds, file_));
  emit workEnded(outcome.ok());
  if (mode_ == Mode::Read && outcome.ok() &&
      kvalto::AskConfirmation(QStringLiteral("Открыть дизассемблированный текст как новую программу?")) ==
          kvalto::Answer::Yes) {
    const std::span<const std::uint8_t> bytes(read_);
    const std::string text = kvalto::DisassembleText(bytes.first(kvalto::ProgramLength(bytes)));
    emit disassemblyWanted(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  }
}

}  // namespace kvalto
