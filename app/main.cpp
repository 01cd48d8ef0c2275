// Start-up: the main window, then the about, command help and program help
// windows, hidden; the main window is shown and the loop runs until it
// closes. The icon follows the main window's first paint. A program file
// named on the command line (the desktop's menu entry passes the one opened
// with it) is opened once the loop runs.
#include "Resources.h"
#include "Translations.h"
#include "Unit1.h"
#include "Windows.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QMetaObject>

namespace {

// Gives the program its icon once the main window has been painted: reading
// and scaling five pictures need not hold up the window.
class IconAfterFirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          this, [] { QApplication::setWindowIcon(kvalto::ApplicationIcon()); }, Qt::QueuedConnection);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("kvalto"));
  // The system's dialogs speak the desktop's language, as they do in every
  // other program; the program's own texts are Russian in any case.
  kvalto::InstallQtTranslations(QLocale::system());
  kvalto::CreateWindows();
  IconAfterFirstPaint icon;
  Form1->installEventFilter(&icon);
  Form1->show();
  QMetaObject::invokeMethod(
      Form1, [] { kvalto::OpenGivenProgram(QCoreApplication::arguments().mid(1)); }, Qt::QueuedConnection);
  application.exec();
  kvalto::DestroyWindows();
  return 0;
}
