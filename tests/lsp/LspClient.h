// A language client for the tests: starts kvalto-lsp as a process, writes
// framed messages to its standard input and reads its answers, never
// waiting longer than a deadline, so that a server that hangs fails a test
// rather than stopping the run.
#pragma once

#include "Framing.h"
#include "WriteAll.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

using Json = nlohmann::json;

class LspClient {
 public:
  static constexpr std::chrono::milliseconds Patience{20000};

  explicit LspClient(const std::vector<std::string>& args = {})
      : reader_([this](char* buffer, std::size_t capacity) { return readSome(buffer, capacity); }) {
    std::signal(SIGPIPE, SIG_IGN);
    int toServer[2], fromServer[2];
    if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toServer[0], STDIN_FILENO);
      ::dup2(fromServer[1], STDOUT_FILENO);
      for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) ::close(fd);
      std::vector<char*> argv{const_cast<char*>(KVALTO_LSP_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KVALTO_LSP_PATH, argv.data());
      ::_exit(127);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    in_ = toServer[1];
    out_ = fromServer[0];
  }
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;

  // The server is asked to end as a client ends it, with shutdown and exit,
  // so that it leaves through its own exit (and writes what a coverage
  // build counts); one that does not end in time is killed.
  ~LspClient() {
    if (pid_ > 0 && !status_ && in_ >= 0 && out_ >= 0) {
      constexpr std::chrono::milliseconds patience{3000};
      if (!sentShutdown_ && request(EndingId, "shutdown")) {
        for (std::optional<Json> message; (message = receive(patience));)
          if (message->contains("id") && (*message)["id"] == EndingId && !message->contains("method")) break;
      }
      if (!sentExit_) notify("exit");
      closeInput();
      static_cast<void>(exitStatus(patience));
    }
    closeInput();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  /// Writes bytes as they are; false when the server no longer reads.
  bool sendRaw(std::string_view bytes) { return kvalto::WriteAll(in_, bytes) == 0; }
  bool send(const Json& message) {
    if (message.is_object() && message.contains("method")) {
      sentShutdown_ = sentShutdown_ || message["method"] == "shutdown";
      sentExit_ = sentExit_ || message["method"] == "exit";
    }
    return sendRaw(kvalto::lsp::FramedMessage(message.dump()));
  }
  bool request(int id, const std::string& method, Json params = Json::object()) {
    return send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  }
  bool notify(const std::string& method, Json params = Json::object()) {
    return send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }

  /// The next message from the server, or nothing when it ended or kept
  /// silent past the deadline.
  std::optional<Json> receive(std::chrono::milliseconds patience = Patience) {
    deadline_ = std::chrono::steady_clock::now() + patience;
    std::string body, problem;
    if (reader_.next(body, problem) != kvalto::lsp::ReadResult::Message) return std::nullopt;
    return Json::parse(body);
  }

  /// The answer to request `id`; notifications met on the way are kept.
  Json response(int id) {
    for (;;) {
      std::optional<Json> message = receive();
      if (!message) return nullptr;
      if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return *message;
      notifications.push_back(std::move(*message));
    }
  }

  /// Sends a request and gives its answer.
  Json call(int id, const std::string& method, Json params = Json::object()) {
    request(id, method, std::move(params));
    return response(id);
  }

  /// The next diagnostics published for `uri` (kept ones first).
  Json diagnostics(const std::string& uri) {
    for (auto at = notifications.begin(); at != notifications.end(); ++at)
      if ((*at)["method"] == "textDocument/publishDiagnostics" && (*at)["params"]["uri"] == uri) {
        Json found = (*at)["params"];
        notifications.erase(at);
        return found;
      }
    for (;;) {
      std::optional<Json> message = receive();
      if (!message) return nullptr;
      if ((*message)["method"] == "textDocument/publishDiagnostics" && (*message)["params"]["uri"] == uri)
        return (*message)["params"];
      notifications.push_back(std::move(*message));
    }
  }

  /// initialize and initialized, with the capabilities given.
  Json initialize(Json capabilities = Json::object()) {
    Json answer = call(0, "initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", capabilities}});
    notify("initialized");
    return answer;
  }

  void open(const std::string& uri, const std::string& text, int version = 1) {
    notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "kvalto"}, {"version", version}, {"text", text}}}});
  }

  /// Stops reading the server's output: its next write fails.
  void closeOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  /// The server's exit status once it ends, or nothing when it is still
  /// running after the deadline. A signal gives 128 + its number.
  std::optional<int> exitStatus(std::chrono::milliseconds patience = Patience) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      ::usleep(2000);
    }
  }

  std::vector<Json> notifications;

 private:
  std::size_t readSome(char* buffer, std::size_t capacity) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      pollfd wait{out_, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return 0;
      const ssize_t got = ::read(out_, buffer, capacity);
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
  }

  static constexpr int EndingId = 2147483647;

  pid_t pid_ = -1;
  bool sentShutdown_ = false, sentExit_ = false;
  int in_ = -1, out_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point deadline_;
  kvalto::lsp::MessageReader reader_;
};

}  // namespace testing_support
