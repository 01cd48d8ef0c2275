#include "Unit1.h"

#include "BitText.h"
#include "CaptionFit.h"
#include "Centring.h"
#include "CommandTable.h"
#include "CommandTexts.h"
#include "Compiler.h"
#include "EepromDialog.h"
#include "Fonts.h"
#include "IoError.h"
#include "MainWindowSize.h"
#include "MakerInfo.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "Palette.h"
#include "ProgramEditor.h"
#include "ProgramFiles.h"
#include "ProgramText.h"
#include "Shell.h"
#include "SimulatorLink.h"
#include "SimulatorWindow.h"
#include "StandardControls.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WindowChrome.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSessionManager>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>
#include <stdexcept>

QString ProgramPath;
QString PortBits;
TForm1* Form1 = nullptr;

namespace {

constexpr int ListRowHeight = 16;

const QString ProgramExtension = QStringLiteral(".kvalt");
// Fixed by the window design as it stands, a Windows path even here.
const QString ClosedProgramPath = QStringLiteral("C:\\kvalt.kvalt");
// Fixed by the window design as it stands, «Всё» for «Все» included.
const QString ExitQuestion =
    QStringLiteral("Вы действительно хотите выйти? Всё несохранённые данные будут потеряны!");
const QString ChangedOnDiskQuestion = QStringLiteral("Файл %1 изменён другой программой. Заменить его?");

std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  buildControls();
  connectHandlers();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
  MainMenu1 = ui_->MainMenu1;
  N1 = ui_->N1;
  N2 = ui_->N2;
  N3 = ui_->N3;
  N4 = ui_->N4;
  N5 = ui_->N5;
  N6 = ui_->N6;
  N7 = ui_->N7;
  N8 = ui_->N8;
  N9 = ui_->N9;
  N10 = ui_->N10;
  N11 = ui_->N11;
  N12 = ui_->N12;
  N13 = ui_->N13;
  N14 = ui_->N14;
  N15 = ui_->N15;
  N16 = ui_->N16;
  N17 = ui_->N17;
  N18 = ui_->N18;
  WriteEeprom1 = ui_->WriteEeprom1;
  ReadEeprom1 = ui_->ReadEeprom1;
  Web1 = ui_->Web1;
  Panel1 = ui_->Panel1;
  Panel2 = ui_->Panel2;
  Label1 = ui_->Label1;
  Label2 = ui_->Label2;
  Label3 = ui_->Label3;
  Label4 = ui_->Label4;
  Label5 = ui_->Label5;
  Label6 = ui_->Label6;
  Label7 = ui_->Label7;
  Label8 = ui_->Label8;
  Label9 = ui_->Label9;
  Label10 = ui_->Label10;
  CheckBox1 = ui_->CheckBox1;
  CheckBox2 = ui_->CheckBox2;
  CheckBox3 = ui_->CheckBox3;
  CheckBox4 = ui_->CheckBox4;
  CheckBox5 = ui_->CheckBox5;
  CheckBox6 = ui_->CheckBox6;
  CheckBox7 = ui_->CheckBox7;
  CheckBox8 = ui_->CheckBox8;
  Memo1 = ui_->Memo1;
  ListBox1 = ui_->ListBox1;
  ListBox2 = ui_->ListBox2;
  Button1 = ui_->Button1;
  Button2 = ui_->Button2;
  Edit1 = ui_->Edit1;
  Edit2 = ui_->Edit2;
  ComboBox1 = ui_->ComboBox1;

  kvalto::SetFixedFrame(this, kvalto::TitleButtons::MinimiseMaximiseClose);
  kvalto::CentreOnFirstShow(this, kvalto::FirstPlace::FitAndCentre);
  kvalto::SetBackground(centralWidget(), kvalto::WindowColour());
  kvalto::SetBackground(Panel1, kvalto::GreenPanelColour());
  kvalto::SetBackground(Panel2, kvalto::BluePanelColour());

  // Fonts by character height; every control without one of its own has the
  // window's.
  setFont(kvalto::UiFont(11));
  const struct {
    QWidget* widget;
    int pixels;
    bool bold;
  } fonts[] = {
      {Label6, 13, true}, {Label7, 13, true},   {Memo1, 13, false}, {Label8, 16, true},
      {Label2, 16, true}, {Label5, 13, true},   {Label10, 13, true}, {Label9, 13, true},
      {Label3, 13, true}, {Label4, 13, true},   {ListBox1, 13, true},
  };
  for (const auto& f : fonts) f.widget->setFont(kvalto::UiFont(f.pixels, f.bold));

  // The client area has a fixed size below the menu bar, which is as high as
  // the window font makes it.
  centralWidget()->setFixedSize(kvalto::MainClientWidth, kvalto::MainClientHeight);
  const int menuHeight = MainMenu1->heightForWidth(kvalto::MainClientWidth);
  setFixedSize(kvalto::MainClientWidth,
               kvalto::MainClientHeight + (menuHeight > 0 ? menuHeight : MainMenu1->sizeHint().height()));

  // Labels show paths and descriptions as they are: a file name never
  // formats, links or loads anything.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);

  for (const kvalto::Command& command : kvalto::CommandTable) {
    auto* item = new QListWidgetItem(kvalto::MnemonicText(command), ListBox1);
    item->setSizeHint(QSize(0, ListRowHeight));
    new QListWidgetItem(kvalto::DescriptionText(command), ListBox2);
  }
  ListBox1->setCurrentRow(-1);
  ListBox2->hide();

  // The file dialogs are made when first used: building one reads the file
  // system, which start-up has no need to wait for.
  OpenDialog1 = nullptr;
  SaveDialog1 = nullptr;

  kvalto::AssignAccessLetters(MainMenu1->actions());
  for (QMenu* menu : {N1, N3, N4}) kvalto::AssignAccessLetters(menu->actions());
}

void TForm1::connectHandlers() {
  const struct {
    QAction* item;
    void (TForm1::*handler)();
  } menuCommands[] = {
      {N2, &TForm1::N2Click},   {N5, &TForm1::N5Click},   {N6, &TForm1::N6Click},   {N14, &TForm1::N14Click},
      {N7, &TForm1::N7Click},   {N8, &TForm1::N8Click},   {N9, &TForm1::N9Click},   {N13, &TForm1::N13Click},
      {N15, &TForm1::N15Click}, {N10, &TForm1::N10Click}, {N11, &TForm1::N11Click}, {Web1, &TForm1::Web1Click},
      {N12, &TForm1::N12Click}, {N16, &TForm1::N16Click}, {N17, &TForm1::N17Click},
      {WriteEeprom1, &TForm1::WriteEeprom1Click}, {ReadEeprom1, &TForm1::ReadEeprom1Click},
      {N18, &TForm1::N18Click},
  };
  for (const auto& command : menuCommands) {
    QAction* item = command.item;
    auto handler = command.handler;
    connect(item, &QAction::triggered, this, [this, item, handler] {
      // Nothing of the main window acts while a modal window is open, nor
      // through a menu that is disabled.
      if (QApplication::activeModalWidget() || !kvalto::IsReachable(item)) return;
      kvalto::RunCommand([this, handler] { (this->*handler)(); });
    });
  }
  connect(Button1, &QPushButton::clicked, this, [this] { kvalto::RunCommand([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { kvalto::RunCommand([this] { Button2Click(); }); });
  // The selection, not the row with the keyboard focus: reaching the list
  // with Tab marks a row without choosing it.
  connect(ListBox1, &QListWidget::itemSelectionChanged, this,
          [this] { kvalto::RunCommand([this] { ListBox1Click(); }); });

  // The pin is the item chosen from the list; typing into the field leaves
  // no item chosen. When the user leaves the field, the combo box selects
  // the item that matches the typed text: that is no choice either. Its own
  // handler of the field's editingFinished runs between the two below, as
  // slots run in the order they were connected.
  auto* pinField = new QLineEdit(ComboBox1);
  connect(pinField, &QLineEdit::editingFinished, this, [this] { leavingPinField_ = true; });
  ComboBox1->setLineEdit(pinField);
  connect(pinField, &QLineEdit::editingFinished, this, [this] { leavingPinField_ = false; });
  const auto choosePin = [this](int index) {
    if (!leavingPinField_) pinChoice_ = index;
  };
  connect(ComboBox1, &QComboBox::activated, this, choosePin);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, choosePin);
  connect(pinField, &QLineEdit::textEdited, this, [this] { pinChoice_ = -1; });

  // A click on a line's address in the editor's gutter makes it the goto
  // address of the inserter.
  connect(Memo1, &kvalto::ProgramEditor::addressClicked, Edit2, &QLineEdit::setText);
  // The simulator's side of the editor.
  simulatorLink_ = new kvalto::SimulatorLink(Memo1, [] { return ProgramPath; }, this);

  setAcceptDrops(true);
  connect(Memo1, &kvalto::ProgramEditor::fileDropped, this,
          [this](const QString& name) { kvalto::RunCommand([this, name] { openDroppedFile(name); }); },
          Qt::QueuedConnection);

  connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::commitDataRequest);
}

void TForm1::FormCreate() { setProgramOpen(false); }

// The editor state, held in the editor's enabled flag: the program menu and
// "Вставить" follow it; "Сохранить программу как" is disabled with it and
// enabled only by "Создать программу". Each command changes the flags in
// the order it always has.
void TForm1::setProgramOpen(bool open, OpenedBy by) {
  if (!open) {
    setProgramMenuEnabled(false);
    N6->setEnabled(false);
    Button2->setEnabled(false);
    Memo1->setEnabled(false);
    return;
  }
  Memo1->setEnabled(true);
  if (by == OpenedBy::Create) {
    setProgramMenuEnabled(true);
    N6->setEnabled(true);
    Button2->setEnabled(true);
  } else {
    Button2->setEnabled(true);
    setProgramMenuEnabled(true);
  }
}

void TForm1::setProgramMenuEnabled(bool enabled) {
  N3->setEnabled(enabled);
  N3->menuAction()->setEnabled(enabled);
}

std::string TForm1::ProgramText() const {
  return kvalto::FileBytesFromEditorText(Memo1->document()->toRawText());
}

// A text put in as a whole (a file read, or none) is the unchanged text, and
// undo goes back no further than it.
void TForm1::setEditorText(const QString& text) {
  Memo1->setPlainText(text);
  Memo1->document()->setModified(false);
}

// Whether the program in the editor may give way: its text has not changed
// since it was loaded or saved, or the user has the changes saved (a save
// that fails or is refused keeps the program) or lets them go.
bool TForm1::mayLeaveProgram() {
  if (!Memo1->isEnabled() || !Memo1->document()->isModified()) return true;
  const QString path = Label7->text();
  const QString shown = path.isEmpty() ? path : QFile::decodeName(kvalto::ExpandFileName(localPath(path)).c_str());
  switch (kvalto::AskSavingChanges(shown)) {
  case kvalto::Answer::Yes: return saveProgram();
  case kvalto::Answer::No: return true;
  case kvalto::Answer::Cancel: break;
  }
  return false;
}

// Whether a program file may be written under `path`: no file of that name
// exists, or the user agrees to replace it.
bool TForm1::mayReplace(const QString& path) {
  if (!QFileInfo::exists(path)) return true;
  return kvalto::ConfirmReplacingFile(QFile::decodeName(kvalto::ExpandFileName(localPath(path)).c_str()));
}

// The program file the window works on, empty while none is open: the path
// label names it, and `stamp` is the file as last read or written here.
void TForm1::setCurrentFile(const QString& path, const kvalto::FileStamp& stamp) {
  diskStamp_ = stamp;
  ProgramPath = path.isEmpty() ? ClosedProgramPath : path;
  kvalto::SetLabelText(Label7, path);
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) {
    event->accept();
    return;
  }
  event->ignore();
}

void TForm1::commitDataRequest(QSessionManager& manager) {
  bool canClose = true;
  if (manager.allowsInteraction()) {
    FormCloseQuery(canClose);
    manager.release();
  }
  if (!canClose) manager.cancel();
}

void TForm1::FormCloseQuery(bool& CanClose) {
  if (!Memo1->isEnabled()) return;
  CanClose = kvalto::AskConfirmation(ExitQuestion) == kvalto::Answer::Yes;
}

void TForm1::N8Click() { Form1->close(); }

// ---- Program files ----

QFileDialog* TForm1::openDialog() {
  if (OpenDialog1) return OpenDialog1;
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::AnyFile);  // the name need not exist
  // The filter's name is fixed by the window design, «интерпритатора» included.
  OpenDialog1->setNameFilter(QStringLiteral("Программы интерпритатора (*.kvalt)"));
  return OpenDialog1;
}

QFileDialog* TForm1::saveDialog() {
  if (SaveDialog1) return SaveDialog1;
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  SaveDialog1->setDefaultSuffix(QString());
  return SaveDialog1;
}

// The path a program is to be saved under: the name the save dialog gives
// with the program extension, unless the user cancels or keeps a file of
// that name.
std::optional<QString> TForm1::askSaveAsPath() {
  const std::optional<QString> name = kvalto::ExecuteFileDialog(saveDialog());
  if (!name) return std::nullopt;
  const QString path = *name + ProgramExtension;
  if (!mayReplace(path)) return std::nullopt;
  return path;
}

// The editor's text written to `path`, which becomes the program's file.
void TForm1::saveProgramAs(const QString& path) {
  const kvalto::FileStamp stamp = kvalto::WriteProgramFile(localPath(path), ProgramText());
  Memo1->document()->setModified(false);
  setCurrentFile(path, stamp);
}

// After a file dialog the keyboard goes to the editor: the window asks to
// be the active one again, as the window manager may have given the focus
// elsewhere when the dialog closed.
void TForm1::takeKeyboard() {
  activateWindow();
  Memo1->setFocus();
}

// The editor's text goes into the new file, so nothing of it is lost: the
// file open before keeps its last saved version, and no question is asked.
void TForm1::N2Click() {
  const std::optional<QString> path = askSaveAsPath();
  if (!path) return;
  setProgramOpen(true, OpenedBy::Create);
  takeKeyboard();
  saveProgramAs(*path);
  followProgram();
}

void TForm1::N5Click() {
  if (!mayLeaveProgram()) return;
  const std::optional<QString> name = kvalto::ExecuteFileDialog(openDialog());
  if (!name) return;
  OpenProgram(*name);
}

// A file dropped on the editor is opened as "Открыть программу" opens the
// name its dialog returns.
void TForm1::openDroppedFile(const QString& name) {
  if (QApplication::activeModalWidget() || !mayLeaveProgram()) return;
  OpenProgram(name);
}

// Files dropped elsewhere on the window, the editor too while no program is
// open, are opened the same way.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (kvalto::DraggedFile(event->mimeData())) kvalto::TakeDraggedFile(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (kvalto::DraggedFile(event->mimeData())) kvalto::TakeDraggedFile(event);
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> file = kvalto::DraggedFile(event->mimeData());
  if (!file) return;
  kvalto::TakeDraggedFile(event);
  // The drop is answered before the question.
  QMetaObject::invokeMethod(
      this, [this, name = *file] { kvalto::RunCommand([this, &name] { openDroppedFile(name); }); },
      Qt::QueuedConnection);
}

void TForm1::OpenProgram(const QString& name) {
  kvalto::FileStamp stamp;
  const QString text = kvalto::EditorTextFromFileBytes(kvalto::ReadProgramFile(localPath(name), &stamp));
  if (static_cast<std::size_t>(kvalto::FileLengthOfEditorText(text)) > kvalto::MemoCapacity)
    throw kvalto::FileError(std::string(kvalto::TextTooLongMessage));
  setEditorText(text);
  setCurrentFile(name, stamp);
  setProgramOpen(true);
  takeKeyboard();
  followProgram();
}

void TForm1::N6Click() {
  if (const std::optional<QString> path = askSaveAsPath()) saveProgramAs(*path);
}

void TForm1::N14Click() {
  if (!Memo1->isEnabled()) return;
  saveProgram();
}

// "Сохранить" with a program open; whether the text was written.
bool TForm1::saveProgram() {
  // The path label, not ProgramPath, names the file that "Сохранить" writes.
  const std::string name = localPath(Label7->text());
  // Another program's text written there since is not replaced unasked.
  if (kvalto::ChangedOnDisk(name, diskStamp_) &&
      kvalto::AskConfirmation(ChangedOnDiskQuestion.arg(Label7->text())) != kvalto::Answer::Yes)
    return false;
  diskStamp_ = kvalto::WriteProgramFile(name, ProgramText());
  Memo1->document()->setModified(false);
  return true;
}

void TForm1::N7Click() {
  if (!mayLeaveProgram()) return;
  setEditorText(QString());
  setProgramOpen(false);
  setCurrentFile(QString(), {});
  followProgram();
}

void TForm1::N15Click() { kvalto::ShowPlainMessage(Label7->text()); }

// ---- Compile and Information ----

void TForm1::N9Click() {
  CompileEditor();
  kvalto::ShowPlainMessage(QString::fromStdString(kvalto::CompletionMessage(kvalto::CommandCount)));
}

void TForm1::CompileEditor() {
  // No program path names no image: a failed "Создать программу" right after
  // start-up leaves the editor open without one.
  if (ProgramPath.isEmpty())
    throw kvalto::IoError(kvalto::IoCode::InvalidFilename, kvalto::IoErrorText(kvalto::IoCode::InvalidFilename));
  // The editor's analysis holds the lines already converted.
  const std::string text = Memo1->programBytes();
  kvalto::TextLines lines(text);
  // A pipe or a socket as the image would hold the window until another
  // program served it: it is refused instead.
  kvalto::CompileProgram(lines, localPath(ProgramPath), nullptr, kvalto::PipeImage::Refuse);
}

void TForm1::N13Click() {
  kvalto::ShowPlainMessage(
      QString::fromStdString(kvalto::StatisticsMessage(kvalto::CommandCount, kvalto::ProgramSize)));
}

// ---- Simulation ----

// The image of the editor's lines is made in memory, nothing is written;
// the simulator runs it and marks its current line in the editor.
void TForm1::N16Click() { simulatorLink_->open(); }

void TForm1::followProgram() { simulatorLink_->followProgram(); }

kvalto::SimulatorWindow* TForm1::simulatorWindow() const { return simulatorLink_->window(); }

// The editor's gutter, marks, colouring and jumps, on or off for this run.
void TForm1::N17Click() { Memo1->setHintsShown(N17->isChecked()); }

// Jumps that follow their commands, on or off for this run.
void TForm1::N18Click() { Memo1->setJumpsFollow(N18->isChecked()); }

// ---- The chip ----

// The image of the editor's lines, as the simulator runs it, is written.
void TForm1::WriteEeprom1Click() {
  kvalto::EepromDialog dialog(kvalto::EepromDialog::Mode::Write, kvalto::FoundEepromPorts(), this);
  dialog.setImage(kvalto::ImageOf(Memo1->analysis()).bytes);
  dialog.exec();
}

void TForm1::ReadEeprom1Click() {
  kvalto::EepromDialog dialog(kvalto::EepromDialog::Mode::Read, kvalto::FoundEepromPorts(), this);
  connect(&dialog, &kvalto::EepromDialog::disassemblyWanted, this,
          [this](const QByteArray& bytes) { kvalto::RunCommand([this, &bytes] { openAsNewProgram(bytes); }); });
  dialog.exec();
}

// A chip's program as a new program text, saved where the user says, as
// "Создать программу" saves the editor's text; the program open before is
// left as the question about its changes has it.
void TForm1::openAsNewProgram(const QByteArray& fileBytes) {
  if (!mayLeaveProgram()) return;
  const std::optional<QString> path = askSaveAsPath();
  if (!path) return;
  setEditorText(kvalto::EditorTextFromFileBytes(std::string_view(fileBytes.constData(), fileBytes.size())));
  setProgramOpen(true, OpenedBy::Create);
  takeKeyboard();
  saveProgramAs(*path);
  followProgram();
}

// ---- Command inserter ----

void TForm1::ListBox1Click() {
  const int position = kvalto::SelectedRow(ListBox1);
  if (position < 0 || position >= ListBox2->count()) return;
  kvalto::SetLabelText(Label4, ListBox2->item(position)->text());
}

void TForm1::Button2Click() {
  const int position = kvalto::SelectedRow(ListBox1);
  if (position < 0 || position >= static_cast<int>(kvalto::CommandTable.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(position) + ")");
  const QString pin = pinChoice_ >= 0 && pinChoice_ < ComboBox1->count() ? ComboBox1->itemText(pinChoice_) : QString();
  const QString line = kvalto::InsertedLine(kvalto::CommandTable[static_cast<std::size_t>(position)], Edit1->text(),
                                            pin, Edit2->text());

  // Appending never rebuilds the text: the line goes in at the end.
  QTextDocument* document = Memo1->document();
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  const bool endsWithBreak = document->lastBlock().length() == 1;  // the last row is empty
  const std::optional<QString> kept = Memo1->admitted(endsWithBreak ? line + u'\n' : u'\n' + line, cursor);
  if (!kept) throw kvalto::FileError(std::string(kvalto::TextTooLongMessage));
  cursor.insertText(*kept);
  // The new line in view, the user's cursor where it was.
  const QTextBlock last = document->lastBlock();
  Memo1->scrollToBlock(last.length() == 1 && last.previous().isValid() ? last.previous() : last);
}

// ---- Port bits panel ----

void TForm1::Button1Click() {
  PortBits.clear();
  for (const QCheckBox* box : {CheckBox8, CheckBox7, CheckBox6, CheckBox5, CheckBox4, CheckBox3, CheckBox2, CheckBox1})
    PortBits += box->isChecked() ? u'1' : u'0';
  PortBits = QString::fromStdString(kvalto::BinToHex(PortBits.toStdString()));
  kvalto::SetLabelText(Label8, QStringLiteral("0x") + PortBits);
  Edit1->setText(PortBits);
}

// ---- Help and about ----

void TForm1::N10Click() { Form3->showHelp(); }

void TForm1::N11Click() { Form4->showHelp(); }

void TForm1::N12Click() { Form2->exec(); }

void TForm1::Web1Click() { OpenLink(QString::fromUtf8(MakerWebAddress)); }
