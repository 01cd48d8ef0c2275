#include "Messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TEST(MessagesTest, CompileMessages) {
  EXPECT_EQ(kvalto::CompletionMessage(12), "Компиляция завершена! Количество команд 12");
  EXPECT_EQ(kvalto::CompletionMessage(0), "Компиляция завершена! Количество команд 0");
  EXPECT_EQ(kvalto::StatisticsMessage(12, 17),
            "Количество откомпилированых команд 12 шт. Размер программы составляет 17 байт");
  EXPECT_EQ(kvalto::StatisticsMessage(1000000, 2500000),
            "Количество откомпилированых команд 1000000 шт. Размер программы составляет 2500000 байт");
}

TEST(MessagesTest, ErrorBoxAddsAPeriodAfterCharactersAboveIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"Disk full", "Disk full."},
      {"List index out of bounds (-1)", "List index out of bounds (-1)"},
      {"I/O error 32", "I/O error 32."},
      {"ends with a period.", "ends with a period."},
      {"ends with a comma,", "ends with a comma,"},
      {"path /", "path /."},
      {"Ошибка", "Ошибка."},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(kvalto::ErrorBoxText(message), shown);
}

TEST(MessagesTest, ApplicationTitle) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/kvalto", "kvalto"},
      {"/opt/KVALTO.EXE", "Kvalto"},
      {"C:/Tools/KVALTO.v2.exe", "Kvalto"},
      {"app_tests", "app_tests"},
      {"/a.b/Prog", "Prog"},
      {"", ""},
  };
  for (const auto& [file, title] : cases) EXPECT_EQ(kvalto::ApplicationTitle(file), title) << file;
}

TEST(MessagesTest, FileMessagesNameTheFullPathAndTheSystemReason) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(kvalto::CannotOpenFileMessage("sub/../x.kvalt", ENOENT),
            "Cannot open file \"" + cwd + "/x.kvalt\". No such file or directory");
  EXPECT_EQ(kvalto::CannotCreateFileMessage("/no/such/dir/p.kvalt", EACCES),
            "Cannot create file \"/no/such/dir/p.kvalt\". Permission denied");
  EXPECT_EQ(kvalto::SystemErrorDescription(ENOSPC), "No space left on device");
}

}  // namespace
