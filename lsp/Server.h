// The language server's side of the protocol: requests and notifications
// taken one at a time, answers and diagnostics handed to a sender. It reads
// and writes nothing itself, so that a test can drive it without a process.
#pragma once

#include "ProgramDocument.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kvalto::lsp {

/// The error codes of JSON-RPC and of the protocol that the server answers with.
/// The most symbols a workspace search answers with.
inline constexpr std::size_t MaxWorkspaceSymbols = 1000;

enum class ErrorCode : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
  ServerNotInitialized = -32002,
};

/// How the server is started: the chip the programs are for, when one is
/// named (jumps past its capacity are then findings).
struct ServerOptions {
  std::optional<std::uint32_t> capacity;
  std::string chip;
  /// The diagnostics of a change wait for publishPending(), so that a burst
  /// of changes publishes once, after its last.
  bool deferDiagnostics = false;
};

class Server {
 public:
  /// Takes one message body to write.
  using Send = std::function<void(std::string_view body)>;

  explicit Server(Send send, ServerOptions options = {});

  /// Takes one message body as the client sent it.
  void receive(std::string_view body);
  /// A message whose header block could not be read, and why.
  void malformed(std::string_view problem);

  /// Whether changes wait to have their diagnostics published.
  bool hasPendingDiagnostics() const { return !pending_.empty(); }
  /// Publishes the diagnostics of the documents changed since they were
  /// last published.
  void publishPending();

  /// Whether the client has sent "exit".
  bool exited() const { return exited_; }
  /// The process's exit status once the client is done, by "exit" or by
  /// closing its end: 0 after "shutdown", 1 otherwise.
  int exitCode() const { return shutDown_ ? 0 : 1; }

 private:
  enum class State { Uninitialized, Running, ShutDown };
  using Json = nlohmann::json;

  void dispatch(const Json& message);
  void request(const Json& id, const std::string& method, const Json& params);
  void notification(const std::string& method, const Json& params);

  Json initialize(const Json& params);
  void didOpen(const Json& params);
  void didChange(const Json& params);
  void didClose(const Json& params);
  void publishDiagnostics(const std::string& uri, const ProgramDocument* document, std::optional<std::int64_t> version);
  /// The lines jumped to in every open document that match `query`.
  Json workspaceSymbols(std::string_view query) const;
  /// The open document a request names, or null.
  const ProgramDocument* documentOf(const Json& params) const;

  void respond(const Json& id, Json result);
  void respondError(const Json& id, ErrorCode code, std::string_view message);
  void send(const Json& message);

  Send send_;
  ServerOptions options_;
  State state_ = State::Uninitialized;
  bool shutDown_ = false;
  bool exited_ = false;
  // What the client said it can show.
  bool snippets_ = false;
  bool markdown_ = false;
  std::map<std::string, ProgramDocument, std::less<>> documents_;
  // The documents changed since their diagnostics were published, and the
  // version each had then.
  std::map<std::string, std::optional<std::int64_t>, std::less<>> pending_;
};

}  // namespace kvalto::lsp
