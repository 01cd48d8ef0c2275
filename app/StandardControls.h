// What the main window asks of Qt's standard controls beyond what they do
// by themselves: labels that size to their text, access letters and
// reachability of menu items, file dialogs that offer the last name
// confirmed in them, and a list's selected row.
#pragma once

#include <QList>
#include <QString>

#include <optional>

class QAction;
class QFileDialog;
class QLabel;
class QListWidget;

namespace kvalto {

/// Sets a label that sizes to its text: it takes the width of its caption
/// and keeps the height the form gives it.
void SetLabelText(QLabel* label, const QString& text);

/// Gives each item of a menu an access letter that no other item of the
/// same menu uses: the first letter of its caption that is still free.
void AssignAccessLetters(const QList<QAction*>& items);

/// Whether a menu item can be reached: its menu, and every menu above that,
/// is enabled. A shortcut of an item that cannot be reached does nothing.
bool IsReachable(const QAction* item);

/// Shows a file dialog offering the name last confirmed in it; the confirmed
/// name, or nothing when the user cancels.
std::optional<QString> ExecuteFileDialog(QFileDialog* dialog);

/// The selected position of a single-selection list; -1 while none is.
int SelectedRow(const QListWidget* list);

}  // namespace kvalto
