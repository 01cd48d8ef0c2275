#include "Windows.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

#include "CaptionFit.h"
#include "MessageBoxes.h"

#include <QFileInfo>

#include <initializer_list>

namespace kvalto {

void CreateWindows() {
  Form1 = new TForm1;
  Form2 = new TForm2;
  Form3 = new TForm3;
  Form4 = new TForm4;
  // Their labels and buttons keep to their boxes in any font.
  for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form2, Form3, Form4}) FitCaptions(window);
}

void OpenGivenProgram(const QStringList& arguments) {
  if (arguments.isEmpty() || arguments.front().isEmpty()) return;
  // A name relative to the folder the program was started in, as a shell
  // gives it, is shown and kept as the full path the file dialog would give.
  const QString name = QFileInfo(arguments.front()).absoluteFilePath();
  RunCommand([&name] { Form1->OpenProgram(name); });
}

void DestroyWindows() {
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  Form4 = nullptr;
  Form3 = nullptr;
  Form2 = nullptr;
  Form1 = nullptr;
}

}  // namespace kvalto
