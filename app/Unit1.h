// The main window: the program editor, the command panel, the port bits
// panel and the main menu.
#pragma once

#include "ProgramEditor.h"
#include "ProgramFiles.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QSessionManager;

namespace kvalto {
class SimulatorLink;
class SimulatorWindow;
}

namespace Ui {
class TForm1;
}


/// The full path of the current program text file; empty at start-up.
extern QString ProgramPath;
/// The last bit text the port bits panel converted, then its hex digits.
extern QString PortBits;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The form's components, built from its form file.
  QMenuBar* MainMenu1;
  QMenu* N1;
  QMenu* N3;
  QMenu* N4;
  QAction* N5;
  QAction* N6;
  QAction* N7;
  QAction* N9;
  QAction* N10;
  QAction* N11;
  QAction* N12;
  QAction* Web1;
  QAction* N13;
  QFrame* Panel1;
  QLabel* Label1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox4;
  QCheckBox* CheckBox5;
  QCheckBox* CheckBox6;
  QCheckBox* CheckBox7;
  QCheckBox* CheckBox8;
  kvalto::ProgramEditor* Memo1;
  QFrame* Panel2;
  QLabel* Label2;
  QListWidget* ListBox1;
  QPushButton* Button2;
  QLineEdit* Edit1;
  QLabel* Label5;
  QListWidget* ListBox2;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  QLabel* Label6;
  QLabel* Label7;
  QAction* N14;
  QPushButton* Button1;
  QLabel* Label8;
  QAction* N2;
  QAction* N8;
  QLineEdit* Edit2;
  QLabel* Label9;
  QLabel* Label4;
  QLabel* Label3;
  QComboBox* ComboBox1;
  QLabel* Label10;
  QAction* N15;
  QAction* N16;
  QAction* N17;
  QAction* N18;
  QAction* WriteEeprom1;
  QAction* ReadEeprom1;

  /// The simulator window, made the first time "Симуляция" opens it.
  kvalto::SimulatorWindow* simulatorWindow() const;

  /// The editor's text as the program file holds it (Windows-1251, CR LF).
  std::string ProgramText() const;
  /// "Открыть программу" after its dialog: reads `name` into the editor.
  void OpenProgram(const QString& name);
  /// Compile without its message: the editor's lines into the image of
  /// ProgramPath.
  void CompileEditor();

 public slots:
  void N9Click();
  void N12Click();
  void ListBox1Click();
  void Button2Click();
  void N5Click();
  void N6Click();
  void N7Click();
  void N10Click();
  void N13Click();
  void Button1Click();
  void Web1Click();
  void N14Click();
  void N2Click();
  void FormCreate();
  void FormCloseQuery(bool& CanClose);
  void N8Click();
  void N11Click();
  void N15Click();
  void N16Click();
  void N17Click();
  void N18Click();
  void WriteEeprom1Click();
  void ReadEeprom1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildControls();
  QFileDialog* openDialog();
  QFileDialog* saveDialog();
  void connectHandlers();
  void setEditorText(const QString& text);
  bool mayLeaveProgram();
  bool saveProgram();
  void openDroppedFile(const QString& name);
  bool mayReplace(const QString& path);
  std::optional<QString> askSaveAsPath();
  void saveProgramAs(const QString& path);
  void takeKeyboard();
  void setCurrentFile(const QString& path, const kvalto::FileStamp& stamp);
  enum class OpenedBy { Create, Open };
  void setProgramOpen(bool open, OpenedBy by = OpenedBy::Open);
  void setProgramMenuEnabled(bool enabled);
  void commitDataRequest(QSessionManager& manager);
  // The simulator follows the program a file command leaves in the editor.
  void followProgram();
  void openAsNewProgram(const QByteArray& fileBytes);

  std::unique_ptr<Ui::TForm1> ui_;
  kvalto::SimulatorLink* simulatorLink_ = nullptr;  // the main window's child
  int pinChoice_ = 0;          // the item chosen in the pin list; -1 after typing
  bool leavingPinField_ = false;  // the combo box matches typed text to an item
  kvalto::FileStamp diskStamp_;  // the file the path label names, as last read or written here
};

/// The main window.
extern TForm1* Form1;
