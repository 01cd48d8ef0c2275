#include "Framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kvalto::lsp::FramedMessage;
using kvalto::lsp::MessageReader;
using kvalto::lsp::ReadResult;

// A reader over `input`, handed out at most `chunk` bytes a read.
MessageReader readerOf(const std::string& input, std::size_t chunk) {
  auto at = std::make_shared<std::size_t>(0);
  return MessageReader(
      [input, chunk, at](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min({chunk, capacity, input.size() - *at});
        std::copy_n(input.data() + *at, n, buffer);
        *at += n;
        return n;
      },
      100);
}

struct Read {
  ReadResult result;
  std::string body;  // the body, or the problem
};

std::vector<Read> readAll(const std::string& input, std::size_t chunk) {
  MessageReader reader = readerOf(input, chunk);
  std::vector<Read> reads;
  for (;;) {
    std::string body, problem;
    const ReadResult result = reader.next(body, problem);
    reads.push_back({result, result == ReadResult::Message ? body : problem});
    if (result == ReadResult::End) return reads;
  }
}

TEST(FramingTest, MessagesAreReadWhateverTheChunksTheyArriveIn) {
  const std::string input = FramedMessage("{\"a\":1}") + FramedMessage("") + FramedMessage("{\"b\":\"\xD0\xB6\"}");
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, input.size()}) {
    SCOPED_TRACE(chunk);
    const std::vector<Read> reads = readAll(input, chunk);
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].body, "{\"a\":1}");
    EXPECT_EQ(reads[1].body, "");
    EXPECT_EQ(reads[2].body, "{\"b\":\"\xD0\xB6\"}");
    EXPECT_EQ(reads[3].result, ReadResult::End);
  }
}

TEST(FramingTest, HeaderBlocksAsClientsWriteThem) {
  struct Case {
    const char* input;
    ReadResult result;
    const char* body;
  } cases[] = {
      {"Content-Length: 2\r\n\r\n{}", ReadResult::Message, "{}"},
      {"content-length:2\r\n\r\n{}", ReadResult::Message, "{}"},  // any case, no blank
      {"Content-Length: 2\n\n{}", ReadResult::Message, "{}"},      // bare line feeds
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}", ReadResult::Message,
       "{}"},
      {"\r\n\r\nContent-Length: 2\r\n\r\n{}", ReadResult::Message, "{}"},  // blank lines before a message
      {"Content-Type: x\r\n\r\n{}", ReadResult::Malformed, "The message has no Content-Length header"},
      {"Content-Length: 12x\r\n\r\n", ReadResult::Malformed, "The Content-Length header holds no byte count"},
      {"Content-Length: -1\r\n\r\n", ReadResult::Malformed, "The Content-Length header holds no byte count"},
      {"Content-Length: 99999999999999999999999\r\n\r\n", ReadResult::Malformed,
       "The Content-Length header holds no byte count"},
      {"Content-Length: 10\r\n\r\n{}", ReadResult::End, ""},  // the body cut short
      {"Content-Length: 2\r\n", ReadResult::End, ""},         // the header block cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<Read> reads = readAll(c.input, 5);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].result, c.result);
    if (c.result != ReadResult::End) {
      EXPECT_EQ(reads[0].body, c.body);
    }
  }
}

TEST(FramingTest, ABodyTooLargeIsPassedOverAndTheNextMessageRead) {
  const std::string input = FramedMessage(std::string(101, 'x')) + FramedMessage("{}");
  const std::vector<Read> reads = readAll(input, 16);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].result, ReadResult::Malformed);
  EXPECT_EQ(reads[0].body, "The message is larger than 100 bytes");
  EXPECT_EQ(reads[1].result, ReadResult::Message);
  EXPECT_EQ(reads[1].body, "{}");
}

TEST(FramingTest, AnEndlessHeaderLineIsNotHeld) {
  // Megabytes without a line break: read past in bounded memory, then the
  // input's end.
  const std::vector<Read> reads = readAll(std::string(4 << 20, 'C'), 1 << 16);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].result, ReadResult::End);
}

}  // namespace
