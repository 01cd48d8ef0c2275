// The language server on input drawn from the fuzzer, two ways by the first
// byte: as the bytes a client writes (framed messages after an initialize),
// where nothing may crash or hang; or as a text and a run of client edits,
// after each of which the diagnostics kept up to date line by line are
// exactly those of the same text opened afresh.
#include "Features.h"
#include "Framing.h"
#include "ProgramDocument.h"
#include "Server.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

void serve(const std::uint8_t* data, std::size_t size) {
  kvalto::lsp::Server server([](std::string_view) {}, {65536, "24C512"});
  server.receive(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})");
  std::size_t at = 0;
  kvalto::lsp::MessageReader reader(
      [&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, size - at);
        std::copy_n(reinterpret_cast<const char*>(data) + at, n, buffer);
        at += n;
        return n;
      },
      1 << 20);
  std::string body, problem;
  for (;;) {
    const kvalto::lsp::ReadResult read = reader.next(body, problem);
    if (read == kvalto::lsp::ReadResult::End || server.exited()) return;
    if (read == kvalto::lsp::ReadResult::Malformed)
      server.malformed(problem);
    else
      server.receive(body);
  }
}

std::string diagnostics(const kvalto::lsp::ProgramDocument& document) {
  std::string json;
  kvalto::lsp::AppendDiagnostics(json, document);
  return json;
}

void edit(FuzzedDataProvider& input) {
  kvalto::lsp::ProgramDocument document(input.ConsumeRandomLengthString(512), std::nullopt, {});
  while (input.remaining_bytes() > 0) {
    const kvalto::lsp::Position start{input.ConsumeIntegralInRange<std::size_t>(0, 40),
                                      input.ConsumeIntegralInRange<std::size_t>(0, 20)};
    const kvalto::lsp::Position end{input.ConsumeIntegralInRange<std::size_t>(0, 40),
                                    input.ConsumeIntegralInRange<std::size_t>(0, 20)};
    document.replace(start, end, input.ConsumeRandomLengthString(24));
    const kvalto::lsp::ProgramDocument fresh(document.text().text(), std::nullopt, {});
    if (diagnostics(document) != diagnostics(fresh)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 1) {
    serve(data + 1, size - 1);
    return 0;
  }
  FuzzedDataProvider input(data + 1, size - 1);
  edit(input);
  return 0;
}
