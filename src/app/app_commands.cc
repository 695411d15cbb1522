// The command table of the application: one row per command whose body is
// built, with the reading of its arguments in the order of the body's
// parameters. A name that has no row answers as an unknown command does.
#include <array>

#include "app/dispatcher.h"
#include "app_manager/app_list_cache.h"
#include "app_manager/app_list_loader.h"
#include "app_manager/app_operations.h"
#include "device_bridge/dashboard_state.h"
#include "device_bridge/terminal.h"
#include "file_manager/file_listing.h"
#include "file_manager/file_transfers.h"
#include "mirroring/device_control.h"
#include "mirroring/scrcpy_process.h"

namespace quorvel {

namespace {

// A body's record or text, or its error text.
template <class T>
CommandOutcome answer_record(const Result<T>& result) {
  // A failed body becomes an error outcome carrying the body's own error text. A success is
  // converted with to_json and sent as a JSON answer.
  if (!result) return make_error(result.error());
  return answer_json(to_json(*result));
}

// The same for a record that writes its own JSON text (a large listing).
template <class T>
CommandOutcome answer_record_text(const Result<T>& result) {
  // Unlike answer_record, the outcome is the record's to_json_text result itself, with no
  // answer_json around it.
  if (!result) return make_error(result.error());
  return to_json_text(*result);
}

// For bodies whose success is a plain message: it goes back as text, not as a JSON record.
CommandOutcome answer_text_result(const Result<std::string>& result) {
  if (!result) return make_error(result.error());
  return answer_text(*result);
}

// Serves both get_device_dashboard and get_cached_dashboard. The dashboard read has no failure
// path here, so this answer is never an error.
CommandOutcome dashboard_snapshot(ArgReader&, const CommandHost& host) {
  return to_json_text(get_device_dashboard(host.states.dashboard));
}

// Answers null as soon as the request is handed on, without waiting for any refresh result.
CommandOutcome request_refresh(ArgReader&, const CommandHost& host) {
  request_dashboard_refresh(host.app, host.states.dashboard, host.states.after_dashboard_refresh);
  return answer_null();
}

CommandOutcome select_device(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  // Each handler reads all its arguments first and then checks failed() once. The body runs only
  // when every read succeeded; otherwise the reader's error text is the answer.
  if (args.failed()) return make_error(args.error());
  // answer_void is used because the body returns no value: success answers with no record, and
  // failure answers with the error text.
  return answer_void(select_active_device(host.app, serial, host.states.dashboard, host.states.after_dashboard_refresh));
}

CommandOutcome open_terminal(ArgReader&, const CommandHost& host) {
  return answer_void(open_adb_terminal(*host.app, host.states.dashboard));
}

// The status is read from the shared scrcpy state. Like the dashboard read, it has no error path.
CommandOutcome scrcpy_status(ArgReader&, const CommandHost& host) {
  return answer_json(to_json(get_scrcpy_status(host.states.scrcpy)));
}

CommandOutcome start_mirroring(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  // Only serial is required; options is read with the optional reader, so a call may leave it out.
  auto options = args.optional_scrcpy_options("options");
  if (args.failed()) return make_error(args.error());
  // Start and stop both go through host.states.scrcpy, which is how a later stop reaches the
  // client this start launched.
  return answer_record(start_scrcpy(serial, options, *host.app, host.states.scrcpy));
}

CommandOutcome stop_mirroring(ArgReader&, const CommandHost& host) {
  return answer_record(stop_scrcpy(*host.app, host.states.scrcpy));
}

// The device-control handlers ignore the host: each works from the serial and its text arguments
// alone.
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
  // mode may be left out, and the body answers with a text message rather than nothing.
  auto mode = args.optional_text("mode");
  if (args.failed()) return make_error(args.error());
  return answer_text_result(reboot_device(serial, mode));
}

CommandOutcome list_files(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto path = args.text("path");
  if (args.failed()) return make_error(args.error());
  // Listings and path properties use answer_record_text, so these records write their own JSON
  // text.
  return answer_record_text(list_device_files(serial, path));
}

CommandOutcome path_properties(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto path = args.text("path");
  if (args.failed()) return make_error(args.error());
  return answer_record_text(get_device_path_properties(serial, path));
}

CommandOutcome pull_path(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto remote_path = args.text("remotePath");
  auto output_dir = args.text("outputDir");
  if (args.failed()) return make_error(args.error());
  return answer_text_result(pull_device_path(serial, remote_path, output_dir));
}

CommandOutcome push_paths(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  // localPaths is read as a list of texts, while remoteDir is a single text.
  auto local_paths = args.texts("localPaths");
  auto remote_dir = args.text("remoteDir");
  if (args.failed()) return make_error(args.error());
  return answer_text_result(push_device_paths(serial, local_paths, remote_dir));
}

CommandOutcome delete_path(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto remote_path = args.text("remotePath");
  if (args.failed()) return make_error(args.error());
  return answer_text_result(delete_device_path(serial, remote_path));
}

// This handler and the progress handler read the same app-list state that list_device_apps fills,
// so they can report on a load that list_apps started.
CommandOutcome app_list_cache_status(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  if (args.failed()) return make_error(args.error());
  return answer_record(get_app_list_cache_status(serial, host.states.app_lists));
}

CommandOutcome app_list_progress(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  if (args.failed()) return make_error(args.error());
  return answer_record(get_app_list_progress(serial, host.states.app_lists));
}

CommandOutcome list_apps(ArgReader& args, const CommandHost& host) {
  auto serial = args.text("serial");
  // All three flags are optional. What their absence means is left to list_device_apps.
  auto include_user = args.optional_flag("includeUser");
  auto include_system = args.optional_flag("includeSystem");
  auto force_refresh = args.optional_flag("forceRefresh");
  if (args.failed()) return make_error(args.error());
  // Alone among the package commands, this one also gets host.app, next to the shared app-list
  // state.
  return answer_record(list_device_apps(serial, include_user, include_system, force_refresh, host.states.app_lists, host.app));
}

CommandOutcome install_apk(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto apk_path = args.text("apkPath");
  if (args.failed()) return make_error(args.error());
  return answer_text_result(install_device_apk(serial, apk_path));
}

CommandOutcome uninstall_apps(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto names = args.texts("packageNames");
  // keepData may be left out. The named packages form one batch, and a single record answers for
  // all of them.
  auto keep_data = args.optional_flag("keepData");
  if (args.failed()) return make_error(args.error());
  return answer_record(uninstall_device_apps(serial, names, keep_data));
}

CommandOutcome set_apps_enabled(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto names = args.texts("packageNames");
  // Read with flag, not optional_flag: this is the only required flag in the table.
  auto enabled = args.flag("enabled");
  if (args.failed()) return make_error(args.error());
  return answer_record(set_device_apps_enabled(serial, names, enabled));
}

CommandOutcome launch_app(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto name = args.text("packageName");
  if (args.failed()) return make_error(args.error());
  return answer_text_result(launch_device_app(serial, name));
}

CommandOutcome force_stop_apps(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto names = args.texts("packageNames");
  if (args.failed()) return make_error(args.error());
  return answer_record(force_stop_device_apps(serial, names));
}

CommandOutcome clear_app_data(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto names = args.texts("packageNames");
  if (args.failed()) return make_error(args.error());
  return answer_record(clear_device_app_data(serial, names));
}

CommandOutcome extract_apks(ArgReader& args, const CommandHost&) {
  auto serial = args.text("serial");
  auto names = args.texts("packageNames");
  // outputDir may be left out here, unlike pull_device_path, where it is required.
  auto output_dir = args.optional_text("outputDir");
  if (args.failed()) return make_error(args.error());
  return answer_record(extract_device_apks(serial, names, output_dir));
}

// Each row pairs the name the page calls with its kind and its handler. Only the kAsync rows carry
// a fourth field, a message text ending in ": ". Several rows use a handler named differently from
// the command, such as start_scrcpy with start_mirroring.
const std::array kCommands{
    CommandSpec{"get_device_dashboard", CommandKind::kSync, dashboard_snapshot},
    CommandSpec{"get_cached_dashboard", CommandKind::kSync, dashboard_snapshot},
    // Selecting a device and asking for a refresh only store a choice and
    // start the refresh thread, which does the waiting: both stay on the
    // window's thread, so a read that follows a selection sees it.
    CommandSpec{"request_dashboard_refresh", CommandKind::kSync, request_refresh},
    CommandSpec{"select_active_device", CommandKind::kSync, select_device},
    CommandSpec{"open_adb_terminal", CommandKind::kBlocking, open_terminal},
    CommandSpec{"get_scrcpy_status", CommandKind::kSync, scrcpy_status},
    // One lane for both, whatever the serial: a stop never overtakes the start before it.
    CommandSpec{"start_scrcpy", CommandKind::kBlocking, start_mirroring, {}, "mirroring"},
    CommandSpec{"stop_scrcpy", CommandKind::kBlocking, stop_mirroring, {}, "mirroring"},
    CommandSpec{"send_device_key", CommandKind::kBlocking, send_key},
    CommandSpec{"set_device_rotation", CommandKind::kBlocking, set_rotation},
    CommandSpec{"set_device_volume", CommandKind::kBlocking, set_volume},
    CommandSpec{"reboot_device", CommandKind::kBlocking, reboot},
    CommandSpec{"list_device_files", CommandKind::kAsync, list_files, "读取目录任务失败: "},
    CommandSpec{"get_device_path_properties", CommandKind::kAsync, path_properties, "读取属性任务失败: "},
    CommandSpec{"pull_device_path", CommandKind::kAsync, pull_path, "导出任务失败: "},
    CommandSpec{"push_device_paths", CommandKind::kAsync, push_paths, "传入任务失败: "},
    CommandSpec{"delete_device_path", CommandKind::kAsync, delete_path, "删除任务失败: "},
    CommandSpec{"get_app_list_cache_status", CommandKind::kSync, app_list_cache_status},
    CommandSpec{"get_app_list_progress", CommandKind::kSync, app_list_progress},
    // The load reads its labels in the background, which gives way to the
    // user's requests: it must not count as one of them.
    CommandSpec{"list_device_apps", CommandKind::kAsync, list_apps, "应用列表任务失败: ", {}, false},
    CommandSpec{"install_device_apk", CommandKind::kBlocking, install_apk},
    CommandSpec{"uninstall_device_apps", CommandKind::kBlocking, uninstall_apps},
    CommandSpec{"set_device_apps_enabled", CommandKind::kBlocking, set_apps_enabled},
    CommandSpec{"launch_device_app", CommandKind::kBlocking, launch_app},
    CommandSpec{"force_stop_device_apps", CommandKind::kBlocking, force_stop_apps},
    CommandSpec{"clear_device_app_data", CommandKind::kBlocking, clear_app_data},
    CommandSpec{"extract_device_apks", CommandKind::kBlocking, extract_apks},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run and keeps the rows in their
// listed order.
std::span<const CommandSpec> app_commands() { return kCommands; }

}  // namespace quorvel
