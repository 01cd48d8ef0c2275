// The mnemonic a typo is taken for: looked up through a quick sieve, it
// must be the one a plain search of the whole table finds, the first
// mnemonic one edit away.
#include "Ascii.h"
#include "CommandTable.h"
#include "Findings.h"
#include "LineReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kvalto::Command;
using kvalto::CommandTable;
using kvalto::FindingKind;

// The plain search: every mnemonic of the table in turn.
const Command* firstOneEditAway(std::string_view word) {
  const std::string lowered = kvalto::AsciiLowered(word);
  for (const Command& c : CommandTable)
    if (kvalto::OneEditApart(lowered, c.mnemonic)) return &c;
  return nullptr;
}

// Every word one edit from a mnemonic: each letter changed, a character put
// in or taken out anywhere, each pair of neighbours swapped.
std::vector<std::string> oneEditFromEachMnemonic() {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::string> words;
  for (const Command& c : CommandTable) {
    const std::string m(c.mnemonic);
    for (std::size_t i = 0; i <= m.size(); ++i) {
      for (const char x : alphabet) {
        if (i < m.size()) words.push_back(m.substr(0, i) + x + m.substr(i + 1));
        words.push_back(m.substr(0, i) + x + m.substr(i));
      }
      if (i < m.size()) words.push_back(m.substr(0, i) + m.substr(i + 1));
      if (i + 1 < m.size()) words.push_back(m.substr(0, i) + m[i + 1] + m[i] + m.substr(i + 2));
    }
  }
  return words;
}

TEST(FindingsTest, ATypoIsTakenForTheFirstMnemonicOneEditAwayAsAPlainSearchFindsIt) {
  std::vector<std::string> words = oneEditFromEachMnemonic();
  // Two edits and more: words of the mnemonics' own letters, which share
  // most of a mnemonic's characters and still are no edit away.
  std::mt19937 random(27);
  const std::string letters = "abcdeilnoprstuvw0135";
  for (int n = 0; n < 20000; ++n) {
    std::string word(3 + random() % 8, ' ');
    for (char& c : word) c = letters[random() % letters.size()];
    words.push_back(word);
  }
  // Capitals are lowered before the search, sieve and all.
  for (std::size_t i = 0, n = words.size(); i < n; i += 3)
    if (kvalto::IsAsciiLower(words[i][0])) words.push_back(std::string(1, static_cast<char>(words[i][0] - 'a' + 'A')) + words[i].substr(1));

  std::size_t nearOnes = 0;
  for (const std::string& word : words) {
    const kvalto::LineCommand read = kvalto::ReadLine(word);
    if (read || word.size() < 3) continue;  // a command, or too short to be a typo of one
    const std::vector<kvalto::Finding> found = kvalto::LineFindings(word, read);
    if (!found.empty() && found[0].kind == FindingKind::CapitalMnemonic) continue;
    const Command* expected = firstOneEditAway(word);
    const Command* taken = !found.empty() && found[0].kind == FindingKind::NearMnemonic ? found[0].command : nullptr;
    ASSERT_EQ(taken, expected) << word << " (" << word.size() << " bytes, " << found.size() << " found): " << (taken ? taken->mnemonic : "none") << " instead of "
                               << (expected ? expected->mnemonic : "none");
    nearOnes += expected != nullptr;
  }
  // The words one edit away are most of those tried.
  EXPECT_GT(nearOnes, 5000U);
}

// The plain search: the first mnemonic that begins the line, capitals and
// small letters alike.
const Command* firstBegunIgnoringCase(std::string_view line) {
  for (const Command& c : CommandTable)
    if (line.size() >= c.mnemonic.size() && kvalto::AsciiLowered(line.substr(0, c.mnemonic.size())) == c.mnemonic)
      return &c;
  return nullptr;
}

// A mnemonic with capitals anywhere in it is told as one, whatever follows
// it; a word whose capitals begin no mnemonic is not.
TEST(FindingsTest, AMnemonicWrittenWithCapitalsIsToldAsAPlainSearchFindsIt) {
  std::vector<std::string> words;
  for (const Command& c : CommandTable) {
    const std::string m(c.mnemonic);
    std::vector<std::string> capitalised = {kvalto::AsciiLowered(m)};
    std::string upper = m;
    for (char& x : upper) x = kvalto::IsAsciiLower(x) ? static_cast<char>(x - 'a' + 'A') : x;
    capitalised.push_back(upper);
    for (std::size_t i = 0; i < m.size(); ++i) capitalised.push_back(m.substr(0, i) + upper[i] + m.substr(i + 1));
    for (const std::string& w : capitalised)
      for (const char* after : {"", "_64", "x", "Q_1"}) words.push_back(w + after);
  }
  for (std::string word : oneEditFromEachMnemonic()) {
    for (std::size_t i = 0; i < word.size(); i += 2)
      if (kvalto::IsAsciiLower(word[i])) word[i] = static_cast<char>(word[i] - 'a' + 'A');
    words.push_back(word);
  }
  std::size_t told = 0;
  for (const std::string& word : words) {
    const kvalto::LineCommand read = kvalto::ReadLine(word);
    if (read) continue;
    const std::vector<kvalto::Finding> found = kvalto::LineFindings(word, read);
    const Command* expected = firstBegunIgnoringCase(word);
    const Command* taken = !found.empty() && found[0].kind == FindingKind::CapitalMnemonic ? found[0].command : nullptr;
    ASSERT_EQ(taken, expected) << word << ": " << (taken ? taken->mnemonic : "none") << " instead of "
                               << (expected ? expected->mnemonic : "none");
    told += expected != nullptr;
  }
  EXPECT_GT(told, 1000U);
}

}  // namespace
