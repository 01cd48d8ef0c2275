// The program editor's gutter: the marker column (findings, breakpoints) and
// the image address of every command line, at the editor's left.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

class QMouseEvent;
class QPaintEvent;

namespace kvalto {

class ProgramEditor;

/// How many hex digits the addresses of an image of `imageSize` bytes take:
/// four at least.
int AddressDigits(std::uint64_t imageSize);

/// An address in `width` hex digits, capitals.
QString AddressText(std::uint64_t address, int width);

/// The gutter widget. It paints its rows from its editor's analysis and
/// breakpoints, and turns clicks into the editor's signals: a click in the
/// marker column, a click on the address digits.
class Gutter : public QWidget {
  Q_OBJECT

 public:
  explicit Gutter(ProgramEditor* editor);

  /// The width that the marker column and the digits of the editor's
  /// present image take in the editor's font.
  int widthNeeded() const;
  QSize sizeHint() const override { return {widthNeeded(), 0}; }

  /// Repaints the rows that the last change of the analysis touched: those
  /// whose address moved and those whose findings changed.
  void updateChangedRows();

  /// With the editor's hints off the gutter is the marker column alone,
  /// its breakpoints and nothing else: no findings, digits or tooltips.
  void setBreakpointsOnly(bool only);
  bool breakpointsOnly() const { return breakpointsOnly_; }

  /// Where the marker column ends, from the gutter's left edge.
  static constexpr int MarkerWidth = 11;

 signals:
  /// A click in the marker column beside command line `line` (0-based).
  void markerClicked(int line);
  /// A click on the address digits beside a command line whose address a
  /// goto can reach: the four digits.
  void addressClicked(const QString& address);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int digitWidth() const;
  void paintDigits(QPainter& painter, const QRectF& row, const QString& digits) const;

  ProgramEditor* editor_;
  bool breakpointsOnly_ = false;
};

}  // namespace kvalto
