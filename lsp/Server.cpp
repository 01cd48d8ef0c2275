#include "Server.h"

#include "Ascii.h"
#include "Features.h"
#include "FeaturesCodeActions.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace kvalto::lsp {

namespace {

using Json = nlohmann::json;

// A request's parameters that do not hold what the method needs.
struct BadParams : std::exception {
  explicit BadParams(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

const Json& member(const Json& object, const char* name) {
  if (!object.is_object() || !object.contains(name)) throw BadParams(std::string("\"") + name + "\" is missing");
  return object[name];
}

const std::string& stringMember(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_string()) throw BadParams(std::string("\"") + name + "\" is not a string");
  return value.get_ref<const std::string&>();
}

std::size_t indexMember(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_number_unsigned()) throw BadParams(std::string("\"") + name + "\" is not a number of 0 or more");
  return value.get<std::size_t>();
}

Position positionOf(const Json& value) { return {indexMember(value, "line"), indexMember(value, "character")}; }

const std::string& uriOf(const Json& params) { return stringMember(member(params, "textDocument"), "uri"); }

// Whether `path` in the client's capabilities is `true`.
bool capability(const Json& capabilities, std::initializer_list<const char*> path) {
  const Json* at = &capabilities;
  for (const char* name : path) {
    if (!at->is_object() || !at->contains(name)) return false;
    at = &(*at)[name];
  }
  return at->is_boolean() && at->get<bool>();
}

bool offersMarkdown(const Json& capabilities) {
  const Json* at = &capabilities;
  for (const char* name : {"textDocument", "hover", "contentFormat"}) {
    if (!at->is_object() || !at->contains(name)) return false;
    at = &(*at)[name];
  }
  if (!at->is_array()) return false;
  for (const Json& format : *at)
    if (format == "markdown") return true;
  return false;
}

}  // namespace

Server::Server(Send send, ServerOptions options) : send_(std::move(send)), options_(std::move(options)) {}

void Server::send(const Json& message) {
  // Every text sent is UTF-8 already; a flaw is replaced rather than thrown.
  send_(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Server::respond(const Json& id, Json result) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::respondError(const Json& id, ErrorCode code, std::string_view message) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

void Server::malformed(std::string_view problem) { respondError(nullptr, ErrorCode::ParseError, problem); }

void Server::receive(std::string_view body) {
  try {
    const Json message = Json::parse(body, nullptr, false);
    if (message.is_discarded()) {
      respondError(nullptr, ErrorCode::ParseError, "The message is not JSON");
      return;
    }
    dispatch(message);
  } catch (const std::exception&) {
    // Only an answer that could not be put together gets here (memory ran
    // out writing it); the message is dropped and the server goes on.
  }
}

void Server::dispatch(const Json& message) {
  const bool hasId = message.is_object() && message.contains("id");
  // The id is judged where it stands and copied only once it is known to be
  // a number or a string: a copy of an array nested thousands deep would
  // recurse as deep.
  if (hasId && !message["id"].is_string() && !message["id"].is_number_integer()) {
    respondError(nullptr, ErrorCode::InvalidRequest, "The id is neither a number nor a string");
    return;
  }
  const Json id = hasId ? message["id"] : Json(nullptr);
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // An answer to a request of the server's: it sends none that wait.
    if (hasId && (message.contains("result") || message.contains("error"))) return;
    respondError(id, ErrorCode::InvalidRequest, "The message is no request and no notification");
    return;
  }
  const std::string& method = message["method"].get_ref<const std::string&>();
  // Absent and null alike: some clients send "params": null with a shutdown.
  static const Json noParams = Json::object();
  const Json& params = message.contains("params") && !message["params"].is_null() ? message["params"] : noParams;
  if (!params.is_object() && !params.is_array()) {
    if (hasId) respondError(id, ErrorCode::InvalidRequest, "The params are neither an object nor an array");
    return;
  }
  try {
    if (hasId)
      request(id, method, params);
    else
      notification(method, params);
  } catch (const BadParams& bad) {
    if (hasId) respondError(id, ErrorCode::InvalidParams, bad.what());
  } catch (const std::bad_alloc&) {
    if (hasId) respondError(id, ErrorCode::InternalError, "Out of memory");
  } catch (const std::exception& error) {
    if (hasId) respondError(id, ErrorCode::InternalError, error.what());
  }
}

void Server::request(const Json& id, const std::string& method, const Json& params) {
  if (state_ == State::Uninitialized && method != "initialize") {
    respondError(id, ErrorCode::ServerNotInitialized, "The server has not been initialized");
    return;
  }
  if (state_ == State::ShutDown) {
    respondError(id, ErrorCode::InvalidRequest, "The server has been shut down");
    return;
  }
  if (method == "initialize") {
    if (state_ != State::Uninitialized) {
      respondError(id, ErrorCode::InvalidRequest, "The server has been initialized already");
      return;
    }
    Json result = initialize(params);
    state_ = State::Running;
    respond(id, std::move(result));
    return;
  }
  if (method == "shutdown") {
    state_ = State::ShutDown;
    shutDown_ = true;
    documents_.clear();
    pending_.clear();
    respond(id, nullptr);
    return;
  }
  // The parameters are read in full before the document is looked up, so
  // that a malformed request is refused whether or not its document is open.
  if (method == "textDocument/hover") {
    const Position position = positionOf(member(params, "position"));
    const ProgramDocument* document = documentOf(params);
    respond(id, document ? Hover(*document, position, markdown_) : Json(nullptr));
    return;
  }
  if (method == "textDocument/completion") {
    const Position position = positionOf(member(params, "position"));
    const ProgramDocument* document = documentOf(params);
    respond(id, document ? Completion(*document, position, snippets_) : Json(nullptr));
    return;
  }
  if (method == "textDocument/definition") {
    const Position position = positionOf(member(params, "position"));
    const ProgramDocument* document = documentOf(params);
    respond(id, document ? Definition(*document, uriOf(params), position) : Json(nullptr));
    return;
  }
  if (method == "textDocument/inlayHint") {
    const Json& range = member(params, "range");
    const Position start = positionOf(member(range, "start")), end = positionOf(member(range, "end"));
    const ProgramDocument* document = documentOf(params);
    respond(id, document ? InlayHints(*document, start, end) : Json(nullptr));
    return;
  }
  if (method == "textDocument/codeAction") {
    const Json& range = member(params, "range");
    const Position start = positionOf(member(range, "start")), end = positionOf(member(range, "end"));
    const Json& context = params.contains("context") ? params["context"] : Json::object();
    const ProgramDocument* document = documentOf(params);
    // The end is not in the range: one at the start of a line, as a whole
    // line selected ends, leaves that line out.
    const std::size_t last = end.line > start.line && end.character == 0 ? end.line - 1 : end.line;
    respond(id, document ? CodeActions(*document, uriOf(params), start.line, last, context) : Json(nullptr));
    return;
  }
  if (method == "textDocument/documentSymbol") {
    const ProgramDocument* document = documentOf(params);
    respond(id, document ? DocumentSymbols(*document) : Json(nullptr));
    return;
  }
  if (method == "workspace/symbol") {
    const Json& query = params.contains("query") ? params["query"] : Json("");
    if (!query.is_string()) throw BadParams("\"query\" is not a string");
    respond(id, workspaceSymbols(query.get_ref<const std::string&>()));
    return;
  }
  respondError(id, ErrorCode::MethodNotFound, "Unknown method " + method);
}

Json Server::workspaceSymbols(std::string_view query) const {
  // The lines jumped to in every open program, as each program's own
  // symbols give them: the address, and the line's text beside it. The
  // query is looked for in either, in any case.
  const std::string wanted = AsciiLowered(query);
  Json found = Json::array();
  for (const auto& [uri, document] : documents_) {
    for (Json& symbol : DocumentSymbols(document)) {
      const std::string& name = symbol["name"].get_ref<const std::string&>();
      const std::string& line = symbol["detail"].get_ref<const std::string&>();
      if (!wanted.empty() && AsciiLowered(name).find(wanted) == std::string::npos &&
          AsciiLowered(line).find(wanted) == std::string::npos)
        continue;
      if (found.size() == MaxWorkspaceSymbols) return found;
      found.push_back({{"name", name},
                       {"kind", symbol["kind"]},
                       {"containerName", line},
                       {"location", {{"uri", uri}, {"range", std::move(symbol["range"])}}}});
    }
  }
  return found;
}

void Server::notification(const std::string& method, const Json& params) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  // Before "initialize" and after "shutdown" a notification is dropped.
  if (state_ != State::Running) return;
  if (method == "textDocument/didOpen") {
    didOpen(params);
  } else if (method == "textDocument/didChange") {
    didChange(params);
  } else if (method == "textDocument/didClose") {
    didClose(params);
  }
  // Any other ("initialized", "$/cancelRequest", "textDocument/didSave", ...)
  // needs nothing of the server.
}

Json Server::initialize(const Json& params) {
  // Read where they stand, never copied: the client decides how deep they nest.
  static const Json none;
  const Json& capabilities = params.is_object() && params.contains("capabilities") ? params["capabilities"] : none;
  snippets_ = capability(capabilities, {"textDocument", "completion", "completionItem", "snippetSupport"});
  markdown_ = offersMarkdown(capabilities);
  return Json{
      {"capabilities",
       {
           {"positionEncoding", "utf-16"},
           {"textDocumentSync", {{"openClose", true}, {"change", 2}}},  // incremental
           {"hoverProvider", true},
           {"completionProvider", {{"resolveProvider", false}}},
           {"definitionProvider", true},
           {"inlayHintProvider", true},
           {"documentSymbolProvider", true},
           {"workspaceSymbolProvider", true},
           {"codeActionProvider", {{"codeActionKinds", {"quickfix", FixAllKind}}}},
       }},
      {"serverInfo", {{"name", "kvalto-lsp"}, {"version", KVALTO_VERSION}}},
  };
}

const ProgramDocument* Server::documentOf(const Json& params) const {
  const auto found = documents_.find(uriOf(params));
  return found == documents_.end() ? nullptr : &found->second;
}

void Server::didOpen(const Json& params) {
  const Json& item = member(params, "textDocument");
  const std::string& uri = stringMember(item, "uri");
  const std::string& text = stringMember(item, "text");
  const Json& version = member(item, "version");
  documents_.erase(uri);
  pending_.erase(uri);
  auto [at, added] = documents_.try_emplace(uri, text, options_.capacity, options_.chip);
  publishDiagnostics(uri, &at->second, version.is_number_integer() ? std::optional(version.get<std::int64_t>()) : std::nullopt);
}

void Server::didChange(const Json& params) {
  const std::string& uri = uriOf(params);
  const auto found = documents_.find(uri);
  if (found == documents_.end()) return;
  const Json& changes = member(params, "contentChanges");
  if (!changes.is_array()) throw BadParams("\"contentChanges\" is not an array");
  // Every change is read before any is made: a malformed one leaves the
  // text as it was rather than half changed.
  struct Change {
    std::optional<std::pair<Position, Position>> range;  // none: the whole text
    const std::string* text;
  };
  std::vector<Change> taken;
  for (const Json& change : changes) {
    const std::string& text = stringMember(change, "text");
    if (!change.contains("range")) {
      taken.push_back({std::nullopt, &text});
      continue;
    }
    const Json& range = change["range"];
    taken.push_back({std::pair{positionOf(member(range, "start")), positionOf(member(range, "end"))}, &text});
  }
  ProgramDocument& document = found->second;
  for (const Change& change : taken) {
    if (change.range)
      document.replace(change.range->first, change.range->second, *change.text);
    else
      document.replaceAll(*change.text);
  }
  const Json& item = params["textDocument"];
  const bool versioned = item.contains("version") && item["version"].is_number_integer();
  const std::optional<std::int64_t> version = versioned ? std::optional(item["version"].get<std::int64_t>()) : std::nullopt;
  if (options_.deferDiagnostics) pending_[uri] = version;
  else publishDiagnostics(uri, &document, version);
}

void Server::publishPending() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& [uri, version] : pending) {
    const auto found = documents_.find(uri);
    if (found != documents_.end()) publishDiagnostics(uri, &found->second, version);
  }
}

void Server::didClose(const Json& params) {
  const std::string uri = uriOf(params);
  pending_.erase(uri);
  if (documents_.erase(uri) > 0) publishDiagnostics(uri, nullptr, std::nullopt);
}

void Server::publishDiagnostics(const std::string& uri, const ProgramDocument* document,
                                std::optional<std::int64_t> version) {
  // Put together as text: the diagnostics are JSON already, and a program of
  // typos holds thousands of them.
  std::string message = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)";
  message += Json(uri).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (version) message += R"(,"version":)" + std::to_string(*version);
  message += R"(,"diagnostics":)";
  if (document)
    AppendDiagnostics(message, *document);
  else
    message += "[]";
  message += "}}";
  send_(message);
}

}  // namespace kvalto::lsp
