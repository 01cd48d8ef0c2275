// The texts that commands show: the compile's two messages, the error box's
// final period, and the messages of program files that cannot be opened or
// created. All UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvalto {

/// "Компиляция завершена! Количество команд 12"
std::string CompletionMessage(std::int32_t commandCount);

/// "Количество откомпилированых команд 12 шт. Размер программы составляет 17 байт"
std::string StatisticsMessage(std::int32_t commandCount, std::int32_t programSize);

/// An error's message as the error box shows it: with a period appended when
/// its last character's code is above the period's.
std::string ErrorBoxText(std::string_view message);

/// The caption of the message and error boxes: the running program's file
/// name without its folder, cut at its first period, every character after
/// the first in lower case ("/usr/bin/KVALTO.bin" gives "Kvalto").
std::string ApplicationTitle(std::string_view programFile);

/// The system's description of a host error number, without trailing
/// spaces, line breaks and periods.
std::string SystemErrorDescription(int err);

/// `name` made absolute against the current folder, with "." and ".."
/// resolved.
std::string ExpandFileName(std::string_view name);

/// "Cannot open file "%s". %s" with the expanded name and the description.
std::string CannotOpenFileMessage(std::string_view name, int err);

/// "Cannot create file "%s". %s" with the expanded name and the description.
std::string CannotCreateFileMessage(std::string_view name, int err);

/// The description of a file that is neither a regular file nor a device: a
/// pipe or a socket, which a program file must not be.
inline constexpr std::string_view NotRegularFileText = "Not a regular file";

/// The two file messages with a description of the program's own.
std::string CannotOpenFileMessage(std::string_view name, std::string_view description);
std::string CannotCreateFileMessage(std::string_view name, std::string_view description);

/// "The image "%s" would replace its own program", with the expanded name.
std::string ImageReplacesProgramMessage(std::string_view imagePath);

}  // namespace kvalto
