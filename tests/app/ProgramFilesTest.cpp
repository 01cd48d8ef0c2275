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
  // Every byte but NUL, which ends the text that is read.
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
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

TEST_F(ProgramFilesTest, TheCapacityHoldsForTheTextBeforeTheFirstNul) {
  const std::size_t cap = kvalto::MemoCapacity;
  const std::string many(cap + 1, 'x');
  const struct {
    const char* name;
    std::string file;
    std::string read;  // empty with an error
    const char* error;
  } cases[] = {
      {"one byte too many", many, "", "Text exceeds memo capacity"},
      {"as much as it holds", many.substr(0, cap), many.substr(0, cap), ""},
      // Far larger than the editor holds, but its text ends early.
      {"cut at a NUL", "incd" + std::string(1, '\0') + many + many, "incd", ""},
      {"NUL right after a full text", many.substr(0, cap) + '\0' + many, many.substr(0, cap), ""},
      {"NUL one byte too late", many + '\0', "", "Text exceeds memo capacity"},
  };
  for (const auto& c : cases) {
    std::ofstream(path("p.kvalt"), std::ios::binary | std::ios::trunc) << c.file;
    if (*c.error) {
      EXPECT_EQ(errorOf([&] { kvalto::ReadProgramFile(path("p.kvalt")); }), c.error) << c.name;
      continue;
    }
    EXPECT_EQ(kvalto::ReadProgramFile(path("p.kvalt")), c.read) << c.name;
  }
  // A file that is all NUL bytes, however long, holds no text.
  std::ofstream(path("zeros.kvalt"), std::ios::binary).flush();
  fs::resize_file(path("zeros.kvalt"), 3 * cap);
  EXPECT_EQ(kvalto::ReadProgramFile(path("zeros.kvalt")), "");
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

TEST(ProgramTextTest, InputIsHeldToWhatTheFileStores) {
  const struct {
    QString input;
    QString kept;
  } cases[] = {
      // Characters that Windows-1251 lacks, a surrogate pair as one.
      {QString::fromUtf8("pause_64 é € 中 \U0001F600!"), QString::fromUtf8("pause_64 ? € ? ?!")},
      {QString::fromUtf8("Пауза\t\u00A0\x1A"), QString::fromUtf8("Пауза\t\u00A0\x1A")},
      // A NUL would cut the text short when it is compiled or reopened.
      {QString::fromLatin1("incd\0stop", 9), "incd?stop"},
      // Every kind of line break is one.
      {"a\r\nb\rc\nd\n\re", "a\nb\nc\nd\n\ne"},
      {QString("a") + QChar::ParagraphSeparator + "b" + QChar::LineSeparator, "a\nb\n"},
      // A lone half of a surrogate pair is one character too.
      {QString(QChar(0xD83D)) + "x" + QChar(0xDE00), "?x?"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvalto::EditorTextFromInput(c.input), c.kept) << c.input.toStdString();
    // What the editor keeps is what a save and a reopen give back.
    EXPECT_EQ(kvalto::EditorTextFromFileBytes(kvalto::FileBytesFromEditorText(c.kept)), c.kept);
  }
  EXPECT_EQ(kvalto::FileBytesFromEditorText(QString::fromUtf8("é")), "?");
}

}  // namespace
