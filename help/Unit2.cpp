#include "Unit2.h"

#include "Fonts.h"
#include "HelpWindow.h"
#include "JpegPicture.h"
#include "MakerInfo.h"
#include "Shell.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

TForm2* Form2 = nullptr;

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, QPoint at, const QFont& font, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setAutoFillBackground(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->move(at);
  label->adjustSize();
  return label;
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setJpeg(const QByteArray& jpeg) {
  jpeg_ = jpeg;
  decoded_ = false;
  picture_ = QImage();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (!decoded_) {
    picture_ = kvalto::DecodeJpeg(jpeg_);
    decoded_ = true;
  }
  if (picture_.isNull()) return;  // a damaged picture stays blank
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

TForm2::TForm2() {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("О програме"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setAttribute(Qt::WA_QuitOnClose, false);
  setModal(true);
  setFixedSize(683, 192);
  setFont(kvalto::UiFont(11));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  // The logo is built into a static library; its resources need a call to
  // be linked in.
  Q_INIT_RESOURCE(logo);
  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(384, 0, 300, 191);
  QFile logo(QStringLiteral(":/kvalto/logo.jpg"));
  if (logo.open(QIODevice::ReadOnly)) Image1->setJpeg(logo.readAll());

  Label3 = makeLabel(this, "Label3", {8, 8}, kvalto::TitleFont(37), QStringLiteral("KVALTO v. 1.01"));
  Label1 = makeLabel(this, "Label1", {8, 64}, kvalto::UiFont(32, true), QStringLiteral("Программы для KVALTO"));
  Label2 = makeLabel(this, "Label2", {8, 112}, kvalto::UiFont(19, true),
                     QStringLiteral("E-mail: ") + QString::fromUtf8(MakerMailAddress));
  Label4 = makeLabel(this, "Label4", {8, 152}, kvalto::UiFont(19, true),
                     QStringLiteral("Web: ") + QString::fromUtf8(MakerWebAddress));
  for (QLabel* link : {Label2, Label4}) {
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Label2) Label2Click();
    if (watched == Label4) Label4Click();
  }
  return QDialog::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (placed_) return;
  placed_ = true;
  kvalto::centreOnDesktop(this);
}

void TForm2::Label2Click() { OpenLink(QStringLiteral("mailto:") + QString::fromUtf8(MakerMailAddress)); }

void TForm2::Label4Click() { OpenLink(QString::fromUtf8(MakerWebAddress)); }
