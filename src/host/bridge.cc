#include "host/bridge.h"

#include "app/dispatcher.h"
#include "app/json_reading.h"
#include "platform/text.h"

namespace quorvel {

using nlohmann::json;

Result<BridgeCall> parse_bridge_call(std::string_view text) {
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return make_error("the bridge message is not a JSON object");
  BridgeCall call;
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return make_error("the bridge message has no positive integer id");
  }
  call.id = id->get<std::int64_t>();
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error("the bridge message has no command name");
  call.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  if (args != message.end()) call.args = std::move(*args);
  return call;
}

std::string ok_message(std::int64_t id, std::string_view value_json) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":" + std::string(value_json) + "}";
}

std::string err_message(std::int64_t id, std::string_view value_json) {
  return "{\"id\":" + std::to_string(id) + ",\"err\":" + std::string(value_json) + "}";
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  return "{\"event\":" + json_text(json(std::string(event))) + ",\"payload\":" + std::string(payload_json) + "}";
}

std::string receive_script(std::string_view message) {
  return "window.__quorvelReceive(" + std::string(message) + ");";
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

BridgeEndpoint::BridgeEndpoint(const ApplicationContext& context, std::function<bool(CommandRequest)> command_handler,
                               AppHandlePtr app, WindowBuiltins* window)
    : context_(context), command_handler_(std::move(command_handler)), app_(std::move(app)), window_(window) {}

void BridgeEndpoint::receive(std::string_view text, std::string_view window_label, std::string_view page_url,
                             const PostToPage& post) {
  auto parsed = parse_bridge_call(text);
  if (!parsed.ok()) return;  // without an id there is nobody to answer
  BridgeCall call = std::move(parsed).value();
  std::int64_t id = call.id;
  auto responder = std::make_shared<CommandResponder>([id, post](bool ok, const std::string& value_json) {
    post(ok ? ok_message(id, value_json) : err_message(id, value_json));
  });

  if (auto refusal = bridge_call_refusal(context_, call.cmd, window_label, page_url); !refusal.empty()) {
    responder->reject_text(refusal);
    return;
  }
  if (starts_with(call.cmd, "plugin:")) {
    if (handle_builtin(call, responder)) return;
    if (window_ != nullptr && window_->handle(call.cmd, call.args, responder)) return;
    responder->reject_text(call.cmd + " is not available in this window");
    return;
  }
  std::string name = call.cmd;
  CommandRequest request{std::move(call.cmd), std::move(call.args), app_, responder};
  if (!command_handler_ || !command_handler_(std::move(request))) {
    responder->reject_text(command_not_found_text(name));
  }
}

bool BridgeEndpoint::handle_builtin(const BridgeCall& call, const CommandResponderPtr& responder) {
  const json& args = call.args;
  if (call.cmd == "plugin:app|version") {
    responder->resolve(json_text(json(context_.package.version)));
    return true;
  }
  if (call.cmd == "plugin:app|name") {
    responder->resolve(json_text(json(context_.package.name)));
    return true;
  }
  if (call.cmd == "plugin:app|identifier") {
    responder->resolve(json_text(json(context_.config.identifier)));
    return true;
  }
  if (call.cmd == "plugin:event|listen") {
    // Every event goes to every window anyway; the page's bridge module keeps
    // its own listener table. The check is what matters here.
    auto event = args.is_object() ? args.find("event") : args.end();
    if (!args.is_object() || event == args.end() || !event->is_string() ||
        !is_valid_event_name(event->get<std::string>())) {
      responder->reject_text("invalid event name");
      return true;
    }
    responder->resolve(std::to_string(next_event_id_.fetch_add(1)));
    return true;
  }
  if (call.cmd == "plugin:event|unlisten") {
    responder->resolve("null");
    return true;
  }
  return false;
}

}  // namespace quorvel
