#include "ProgramFiles.h"
#include "ProgramText.h"

#include "support/FileSizeLimit.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testing_support::readFile;

class ProgramFilesTest : public testing_support::ScratchDirTest {
 protected:
  template <class F>
  static std::string errorOf(F&& f) {
    try {
      f();
    } catch (const kvalto::FileError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::size_t filesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
};

TEST_F(ProgramFilesTest, WriteThenReadGivesTheSameBytes) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  kvalto::WriteProgramFile(path("p.kvalt"), bytes);
  EXPECT_EQ(kvalto::ReadProgramFile(path("p.kvalt")), bytes);
  kvalto::WriteProgramFile(path("p.kvalt"), "");
  EXPECT_EQ(fs::file_size(path("p.kvalt")), 0U);
  EXPECT_EQ(filesInDir(), 1U) << "no temporary file is left beside the program";
}

TEST_F(ProgramFilesTest, ReplacingKeepsTheFileModeAndFollowsALink) {
  std::ofstream(path("real.kvalt")) << "old";
  fs::permissions(path("real.kvalt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.kvalt", path("link.kvalt"));
  kvalto::WriteProgramFile(path("link.kvalt"), "new");
  EXPECT_TRUE(fs::is_symlink(path("link.kvalt")));
  EXPECT_EQ(readFile(path("real.kvalt")), "new");
  EXPECT_EQ(fs::status(path("real.kvalt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ProgramFilesTest, FailuresAndTheirMessages) {
  fs::create_directory(path("folder.kvalt"));
  EXPECT_EQ(errorOf([&] { kvalto::WriteProgramFile(path("missing/p.kvalt"), "x"); }),
            "Cannot create file \"" + path("missing/p.kvalt") + "\". No such file or directory");
  EXPECT_EQ(errorOf([&] { kvalto::WriteProgramFile(path("folder.kvalt"), "x"); }),
            "Cannot create file \"" + path("folder.kvalt") + "\". Is a directory");
  EXPECT_EQ(errorOf([&] { kvalto::ReadProgramFile(path("none.kvalt")); }),
            "Cannot open file \"" + path("none.kvalt") + "\". No such file or directory");
  EXPECT_EQ(errorOf([&] { kvalto::ReadProgramFile(path("folder.kvalt")); }),
            "Cannot open file \"" + path("folder.kvalt") + "\". Is a directory");
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", path("full.kvalt"));
    EXPECT_EQ(errorOf([&] { kvalto::WriteProgramFile(path("full.kvalt"), "stop"); }), "Stream write error");
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "a device is written in place, never replaced";
  }
}

TEST_F(ProgramFilesTest, AFailedWriteLeavesThePreviousFileWhole) {
  std::ofstream(path("p.kvalt")) << "incd\r\nstop";
  // A file size limit makes the write fail part-way.
  std::string error;
  {
    testing_support::FileSizeLimit limit(16);
    error = errorOf([&] { kvalto::WriteProgramFile(path("p.kvalt"), std::string(1000, 'x')); });
  }
  EXPECT_EQ(error, "Stream write error");
  EXPECT_EQ(readFile(path("p.kvalt")), "incd\r\nstop");
  EXPECT_EQ(filesInDir(), 1U);
}

TEST_F(ProgramFilesTest, AFileLargerThanTheEditorHoldsIsRefusedUnread) {
  {
    std::ofstream out(path("big.kvalt"), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kvalto::MemoCapacity));
    out.put('x');
  }
  EXPECT_EQ(errorOf([&] { kvalto::ReadProgramFile(path("big.kvalt")); }), "Text exceeds memo capacity");
  fs::resize_file(path("big.kvalt"), kvalto::MemoCapacity);
  EXPECT_EQ(kvalto::ReadProgramFile(path("big.kvalt")).size(), kvalto::MemoCapacity);
}

TEST(ProgramTextTest, FileBytesToEditorTextAndBack) {
  const struct {
    std::string file;
    QString editor;
    std::string saved;
  } cases[] = {
      {"", "", ""},
      {"incd\r\nstop", "incd\nstop", "incd\r\nstop"},
      {"incd\nstop\n", "incd\nstop\n", "incd\r\nstop\r\n"},
      {"a\rb\n\rc", "a\nb\n\nc", "a\r\nb\r\n\r\nc"},
      {std::string("ab\0cd", 5), "ab", "ab"},
      {"\xCF\xF3\xF2\xFC \x98\x1A\t\xA0", QString::fromUtf8("Путь \u0098\x1A\t\u00A0"), "\xCF\xF3\xF2\xFC \x98\x1A\t\xA0"},
  };
  for (const auto& c : cases) {
    const QString editor = kvalto::EditorTextFromFileBytes(c.file);
    EXPECT_EQ(editor, c.editor) << c.file;
    EXPECT_EQ(kvalto::FileBytesFromEditorText(editor), c.saved);
  }
  // The document's own separators are line breaks too.
  EXPECT_EQ(kvalto::FileBytesFromEditorText(QString("a") + QChar::ParagraphSeparator + "b" + QChar::LineSeparator),
            "a\r\nb\r\n");
  EXPECT_EQ(kvalto::FileLengthOfEditorText("ab\ncd\n"), 8);
}

TEST(ProgramTextTest, CharactersTheFileCannotStoreBecomeQuestionMarks) {
  QString text = QString::fromUtf8("pause_64 é € 中 \U0001F600!");
  EXPECT_TRUE(kvalto::KeepToCodePage(text));
  EXPECT_EQ(text, QString::fromUtf8("pause_64 ? € ? ?!"));
  QString clean = QString::fromUtf8("Пауза\n");
  EXPECT_FALSE(kvalto::KeepToCodePage(clean));
  EXPECT_EQ(kvalto::FileBytesFromEditorText(QString::fromUtf8("é")), "?");
}

}  // namespace
