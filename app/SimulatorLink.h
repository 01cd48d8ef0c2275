// What ties the main window's editor to the simulator window: the program
// the editor holds goes to the simulator, the simulator's current line and
// its reports' lines are marked in the editor, breakpoints set in the
// editor's gutter (or by F8) stop the run, F4 runs to the editor's cursor.
// Once the editor's text differs from what the simulator loaded, the
// simulator says so, and until it loads the new text the lines of each side
// are mapped to the other's through the lines that did not change.
#pragma once

#include <QObject>
#include <QString>
#include <QTextCursor>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvalto {

class ProgramEditor;
class SimulatorWindow;

class SimulatorLink : public QObject {
  Q_OBJECT

 public:
  /// `programPath` gives the program file's path whenever it is wanted.
  SimulatorLink(ProgramEditor* editor, std::function<QString()> programPath, QWidget* mainWindow);
  ~SimulatorLink() override;

  /// «Симуляция»: the editor's text, compiled in memory, in the simulator
  /// window, which is made the first time and shown beside the main window.
  void open();
  /// After Create, Open and Close the simulator holds what the editor
  /// holds, or nothing; a window not yet made has nothing to follow.
  void followProgram();
  /// Sets or clears the breakpoint of editor line `line` (from 0).
  void toggleBreakpoint(int line);
  /// «Выполнить до курсора» (F4): the run goes on to the editor's cursor.
  void runToCursor();

  SimulatorWindow* window() const { return window_.get(); }

  /// The line (from 1) of the loaded text that editor line `line` (from
  /// 1) was, and back; nothing for a line changed since the load.
  std::optional<int> loadedLine(int editorLine) const;
  std::optional<int> editorLine(int loadedLine) const;

 private:
  void load();
  void passBreakpoints();
  void markEditorLine(int line, bool picked);
  void compareTexts();

  ProgramEditor* editor_;
  std::function<QString()> programPath_;
  QWidget* mainWindow_;
  std::unique_ptr<SimulatorWindow> window_;
  // The lines of the text the simulator loaded, and how the editor's lines
  // now stand to them: the first `same_` lines are alike, and so are the
  // last `sameAtEnd_`; the editor has `shift_` lines more than the loaded
  // text.
  std::vector<std::string> loadedLines_;
  std::string loadedText_;
  std::size_t same_ = 0;
  std::size_t sameAtEnd_ = 0;
  long long shift_ = 0;
  QTimer compareLater_;
  QTextCursor currentLine_;  // the simulator's current line in the editor
  QTextCursor pickedLine_;   // the line of the report last picked
};

}  // namespace kvalto
