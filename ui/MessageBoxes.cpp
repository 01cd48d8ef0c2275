#include "MessageBoxes.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace kvalto {

namespace {

// Boxes have no parent window, so that they open centred on the screen.
void showBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, ApplicationTitleText(), QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // paths and file texts never read as markup
  box.setText(text);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

QString ApplicationTitleText() {
  const QByteArray file = QFile::encodeName(QCoreApplication::applicationFilePath());
  return QString::fromUtf8(ApplicationTitle(file.toStdString()));
}

void ShowErrorBox(const QString& message) {
  showBox(QMessageBox::Critical, QString::fromUtf8(ErrorBoxText(message.toStdString())));
}

void ShowPlainMessage(const QString& text) { showBox(QMessageBox::NoIcon, text); }

Answer AskConfirmation(const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QString());
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == yes) return Answer::Yes;
  if (box.clickedButton() == no) return Answer::No;
  return Answer::Cancel;
}

}  // namespace kvalto
