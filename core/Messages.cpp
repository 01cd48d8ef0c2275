#include "Messages.h"

#include "Ascii.h"
#include "ProgramLimits.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kvalto {

std::string ProgramTooLargeText() {
  return "more than " + std::to_string(MaxInputSize) + " bytes of program text, more than any chip holds";
}

std::string CompletionMessage(std::int32_t commandCount) {
  return "Компиляция завершена! Количество команд " + std::to_string(commandCount);
}

// Fixed by the window design as it stands, «откомпилированых» included.
std::string StatisticsMessage(std::int32_t commandCount, std::int32_t programSize) {
  return "Количество откомпилированых команд " + std::to_string(commandCount) + " шт. " +
         "Размер программы составляет " + std::to_string(programSize) + " байт";
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Every byte of a UTF-8 sequence is above the period, as is every
  // non-ASCII character's code.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ApplicationTitle(std::string_view programFile) {
  std::string_view name = programFile.substr(programFile.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i)
    title[i] = AsciiLower(title[i]);
  return title;
}

std::string SystemErrorDescription(int err) {
  std::string text = std::strerror(err);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '.'))
    text.pop_back();
  return text;
}

std::string ExpandFileName(std::string_view name) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(name), ec);
  if (ec) path = std::filesystem::path(name);
  return path.lexically_normal().string();
}

namespace {

std::string fileMessage(std::string_view what, std::string_view name, std::string_view description) {
  std::string text(what);
  text += " \"";
  text += ExpandFileName(name);
  text += "\". ";
  text += description;
  return text;
}

}  // namespace

std::string CannotOpenFileMessage(std::string_view name, int err) {
  return fileMessage("Cannot open file", name, SystemErrorDescription(err));
}

std::string CannotCreateFileMessage(std::string_view name, int err) {
  return fileMessage("Cannot create file", name, SystemErrorDescription(err));
}

std::string CannotOpenFileMessage(std::string_view name, std::string_view description) {
  return fileMessage("Cannot open file", name, description);
}

std::string CannotCreateFileMessage(std::string_view name, std::string_view description) {
  return fileMessage("Cannot create file", name, description);
}

std::string ImageReplacesProgramMessage(std::string_view imagePath) {
  return "The image \"" + ExpandFileName(imagePath) + "\" would replace its own program";
}

}  // namespace kvalto
