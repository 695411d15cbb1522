/*
 * Reads page messages and routes them. Each text passes replace_lone_surrogate_escapes, then
 * parse_bridge_call builds a BridgeCall. When that fails, readable_bridge_id reads the same text
 * with an event-driven reader to find an id worth answering. BridgeEndpoint::receive wraps each
 * answer in a responder that posts an ok or err message carrying the call's id. It checks
 * bridge_call_refusal first, then tries its own built-ins, the window's built-ins and the command
 * handler in that order. The message builders splice value JSON unchanged between fixed keys.
 */
#include "host/bridge.h"

#include "app/dispatcher.h"
#include "common/json_reading.h"
#include "platform/text.h"

namespace quorvel {

using nlohmann::json;

namespace {

// The code unit of a "\uXXXX" escape starting at `at`; none when there is none.
std::optional<unsigned> unicode_escape_at(std::string_view text, std::size_t at) {
  // Needs six characters: a backslash, a "u" and four hex digits. A shorter tail or any non-hex
  // digit yields none.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The parser's own description without its prefix and without the bytes it
// last read, which are the page's text and need not be valid UTF-8.
std::string parse_failure_text(const json::parse_error& error) {
  std::string text = error.what();
  const std::string_view marker = "parse error at ";
  // Everything up to and including the marker is cut, and then everything from "; last read" on;
  // when either marker is absent, that part stays.
  if (const std::size_t at = text.find(marker); at != std::string::npos) text.erase(0, at + marker.size());
  if (const std::size_t at = text.find("; last read"); at != std::string::npos) text.erase(at);
  return "the bridge message is not valid JSON: " + text;
}

// Follows the top level of the message as far as it can be read and keeps a
// positive integer "id" found on the way.
class IdReader : public nlohmann::json_sax<json> {
 public:
  // Set only by an integer value of a top-level "id" key. A later top-level integer "id"
  // overwrites it, and a non-positive one clears it.
  std::optional<std::int64_t> id;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t number) override { return integer(number); }
  bool number_unsigned(number_unsigned_t number) override {
    // An unsigned number above INT64_MAX cannot be an id, so it counts as a plain value and leaves
    // id untouched.
    return number <= static_cast<number_unsigned_t>(INT64_MAX) ? integer(static_cast<std::int64_t>(number)) : value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    // A message that is an array has no id.
    if (depth_ == 0) return false;
    return open();
  }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Only keys directly inside the top object count; a nested {"a":{"id":5}} never sets id_next_.
    id_next_ = depth_ == 1 && name == "id";
    return true;
  }
  // Stops at the first error; any id read before the failing point is kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool integer(std::int64_t number) {
    // For {"id":7,...} this stores 7; for {"id":0} or {"id":-3} it clears id.
    if (id_next_ && depth_ == 1) id = number > 0 ? std::optional<std::int64_t>(number) : std::nullopt;
    return value();
  }
  bool value() {
    id_next_ = false;
    // At depth 0 a value is the whole message, such as a bare 5; returning false ends the parse
    // with no id.
    return depth_ > 0;  // a bare value at the top is no message
  }
  // Clears the flag so an object or array given as the id's value does not leave the next value
  // taken for the id.
  bool open() {
    id_next_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // 0 outside every container, 1 inside the top-level object, and deeper for nested ones.
  int depth_ = 0;
  bool id_next_ = false;
};

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\\') {
      out.push_back(text[at++]);
      continue;
    }
    const std::optional<unsigned> unit = unicode_escape_at(text, at);
    if (!unit) {
      // Another escape: its two characters go as they are, so that an
      // escaped backslash before a "u" is never taken for "\u".
      out.append(text.substr(at, 2));
      at += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<unsigned> next = unicode_escape_at(text, at + 6);
      if (next && is_low_surrogate(*next)) {
        out.append(text.substr(at, 12));
        at += 12;
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
      out.append("\\ufffd");
    } else {
      out.append(text.substr(at, 6));
    }
    at += 6;
  }
  return out;
}

std::optional<std::int64_t> readable_bridge_id(std::string_view text) {
  IdReader reader;
  const std::string repaired = replace_lone_surrogate_escapes(text);
  // Uses strict mode and the same repair as parse_bridge_call. Only the id the reader kept
  // matters, not whether the parse succeeded.
  json::sax_parse(repaired, &reader, json::input_format_t::json, true);
  return reader.id;
}

Result<BridgeCall> parse_bridge_call(std::string_view text) {
  json message;
  try {
    message = json::parse(replace_lone_surrogate_escapes(text));
  } catch (const json::parse_error& error) {
    // Parse failures lose the page bytes the parser quoted; other library errors keep their full
    // text.
    return make_error(parse_failure_text(error));
  } catch (const json::exception& error) {
    return make_error(std::string("the bridge message is not valid JSON: ") + error.what());
  }
  if (!message.is_object()) return make_error("the bridge message is not a JSON object");
  BridgeCall call;
  auto id = message.find("id");
  // A float id such as 1.0 fails is_number_integer, as do 0 and negatives.
  if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return make_error("the bridge message has no positive integer id");
  }
  call.id = id->get<std::int64_t>();
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error("the bridge message has no command name");
  call.cmd = cmd->get<std::string>();
  auto args = message.find("args");
  // A missing "args" keeps the empty-object default; a present one of any JSON type is moved in as
  // it is.
  if (args != message.end()) call.args = std::move(*args);
  return call;
}

std::string ok_message(std::int64_t id, std::string_view value_json) {
  // value_json is inserted unchecked, so callers must pass valid JSON text; ok_message(3, "true")
  // gives {"id":3,"ok":true}.
  return "{\"id\":" + std::to_string(id) + ",\"ok\":" + std::string(value_json) + "}";
}

std::string err_message(std::int64_t id, std::string_view value_json) {
  return "{\"id\":" + std::to_string(id) + ",\"err\":" + std::string(value_json) + "}";
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  // The event name is JSON-encoded so quotes and backslashes in it are escaped; the payload is
  // inserted raw.
  return "{\"event\":" + json_text(json(std::string(event))) + ",\"payload\":" + std::string(payload_json) + "}";
}

std::string receive_script(std::string_view message) {
  // The message is pasted as a JavaScript expression, relying on it being valid JSON.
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
  if (!parsed.ok()) {
    // Without an id there is nobody to answer; with one, the page's call
    // fails with the reason instead of waiting for ever.
    if (auto id = readable_bridge_id(text)) post(err_message(*id, json_text(json(parsed.error()))));
    return;
  }
  BridgeCall call = std::move(parsed).value();
  std::int64_t id = call.id;
  // Captures id and post by value so the answer can be posted after receive returns, from whatever
  // task resolves it.
  auto responder = std::make_shared<CommandResponder>([id, post](bool ok, const std::string& value_json) {
    post(ok ? ok_message(id, value_json) : err_message(id, value_json));
  });

  // The refusal check comes before any routing, so built-ins are refused like other commands.
  if (auto refusal = bridge_call_refusal(context_, call.cmd, window_label, page_url); !refusal.empty()) {
    responder->reject_text(refusal);
    return;
  }
  if (starts_with(call.cmd, "plugin:")) {
    // "plugin:" commands never reach the command handler, even when neither built-in set knows
    // them.
    if (handle_builtin(call, responder)) return;
    if (window_ != nullptr && window_->handle(call.cmd, call.args, responder)) return;
    responder->reject_text(call.cmd + " is not available in this window");
    return;
  }
  // Copied because call.cmd is moved into the request, yet the not-found text needs the name.
  std::string name = call.cmd;
  CommandRequest request{std::move(call.cmd), std::move(call.args), app_, responder};
  // An empty handler and a handler returning false are both answered as a missing command.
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
    // fetch_add returns the value before the increment, so the first listen gets 1 and the next
    // gets 2; the counter is atomic.
    responder->resolve(std::to_string(next_event_id_.fetch_add(1)));
    return true;
  }
  if (call.cmd == "plugin:event|unlisten") {
    // Unlisten is answered with null without looking at its arguments.
    responder->resolve("null");
    return true;
  }
  // False tells receive to try the window's built-ins next.
  return false;
}

}  // namespace quorvel
