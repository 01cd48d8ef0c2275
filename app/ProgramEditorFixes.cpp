// The program editor's quick fixes: the plain mend of a marked line, from
// its context menu or with Ctrl+., one at a time or all in the program as
// one undo step. Jumps follow the commands a fix moves, as for any edit;
// with following off, a goto whose command moved has its new address as a fix.
#include "ProgramEditor.h"

#include "ProgramText.h"
#include "QuickFixes.h"

#include <QAction>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kvalto {

namespace {

QString fromBytes(const std::string& bytes) { return EditorTextFromFileBytes(bytes); }

}  // namespace

// A line's own mend first; with following off, a goto whose command moved
// is offered its new address.
std::optional<QuickFix> ProgramEditor::quickFix(int line) const {
  if (line < 0) return std::nullopt;
  std::vector<QuickFix> fixes = LineQuickFixes(analysis_, static_cast<std::size_t>(line), moved_);
  if (fixes.empty()) return std::nullopt;
  return std::move(fixes.front());
}

void ProgramEditor::applyQuickFix(int line) {
  const std::optional<QuickFix> fix = quickFix(line);
  if (!fix || isReadOnly()) return;
  userEdit(false, [&] {
    const QTextBlock block = document()->findBlockByNumber(line);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(block.position() + static_cast<int>(fix->column) - 1);
    cursor.setPosition(cursor.position() + static_cast<int>(fix->length), QTextCursor::KeepAnchor);
    cursor.insertText(fromBytes(fix->text));
    cursor.endEditBlock();
  });
}

void ProgramEditor::applyAllQuickFixes() {
  const std::vector<FixedLine> lines = FixAll(analysis_, moved_);
  if (lines.empty() || isReadOnly()) return;
  userEdit(false, [&] {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const FixedLine& fixed : lines) {
      const QTextBlock block = document()->findBlockByNumber(static_cast<int>(fixed.line));
      cursor.setPosition(block.position());
      cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
      cursor.insertText(fromBytes(fixed.text));
    }
    cursor.endEditBlock();
  });
}

bool ProgramEditor::hasQuickFixes() const { return !FixAll(analysis_, moved_).empty(); }

// The fix of `line`, if it has one, and the fix of the whole program.
void ProgramEditor::addQuickFixes(QMenu* menu, int line) {
  const std::optional<QuickFix> fix = quickFix(line);
  const bool any = hasQuickFixes();
  if (!fix && !any) return;
  QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
  QAction* one = nullptr;
  if (fix) {
    one = new QAction(QString::fromStdString(QuickFixTitleRu(*fix)), menu);
    one->setObjectName(QStringLiteral("quick-fix"));
    connect(one, &QAction::triggered, this, [this, line] { applyQuickFix(line); });
    menu->insertAction(first, one);
  }
  auto* all = new QAction(QStringLiteral("Исправить все в программе"), menu);
  all->setObjectName(QStringLiteral("quick-fix-all"));
  all->setEnabled(any);
  connect(all, &QAction::triggered, this, [this] { applyAllQuickFixes(); });
  menu->insertAction(first, all);
  if (first) menu->insertSeparator(first);
  if (one) menu->setActiveAction(one);
}

// Ctrl+.: the fixes of the cursor's line, in a menu at the cursor.
void ProgramEditor::showQuickFixes() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("quick-fixes"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  addQuickFixes(menu, textCursor().blockNumber());
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(viewport()->mapToGlobal(cursorRect().bottomLeft()));
}

}  // namespace kvalto
