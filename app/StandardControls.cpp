#include "StandardControls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QFileSystemModel>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

namespace kvalto {

namespace {

// The completion list of a dialog's name field is a window of its own that
// holds the keyboard: a dialog closed by Enter while the list is open would
// leave it on the screen, taking the keys typed next and the next click.
void closeCompletions(QWidget* dialog) {
  for (QCompleter* completer : dialog->findChildren<QCompleter*>())
    if (QAbstractItemView* list = completer->popup()) list->hide();
}

// A dialog kept for next time watches the folders it listed only while it
// is open: closed, the watching would keep the idle application busy.
void watchFolders(QWidget* dialog, bool watch) {
  for (QFileSystemModel* model : dialog->findChildren<QFileSystemModel*>())
    model->setOption(QFileSystemModel::DontWatchForChanges, !watch);
}

}  // namespace

void SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(label->sizeHint().width(), label->height());
}

void AssignAccessLetters(const QList<QAction*>& items) {
  QString used;
  for (QAction* item : items) {
    QString caption = item->text().remove(QLatin1Char('&'));
    for (qsizetype i = 0; i < caption.size(); ++i) {
      const QChar letter = caption.at(i).toUpper();
      if (!letter.isLetterOrNumber() || used.contains(letter)) continue;
      used += letter;
      caption.insert(i, QLatin1Char('&'));
      break;
    }
    item->setText(caption);
  }
}

bool IsReachable(const QAction* item) {
  for (const QObject* owner : item->associatedObjects()) {
    const auto* menu = qobject_cast<const QMenu*>(owner);
    if (!menu) continue;
    if (!menu->isEnabled() || !menu->menuAction()->isEnabled() || !IsReachable(menu->menuAction())) return false;
  }
  return item->isEnabled();
}

std::optional<QString> ExecuteFileDialog(QFileDialog* dialog) {
  const char* const LastName = "lastFileName";
  const QString last = dialog->property(LastName).toString();
  if (!last.isEmpty()) dialog->selectFile(last);
  watchFolders(dialog, true);
  const int result = dialog->exec();
  closeCompletions(dialog);
  watchFolders(dialog, false);
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  dialog->setProperty(LastName, files.front());
  return files.front();
}

int SelectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.front());
}

}  // namespace kvalto
