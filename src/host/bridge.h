// The host side of the bridge between the page and the native side.
//
// Page -> host: one JSON text per call, {"id":N,"cmd":"name","args":{...}}.
// Host -> page: the host evaluates window.__quorvelReceive(MSG); where MSG is
//   {"id":N,"ok":VALUE}  {"id":N,"err":VALUE}  or  {"event":"name","payload":VALUE}
// VALUE being JSON text exactly as the dispatcher or the emitter wrote it.
// The headless bridge-runner prints the same MSG lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "common/app_handle.h"
#include "app/command_request.h"
#include "platform/result.h"

namespace quorvel {

struct BridgeCall {
  std::int64_t id = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// Reads one message of the page; an error for anything but an object with a
// positive integer "id" and a text "cmd" ("args" missing counts as {}). A
// lone surrogate escape reads as U+FFFD (see below).
Result<BridgeCall> parse_bridge_call(std::string_view text);

// The message's "id" when it can be read although the message as a whole
// cannot (invalid UTF-8, cut short, no command name): a positive integer
// at the top level, before the point where reading failed. That call is
// then answered with the error rather than left waiting for ever.
std::optional<std::int64_t> readable_bridge_id(std::string_view text);

// The page's JSON.stringify writes a lone UTF-16 surrogate (from pasted or
// broken text) as an escape such as "\udc00", which strict JSON readers
// refuse. Each such escape becomes "\ufffd"; pairs and everything else stay.
std::string replace_lone_surrogate_escapes(std::string_view text);

std::string ok_message(std::int64_t id, std::string_view value_json);
std::string err_message(std::int64_t id, std::string_view value_json);
std::string event_message(std::string_view event, std::string_view payload_json);
// The script that hands one message to the page.
std::string receive_script(std::string_view message);

// Event names the host accepts: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// Takes a posted message to the page (MSG above). Any thread may call it;
// the host moves it to the window's thread.
using PostToPage = std::function<void(const std::string& message)>;

// The built-ins that need a real window (window control, menus, dialogs,
// the opener). The headless runner has none.
class WindowBuiltins {
 public:
  virtual ~WindowBuiltins() = default;
  // False when the command is not one of its own; otherwise it answers
  // through the responder, now or later.
  virtual bool handle(const std::string& cmd, const nlohmann::json& args, const CommandResponderPtr& responder) = 0;
};

// Routes the page's calls: refuses what the page may not call, answers the
// window-free built-ins (version, event subscriptions) itself, hands window
// built-ins to the window and everything else to the command handler.
class BridgeEndpoint {
 public:
  BridgeEndpoint(const ApplicationContext& context, std::function<bool(CommandRequest)> command_handler,
                 AppHandlePtr app, WindowBuiltins* window);

  // One message of the page shown in window `window_label` at `page_url`.
  // Every message whose id can be read is answered, now or by its task.
  void receive(std::string_view text, std::string_view window_label, std::string_view page_url,
               const PostToPage& post);

 private:
  bool handle_builtin(const BridgeCall& call, const CommandResponderPtr& responder);

  const ApplicationContext& context_;
  std::function<bool(CommandRequest)> command_handler_;
  AppHandlePtr app_;
  WindowBuiltins* window_;
  std::atomic<std::int64_t> next_event_id_{1};
};

}  // namespace quorvel
