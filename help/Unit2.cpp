#include "Unit2.h"

#include "Centring.h"
#include "Fonts.h"
#include "JpegPicture.h"
#include "MakerInfo.h"
#include "Resources.h"
#include "Shell.h"
#include "WindowChrome.h"
#include "ui_Unit2.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

TForm2* Form2 = nullptr;

/// The maker's line under the title.
static const char* const MakerLine = "Группа KVALTO";

TForm2::TForm2() : ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("Form2"));
  Image1 = ui_->Image1;
  Label1 = ui_->Label1;
  Label2 = ui_->Label2;
  Label3 = ui_->Label3;
  Label4 = ui_->Label4;

  kvalto::SetFixedFrame(this, kvalto::TitleButtons::Close, Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(size());
  setFont(kvalto::UiFont(11));
  kvalto::SetButtonFaceBackground(this);
  // What only a shown window needs is made when it is first shown, so that
  // start-up does not wait for it: the labels' sizes (which load their
  // faces) and the logo.
  kvalto::CentreOnFirstShow(this, kvalto::FirstPlace::Centre, [this] {
    for (QLabel* label : {Label1, Label2, Label3, Label4}) label->adjustSize();
    kvalto::InitResources();
    QFile logo(QStringLiteral(":/kvalto/logo.jpg"));
    if (logo.open(QIODevice::ReadOnly)) Image1->setJpeg(logo.readAll());
  });

  Label1->setText(QString::fromUtf8(MakerLine));
  Label2->setText(QStringLiteral("E-mail: ") + QString::fromUtf8(MakerMailAddress));
  Label4->setText(QStringLiteral("Web: ") + QString::fromUtf8(MakerWebAddress));
  Label3->setFont(kvalto::TitleFont(37));
  Label1->setFont(kvalto::UiFont(32, true));
  for (QLabel* label : {Label2, Label4}) label->setFont(kvalto::UiFont(19, true));
  for (QLabel* link : {Label2, Label4}) {
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }
}

TForm2::~TForm2() = default;

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Label2) Label2Click();
    if (watched == Label4) Label4Click();
  }
  return QDialog::eventFilter(watched, event);
}

// The window has no buttons: only its frame's close button and the system's
// close keystroke close it, not Esc.
void TForm2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TForm2::Label2Click() { OpenLink(QStringLiteral("mailto:") + QString::fromUtf8(MakerMailAddress)); }

void TForm2::Label4Click() { OpenLink(QString::fromUtf8(MakerWebAddress)); }
