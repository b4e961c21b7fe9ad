#include "shell/bridge.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "utils/strict_json.hpp"

namespace vd::shell {

using nlohmann::json;

bool is_app_origin_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  if (uri.size() == kAppOrigin.size()) return true;
  char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

void Bridge::handle_message(const std::string& window_label, std::string_view page_uri, std::string_view message,
                            ReplyFn reply) {
  // Bounded nesting: the arguments are copied and destroyed recursively
  // later, on the main thread among others.
  auto parsed = parse_json(message);
  if (!parsed) {
    reply(Reply::failure("malformed host message: " + parsed.error()));
    return;
  }
  json& m = parsed.value();
  if (!m.is_object() || !m.contains("cmd") || !m["cmd"].is_string()) {
    reply(Reply::failure("malformed host message"));
    return;
  }
  // Only the bridge script knows the token; frames never get the script.
  const json* token = m.contains("token") ? &m["token"] : nullptr;
  if (token_.empty() || !token || !token->is_string() || token->get_ref<const std::string&>() != token_) {
    reply(Reply::failure("message refused: not from the page's host bridge"));
    return;
  }
  // Both the page's own claim and the webview's address must be the app
  // origin: a page from anywhere else never reaches a command.
  std::string origin = m.contains("origin") && m["origin"].is_string() ? m["origin"].get<std::string>() : "";
  if (origin != kAppOrigin || !is_app_origin_uri(page_uri)) {
    reply(Reply::failure("message refused: not from the app origin"));
    return;
  }
  std::string cmd = m["cmd"].get<std::string>();
  json args = m.contains("args") ? m["args"] : json::object();

  if (cmd.rfind("plugin:", 0) == 0) {
    auto permission = access_.check(cmd, window_label);
    if (!permission) {
      reply(Reply::failure(cmd + " not allowed on window \"" + window_label + "\""));
      return;
    }
    plugins_.handle(window_label, cmd, args, *permission, std::move(reply));
    return;
  }

  // The handler takes the reply only when it knows the command.
  ReplyFn shared = std::move(reply);
  bool handled = commands_ && commands_(cmd, std::move(args), window_label, shared);
  if (!handled) shared(Reply::failure("command " + cmd + " not found"));
}

std::string new_bridge_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the bridge token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace vd::shell
