#include "ProgramFiles.h"
#include "ProgramText.h"

#include "support/CloseFails.h"
#include "support/DiskFull.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::writeFile;

constexpr uid_t Nobody = 65534;
constexpr gid_t NobodyGroup = 65534;

struct stat statOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Runs `action` in a child process that has given up root for nobody, whom
// permission bits stop; gives back the message it failed with, or "" when
// it succeeded.
std::string asNobody(const std::function<void()>& action) {
  int channel[2];
  if (::pipe(channel) != 0) return "(no pipe)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    std::string result;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyGroup, NobodyGroup, NobodyGroup) != 0 ||
        ::setresuid(Nobody, Nobody, Nobody) != 0) {
      result = "(privileges kept)";
    } else {
      try {
        action();
      } catch (const kvalto::FileError& e) {
        result = e.what();
      }
    }
    const ssize_t written = ::write(channel[1], result.data(), result.size());
    ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string result;
  char chunk[512];
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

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

// A write lost at close() (NFS, a quota) is a failed save, whichever way
// the file is saved: the old text stays where the save goes through a new file.
TEST_F(ProgramFilesTest, AnErrorThatOnlyCloseTellsIsAFailedSave) {
  const std::string old = "incd\r\nstop";
  const struct {
    const char* name;
    bool linked;  // a second link: saved in place
    bool oldKept;
  } cases[] = {{"through a new file", false, true}, {"in place", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".kvalt");
    writeFile(file, old);
    if (c.linked) fs::create_hard_link(file, file + ".link");
    std::string error;
    {
      testing_support::CloseFails fails;
      error = errorOf([&] { kvalto::WriteProgramFile(file, "pause_64"); });
    }
    EXPECT_EQ(error, "Stream write error");
    if (c.oldKept) {
      EXPECT_EQ(readFile(file), old);
    }
  }
  EXPECT_EQ(filesInDir(), 3U) << "no temporary file is left beside the programs";
}

// Who may write what, tried as a user whom permission bits stop. Each case
// has a folder of its own, made by root and handed to its owner.
TEST_F(ProgramFilesTest, EachFileIsSavedTheWayItsOwnerFolderAndLinksAllow) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string reach = asNobody([&] {
    if (::access(dir_.c_str(), X_OK) != 0) throw kvalto::FileError("out of reach");
  });
  if (reach == "out of reach") GTEST_SKIP() << "nobody cannot reach the scratch folder " << dir_;
  enum class Way { Refused, InPlace, NewFile };
  const struct {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode;
    bool fileExists;
    uid_t fileOwner;
    gid_t fileGroup;
    mode_t fileMode;
    bool hardLinked;
    Way way;
    const char* error;  // after the path
  } cases[] = {
      {"read-only file", Nobody, 0755, true, Nobody, NobodyGroup, 0444, false, Way::Refused, "Permission denied"},
      {"writable file in a read-only folder", 0, 0755, true, Nobody, NobodyGroup, 0644, false, Way::InPlace, ""},
      {"another user's file in a sticky folder", 0, 01777, true, 0, 0, 0666, false, Way::InPlace, ""},
      {"another user's file in the user's folder", Nobody, 0755, true, 0, 0, 0666, false, Way::InPlace, ""},
      {"hard-linked file", Nobody, 0755, true, Nobody, NobodyGroup, 0644, true, Way::InPlace, ""},
      {"own file of a group the user is not in", Nobody, 0755, true, Nobody, 0, 0664, false, Way::InPlace, ""},
      {"own file in the user's folder", Nobody, 0755, true, Nobody, NobodyGroup, 0640, false, Way::NewFile, ""},
      {"own set-id and sticky file in the user's folder", Nobody, 0755, true, Nobody, NobodyGroup, 07750, false,
       Way::NewFile, ""},
      {"new file in a read-only folder", 0, 0755, false, 0, 0, 0, false, Way::Refused, "Permission denied"},
      {"new file in the user's folder", Nobody, 0755, false, 0, 0, 0, false, Way::NewFile, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = path("case" + std::to_string(n++));
    const std::string file = folder + "/p.kvalt", link = folder + "/other.kvalt";
    fs::create_directory(folder);
    // The old text is the longer: a save in place must not leave its tail.
    const std::string old = "an old text, longer than the new";
    if (c.fileExists) {
      writeFile(file, old);
      ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileGroup), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
      if (c.hardLinked) fs::create_hard_link(file, link);
    }
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner ? NobodyGroup : 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const struct stat before = statOf(file);
    const std::size_t entries = static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));

    const std::string error = asNobody([&] { kvalto::WriteProgramFile(file, "new text"); });
    ASSERT_NE(error, "(privileges kept)");

    const struct stat after = statOf(file);
    if (c.way == Way::Refused) {
      EXPECT_EQ(error, "Cannot create file \"" + file + "\". " + c.error);
      EXPECT_EQ(fs::exists(file), c.fileExists);
      if (c.fileExists) {
        EXPECT_EQ(readFile(file), old);
      }
      EXPECT_EQ(after.st_mode, before.st_mode);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(readFile(file), "new text");
      if (c.hardLinked) {
        EXPECT_EQ(readFile(link), "new text") << "the other link sees the save";
      }
      if (c.fileExists) {
        EXPECT_EQ(after.st_ino == before.st_ino, c.way == Way::InPlace);
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(after.st_gid, c.fileGroup);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
      } else {
        EXPECT_EQ(after.st_uid, Nobody);
      }
    }
    const std::size_t made = c.fileExists || c.way == Way::Refused ? 0 : 1;
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})), entries + made)
        << "no temporary file is left beside the program";
  }
}

// A disk that fills part-way through the save, for each way of saving:
// the old file stays byte for byte, with its links.
TEST_F(ProgramFilesTest, AFullDiskLeavesTheOldFileAsItWas) {
  const std::string text(1000, 'x');
  const struct {
    const char* name;
    bool hardLinked;       // written in place
    std::int64_t room;     // bytes the disk still takes
    bool canReserve;
    bool saved;
  } cases[] = {
      {"new file beside it", false, 100, true, false},
      {"in place", true, 100, true, false},
      {"in place, no reservation by the file system", true, 100, false, false},
      {"in place with room for the growth only", true, 990, true, true},
      {"in place with room for the growth only, no reservation", true, 990, false, true},
      {"new file beside it with room for it", false, 1000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("d"));
    fs::create_directory(path("d"));
    const std::string file = path("d/p.kvalt"), link = path("d/link.kvalt");
    writeFile(file, "incd\r\nstop");
    if (c.hardLinked) fs::create_hard_link(file, link);
    const struct stat before = statOf(file);
    std::string error;
    {
      testing_support::DiskFull full(c.room, c.canReserve);
      error = errorOf([&] { kvalto::WriteProgramFile(file, text); });
    }
    const std::string expected = c.saved ? text : "incd\r\nstop";
    EXPECT_EQ(error, c.saved ? "(no error)" : "Stream write error");
    EXPECT_EQ(readFile(file), expected);
    if (c.hardLinked) {
      EXPECT_EQ(readFile(link), expected);
    }
    EXPECT_EQ(statOf(file).st_ino == before.st_ino, c.hardLinked || !c.saved);
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(path("d")), {})), c.hardLinked ? 2U : 1U);
  }

  // A new program that does not fit leaves no file behind.
  std::string error;
  {
    testing_support::DiskFull full(100);
    error = errorOf([&] { kvalto::WriteProgramFile(path("new.kvalt"), text); });
  }
  EXPECT_EQ(error, "Stream write error");
  EXPECT_FALSE(fs::exists(path("new.kvalt")));
}

TEST_F(ProgramFilesTest, NamesAsLongAsTheFolderAllows) {
  const std::string longest = std::string(255 - 6, 'n') + ".kvalt";
  kvalto::WriteProgramFile(path(longest), "new");
  EXPECT_EQ(readFile(path(longest)), "new");
  kvalto::WriteProgramFile(path(longest), "again");
  EXPECT_EQ(readFile(path(longest)), "again");
  EXPECT_EQ(kvalto::ReadProgramFile(path(longest)), "again");
  EXPECT_EQ(filesInDir(), 1U);
  const std::string tooLong = "n" + longest;
  EXPECT_EQ(errorOf([&] { kvalto::WriteProgramFile(path(tooLong), "x"); }),
            "Cannot create file \"" + path(tooLong) + "\". File name too long");
  EXPECT_EQ(filesInDir(), 1U);
}

// Pipes and sockets would hold the window until another program served
// them: they are refused at once. Devices work as before.
TEST_F(ProgramFilesTest, PipesAndSocketsAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path("fifo.kvalt").c_str(), 0644), 0);
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path("socket.kvalt");
    ASSERT_LT(name.size(), sizeof address.sun_path);
    name.copy(address.sun_path, name.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  }
  ::alarm(10);  // a call that waits on the pipe ends the test here
  for (const char* name : {"fifo.kvalt", "socket.kvalt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { kvalto::ReadProgramFile(path(name)); }),
              "Cannot open file \"" + path(name) + "\". Not a regular file");
    EXPECT_EQ(errorOf([&] { kvalto::WriteProgramFile(path(name), "stop"); }),
              "Cannot create file \"" + path(name) + "\". Not a regular file");
  }
  // With a reader on the pipe, a save still does not write into it.
  const int reader = ::open(path("fifo.kvalt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(errorOf([&] { kvalto::WriteProgramFile(path("fifo.kvalt"), "stop"); }),
            "Cannot create file \"" + path("fifo.kvalt") + "\". Not a regular file");
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
  ::close(reader);
  ::alarm(0);
  EXPECT_TRUE(fs::is_fifo(path("fifo.kvalt")));

  fs::create_symlink("/dev/null", path("null.kvalt"));
  EXPECT_EQ(kvalto::ReadProgramFile(path("null.kvalt")), "");
  kvalto::WriteProgramFile(path("null.kvalt"), "stop");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// What a save asks about: whether the file is still the one read or written
// here, as it was then.
TEST_F(ProgramFilesTest, AFileChangedOnDiskIsToldApart) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> meanwhile;
    bool changed;
  } cases[] = {
      {"untouched", [](const std::string&) {}, false},
      {"rewritten where it stands", [](const std::string& f) { writeFile(f, "another program's text"); }, true},
      {"replaced by another file",
       [](const std::string& f) {
         writeFile(f + ".new", "incd");
         fs::rename(f + ".new", f);
       },
       true},
      {"saved here again", [](const std::string& f) { kvalto::WriteProgramFile(f, "incd\r\nincd"); }, false},
      {"removed", [](const std::string& f) { fs::remove(f); }, false},
  };
  for (const bool readFirst : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (readFirst ? ", after reading" : ", after writing"));
      const std::string file = path("p.kvalt");
      writeFile(file, "incd");
      kvalto::FileStamp stamp;
      if (readFirst) kvalto::ReadProgramFile(file, &stamp);
      else stamp = kvalto::WriteProgramFile(file, "stop");
      EXPECT_TRUE(stamp.known);
      EXPECT_FALSE(kvalto::ChangedOnDisk(file, stamp));
      c.meanwhile(file);
      // the last case's own save: the stamp it gives is the one to keep
      if (std::string(c.name) == "saved here again") stamp = kvalto::WriteProgramFile(file, "stop");
      EXPECT_EQ(kvalto::ChangedOnDisk(file, stamp), c.changed);
    }
  }
  EXPECT_FALSE(kvalto::ChangedOnDisk(path("p.kvalt"), kvalto::FileStamp{}));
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
  // Either side of the end of ASCII: U+007F is its own byte, U+0080 is not
  // in Windows-1251 (its byte 80 is "Ђ").
  EXPECT_EQ(kvalto::FileBytesFromEditorText(QString(QChar(0x7F)) + QChar(0x80) + QChar(0x0402)), "\x7F?\x80");
}

TEST(ProgramTextTest, WrappedTextBreaksAtBlanks) {
  const struct {
    QString text;
    QString wrapped;
  } cases[] = {
      {"short", "short"},
      {"one two three four", "one two\nthree four"},
      {"exactly ten", "exactly\nten"},
      {"a verylongwordindeed b", "a\nverylongwordindeed\nb"},
      {"first row\nsecond one here", "first row\nsecond one\nhere"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kvalto::WrappedText(c.text, 10), c.wrapped) << c.text.toStdString();
}

}  // namespace
