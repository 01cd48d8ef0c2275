// A drag source in a process of its own, as another program's window is: it
// shows its text, starts a drag of it offering copy, move and link at the
// first press of the left button, and prints what the drop target answered
// (the action QDrag::exec returns: 0 ignored, 1 copied, 2 moved, 4 linked).
//   drag-source TEXT
// Prints "at X Y", the centre of its window on the screen, once it is shown,
// and "answer N" when the drag is over; a while later it ends.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

class Source : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || started_) return;
    started_ = true;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(text());
    drag->setMimeData(data);
    const Qt::DropAction answer = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    std::printf("answer %d\n", static_cast<int>(answer));
    std::fflush(stdout);
    // The target asks for the text once the drop is told: a while to answer.
    QTimer::singleShot(2000, qApp, &QApplication::quit);
  }

 private:
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: drag-source TEXT\n");
    return 2;
  }
  Source source(QString::fromUtf8(argv[1]));
  source.setAlignment(Qt::AlignCenter);
  source.resize(160, 60);
  source.show();
  QTimer::singleShot(500, &source, [&source] {
    const QPoint centre = source.mapToGlobal(source.rect().center());
    std::printf("at %d %d\n", centre.x(), centre.y());
    std::fflush(stdout);
  });
  // A drag that never comes ends the program all the same.
  QTimer::singleShot(30000, &app, [] { std::exit(3); });
  return app.exec();
}
