// Loaded with LD_PRELOAD into a Qt program, ends it once the first top-level
// window has been painted: the start-up benchmark measures a whole process
// from exec to its first picture, and the program itself knows nothing of
// it. The quit is queued, so the window's children are painted first, and
// the program then shuts down as it would on any quit.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace {

class QuitOnFirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || quitting_) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow()) return false;
    quitting_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return false;
  }

 private:
  bool quitting_ = false;
};

void install() { QCoreApplication::instance()->installEventFilter(new QuitOnFirstPaint); }

}  // namespace

// Runs as the application object is made, whichever program this is.
Q_COREAPP_STARTUP_FUNCTION(install)
