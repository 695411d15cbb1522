// The command table of the application: one row per command whose body is
// built, with the reading of its arguments in the order of the body's
// parameters. A name that has no row answers as an unknown command does.
#include <array>

#include "app/dispatcher.h"
#include "device_bridge/dashboard_state.h"
#include "device_bridge/terminal.h"
#include "mirroring/device_control.h"
#include "mirroring/scrcpy_process.h"

namespace quorvel {

namespace {

CommandOutcome dashboard_snapshot(ArgReader&, const CommandHost& host) {
  return to_json_text(get_device_dashboard(host.states.dashboard));
}

CommandOutcome request_refresh(ArgReader&, const CommandHost& host) {
  request_dashboard_refresh(host.app, host.states.dashboard, host.states.app_lists);
  return answer_null();
}

CommandOutcome select_device(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  if (args.failed()) return make_error(args.error());
  return answer_void(select_active_device(host.app, serial, host.states.dashboard, host.states.app_lists));
}

CommandOutcome open_terminal(ArgReader&, const CommandHost& host) {
  return answer_void(open_adb_terminal(*host.app, host.states.dashboard));
}

CommandOutcome answer_status(const Result<ScrcpyStatus>& status) {
  if (!status) return make_error(status.error());
  return answer_json(to_json(*status));
}

CommandOutcome scrcpy_status(ArgReader&, const CommandHost& host) {
  return answer_json(to_json(get_scrcpy_status(host.states.scrcpy)));
}

CommandOutcome start_mirroring(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  auto options = args.optional_scrcpy_options("options");
  if (args.failed()) return make_error(args.error());
  return answer_status(start_scrcpy(serial, options, *host.app, host.states.scrcpy));
}

CommandOutcome stop_mirroring(ArgReader&, const CommandHost& host) {
  return answer_status(stop_scrcpy(*host.app, host.states.scrcpy));
}

CommandOutcome send_key(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto key = args.text("key");
  if (args.failed()) return make_error(args.error());
  return answer_void(send_device_key(serial, key));
}

CommandOutcome set_rotation(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto mode = args.text("mode");
  if (args.failed()) return make_error(args.error());
  return answer_void(set_device_rotation(serial, mode));
}

CommandOutcome set_volume(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto action = args.text("action");
  if (args.failed()) return make_error(args.error());
  return answer_void(set_device_volume(serial, action));
}

CommandOutcome reboot(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto mode = args.optional_text("mode");
  if (args.failed()) return make_error(args.error());
  Result<std::string> confirmation = reboot_device(serial, mode);
  if (!confirmation) return make_error(confirmation.error());
  return answer_text(*confirmation);
}

const std::array kCommands{
    CommandSpec{"get_device_dashboard", CommandKind::kSync, dashboard_snapshot},
    CommandSpec{"get_cached_dashboard", CommandKind::kSync, dashboard_snapshot},
    CommandSpec{"request_dashboard_refresh", CommandKind::kSync, request_refresh},
    CommandSpec{"select_active_device", CommandKind::kSync, select_device},
    CommandSpec{"open_adb_terminal", CommandKind::kBlocking, open_terminal},
    CommandSpec{"get_scrcpy_status", CommandKind::kSync, scrcpy_status},
    CommandSpec{"start_scrcpy", CommandKind::kBlocking, start_mirroring},
    CommandSpec{"stop_scrcpy", CommandKind::kBlocking, stop_mirroring},
    CommandSpec{"send_device_key", CommandKind::kBlocking, send_key},
    CommandSpec{"set_device_rotation", CommandKind::kBlocking, set_rotation},
    CommandSpec{"set_device_volume", CommandKind::kBlocking, set_volume},
    CommandSpec{"reboot_device", CommandKind::kBlocking, reboot},
};

}  // namespace

std::span<const CommandSpec> app_commands() { return kCommands; }

}  // namespace quorvel
