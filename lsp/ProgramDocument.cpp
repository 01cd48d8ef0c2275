#include "ProgramDocument.h"

#include "Cp1251.h"

#include <utility>

namespace kvalto::lsp {

std::string ProgramLineFromUtf8(std::string_view utf8) {
  std::string line;
  line.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      // A NUL would end the text where the text is read as the file's bytes.
      line += lead == 0 ? '?' : static_cast<char>(lead);
      ++i;
      continue;
    }
    const int length = Utf8SequenceLength(lead);
    char32_t code = length == 2 ? lead & 0x1FU : length == 3 ? lead & 0x0FU : lead & 0x07U;
    std::size_t next = i + 1;
    bool whole = length > 1;
    for (int k = 1; k < length && whole; ++k, ++next) {
      if (next >= utf8.size() || (static_cast<unsigned char>(utf8[next]) & 0xC0U) != 0x80U) {
        whole = false;
        break;
      }
      code = code << 6 | (static_cast<unsigned char>(utf8[next]) & 0x3FU);
    }
    i = next;
    if (!whole) {
      // A broken sequence is one character the editor could not have held.
      line += '?';
      continue;
    }
    const char16_t unit = code < 0x10000 ? static_cast<char16_t>(code) : 0;
    line += unit != 0 && IsCp1251Character(unit) ? EncodeCp1251(std::u16string_view(&unit, 1))[0] : '?';
  }
  return line;
}

ProgramDocument::ProgramDocument(std::string_view text, std::optional<std::uint32_t> capacity, std::string chip)
    : text_(text), analysis_(capacity, std::move(chip)) {
  update({0, 0, text_.lineCount()});
}

void ProgramDocument::replace(Position start, Position end, std::string_view text) {
  update(text_.replace(start, end, text), start.character == 0);
}

void ProgramDocument::replaceAll(std::string_view text) { update(text_.replaceAll(text)); }

std::vector<std::string> ProgramDocument::programLines(std::size_t first, std::size_t count) const {
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = first; i < first + count; ++i) lines.push_back(ProgramLineFromUtf8(text_.line(i)));
  return lines;
}

void ProgramDocument::update(LineEdit edit, bool atLineStart) {
  const bool wasTooLarge = tooLarge_;
  moved_.clear();
  tooLarge_ = text_.fileLength() > MemoCapacity;
  if (tooLarge_) {
    if (!wasTooLarge) {
      analysis_.reset({});
      diagnostics_.clear();
    }
    return;
  }
  if (wasTooLarge || (edit.first == 0 && edit.removed == analysis_.lineCount() && edit.added == text_.lineCount())) {
    following_.end();
    analysis_.reset(programLines(0, text_.lineCount()));
    diagnostics_.reset(text_, analysis_);
    return;
  }
  // The edits since the gotos last all stood where they should are one
  // step, judged from the analysis before its first.
  if (!following_.active()) following_.begin(analysis_);
  following_.noteChange(analysis_, edit.first, edit.removed, edit.added, atLineStart);
  analysis_.replaceLines(edit.first, edit.removed, programLines(edit.first, edit.added));
  diagnostics_.update(text_, analysis_, edit);
  for (FollowedJump& jump : following_.follow(analysis_))
    if (jump.kind == FollowKind::Moved && !jump.digits.empty()) moved_.push_back(std::move(jump));
  if (moved_.empty()) following_.end();
}

}  // namespace kvalto::lsp
