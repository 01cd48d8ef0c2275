// The three kinds of modal box, and the one place where an error that
// escapes a command is caught and shown.
#pragma once

#include <QString>

class QFont;

#include <exception>
#include <utility>

namespace kvalto {

/// The caption of the plain and error boxes, from the running program's name.
QString ApplicationTitleText();

/// The error box: the message with the final period rule, the application
/// title, an error icon and one "OK".
void ShowErrorBox(const QString& message);

/// The plain message box: the application title, no icon, one "OK".
void ShowPlainMessage(const QString& text);

/// The answers of the confirmation box.
enum class Answer { Yes, No, Cancel };

/// The confirmation box: title "Confirm", a question icon, "&Yes" (the
/// default), "&No" and "Cancel" (Esc and the close button).
Answer AskConfirmation(const QString& text);

/// Asks in the confirmation box whether the changes of the program `path`
/// (a full path) are to be saved first: "&Yes" saves, "&No" lets them go,
/// "Cancel" keeps the program as it is.
Answer AskSavingChanges(const QString& path);

/// Asks in the confirmation box whether the existing file `path` (a full
/// path) may be replaced; true for "&Yes".
bool ConfirmReplacingFile(const QString& path);

/// The text a box shows for `text`, its width at most `width` pixels in
/// `font`: a word too wide to wrap (a long path, as a rule) loses its middle
/// to an ellipsis, so that both its ends stay in view.
QString ElidedBoxText(const QString& text, const QFont& font, int width);

/// Runs one command; an error it raises ends it where it arose and is shown
/// in the error box, and the program goes on.
template <class Command>
void RunCommand(Command&& command) {
  try {
    std::forward<Command>(command)();
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  }
}

}  // namespace kvalto
