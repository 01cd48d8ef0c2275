// What the two help windows share: a fixed dialog frame with a close button
// only, a read-only text, centred the first time and afterwards shown where
// the user left it. Closing only hides.
#pragma once

#include <QWidget>

#include <array>
#include <string_view>

class QPlainTextEdit;

namespace kvalto {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  /// Shows the window, or brings it to the front when it is already shown.
  void showHelp();

 protected:
  HelpWindow() = default;
  /// Gives the window its frame and fonts and `text` its fixed lines.
  void setUp(QPlainTextEdit* text, const QString& lines, int pixels, bool bold);
};

/// The lines joined with line breaks, as a text box holds them.
template <std::size_t N>
QString joinLines(const std::array<std::string_view, N>& lines) {
  QString text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) text += u'\n';
    text += QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
  }
  return text;
}

}  // namespace kvalto
