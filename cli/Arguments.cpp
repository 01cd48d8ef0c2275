#include "Arguments.h"

#include "Messages.h"
#include "Terminal.h"

#include <cstdio>

namespace kvalto::cli {

ArgumentReader::ArgumentReader(const ProgramAbout& about, int argc, char** argv)
    : about_(about), argc_(argc), argv_(argv) {}

bool ArgumentReader::next() {
  while (state_ == State::Reading && ++at_ < argc_) {
    const std::string_view arg = argv_[at_];
    matched_ = 0;
    if (onlyFiles_ || arg.size() < 2 || arg[0] != '-') {
      if (file_) {
        fail("one program at a time");
        return false;
      }
      file_ = std::string(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles_ = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      about_.printHelp();
      state_ = State::Answered;
      return false;
    }
    if (arg == "--version") {
      std::printf("%s (KVALTO) %s\n", about_.name, about_.version);
      state_ = State::Answered;
      return false;
    }
    option_ = arg;
    return true;
  }
  return false;
}

bool ArgumentReader::is(std::string_view name) {
  if (option_ != name) return false;
  matched_ = name.size();
  return true;
}

bool ArgumentReader::isOption(std::string_view name) {
  if (!option_.starts_with(name) || (option_.size() > name.size() && option_[name.size()] != '=')) return false;
  matched_ = name.size();
  return true;
}

std::optional<std::string> ArgumentReader::inlineValue() const {
  if (matched_ == 0 || option_.size() <= matched_) return std::nullopt;
  return std::string(option_.substr(matched_ + 1));
}

std::optional<std::string> ArgumentReader::value() {
  if (auto given = inlineValue()) return given;
  if (at_ + 1 >= argc_) return std::nullopt;
  return std::string(argv_[++at_]);
}

std::nullopt_t ArgumentReader::fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", about_.name, why.c_str());
  state_ = State::Failed;
  return std::nullopt;
}

std::optional<std::string> ArgumentReader::file() const {
  if (state_ != State::Reading) return std::nullopt;
  return file_;
}

int ArgumentReader::exitWithoutRun() const {
  if (state_ == State::Answered) {
    // Help sent to a full disk is no help: say so, as for any output.
    if (const auto error = FlushStandardOutput()) {
      std::fprintf(stderr, "%s: standard output: %s\n", about_.name, kvalto::ErrorBoxText(*error).c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "%s\n", about_.usage);
  return ExitUsage;
}

std::optional<Eeprom> EepromOption(ArgumentReader& args) {
  const std::optional<std::string> name = args.value();
  if (!name || name->empty()) return args.fail("--eeprom needs a chip: " + EepromNames());
  std::optional<Eeprom> chip = FindEeprom(*name);
  if (!chip) return args.fail("unknown chip " + *name + "; known: " + EepromNames());
  return chip;
}

}  // namespace kvalto::cli
