#include "MessageBoxes.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

namespace kvalto {

namespace {

// Room the window manager takes from a title bar for its buttons and the
// title's margins.
constexpr int TitleBarButtons = 120;

// The widest word a box shows whole on `screen`: the box grows up to the
// screen's width on small screens and up to 1000 pixels on others, and the
// icon and the margins take some of that.
int textWidthLimit(const QScreen* screen) {
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int boxWidth = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  return std::max(160, boxWidth - 120);
}

// Gives the box its text and a width that shows the whole title too: a box
// narrower than its title has the title cut by the window manager.
void setBoxText(QMessageBox& box, const QString& text) {
  box.setTextFormat(Qt::PlainText);  // paths and file texts never read as markup
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QString shown = ElidedBoxText(text, box.font(), textWidthLimit(screen));
  box.setText(shown);
  if (shown != text) {
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) label->setToolTip(text);
  }
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont titleFont = box.font();
  titleFont.setBold(true);
  int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + TitleBarButtons;
  if (screen) titleWidth = std::min(titleWidth, screen->availableGeometry().width() - 40);
  grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// Boxes have no parent window, so that they open centred on the screen.
void showBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, ApplicationTitleText(), QString(), QMessageBox::Ok);
  // The program's own boxes keep their own button text in every language.
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  setBoxText(box, text);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

QString ElidedBoxText(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  static const QRegularExpression word(QStringLiteral("\\S+"));
  QString shown;
  qsizetype done = 0;
  for (const QRegularExpressionMatch& m : word.globalMatch(text)) {
    shown += text.mid(done, m.capturedStart() - done);
    const QString w = m.captured();
    shown += metrics.horizontalAdvance(w) > width ? metrics.elidedText(w, Qt::ElideMiddle, width) : w;
    done = m.capturedEnd();
  }
  return shown + text.mid(done);
}

QString ApplicationTitleText() {
  const QByteArray file = QFile::encodeName(QCoreApplication::applicationFilePath());
  return QString::fromUtf8(ApplicationTitle(file.toStdString()));
}

void ShowErrorBox(const QString& message) {
  showBox(QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(message.toStdString())));
}

void ShowPlainMessage(const QString& text) { showBox(QMessageBox::NoIcon, text); }

// The caption and the buttons are fixed by the window design, in English.
Answer AskConfirmation(const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QString());
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  setBoxText(box, text);
  box.exec();
  if (box.clickedButton() == yes) return Answer::Yes;
  if (box.clickedButton() == no) return Answer::No;
  return Answer::Cancel;
}

Answer AskSavingChanges(const QString& path) {
  return AskConfirmation(QStringLiteral("Сохранить изменения в программе %1?").arg(path));
}

bool ConfirmReplacingFile(const QString& path) {
  return AskConfirmation(QStringLiteral("Файл %1 уже существует. Заменить его?").arg(path)) == Answer::Yes;
}

}  // namespace kvalto
