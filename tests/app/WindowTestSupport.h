// Driving the windows in tests: the four windows as start-up makes them, and
// answers for the modal boxes and dialogs that a command opens.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>

#include <functional>
#include <vector>

namespace kvalto {
class ProgramEditor;
}

namespace testing_support {

/// What a modal box showed.
struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;   ///< button texts, in the order shown
  QString defaultButton;
  bool isFileDialog = false;
};

/// One answer to a modal window.
struct Reply {
  std::function<void(QWidget*)> act;

  /// A file dialog: the name is typed in and confirmed.
  static Reply file(const QString& name);
  /// Any dialog or box: cancelled (Esc).
  static Reply escape();
  /// A message box: the button with this text is pressed.
  static Reply button(const QString& text);
  /// A message box: Enter is pressed.
  static Reply enter();
};

/// Runs `command`, answering each modal window it opens with the next reply.
/// A modal window with no reply left is closed with Esc and recorded too.
std::vector<BoxSeen> answering(std::vector<Reply> replies, const std::function<void()>& command);

/// Makes the four windows as start-up does and shows the main window;
/// whether it came up on the screen.
bool showMainWindow();

/// The main window shown as a headless test starts from: no program path
/// left by an earlier test, an empty clipboard, and the window active.
/// Whether it came up on the screen.
bool startMainWindow();

/// Closes the four windows; the main window goes without its question
/// about unsaved changes.
void closeWindows();

/// The main window's editor.
kvalto::ProgramEditor* editor();

/// The editor's line `line` (from 0).
QTextBlock blockOf(int line);

/// The middle of the first row of the editor's line `line`, in the
/// viewport's (and the gutter's) coordinates.
int rowOf(int line);

/// Where the editor's analysis differs from a fresh analysis of the
/// document's text, as the compile reads it; empty where it does not.
QString differenceFromFreshAnalysis();

/// The bytes of a file; empty when it cannot be read.
QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

}  // namespace testing_support
