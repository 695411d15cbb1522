// Process start-up: the shared state records, the context thread, the
// start-up hook and the single-instance hand-over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.h"
#include "app/state_registry.h"
#include "app/window_host.h"

namespace quorvel {

// Unminimizes window "main" when it is minimized, shows it and focuses it;
// every failure is ignored and the next step runs.
void focus_main_window(HostAppHandle& app);

// A later launch handed over: its arguments and working folder have no
// effect; the running window comes forward.
void on_second_instance(HostAppHandle& app, const std::vector<std::string>& args, const std::string& working_folder);

// The background work of start-up: the first dashboard refresh, the device
// watcher and the mirroring monitor, each on a thread of its own. Returns at
// once.
void start_background_work(const AppHandlePtr& app, const StateRegistry& states);

// The start-up hook: window forward, then the background work. Returns at once.
void setup_app(const HostAppHandlePtr& app, const StateRegistry& states);

// Builds the application context on a thread with an 8 MiB stack and joins
// it. A failure there is fatal: the message goes to standard error and the
// process ends with exit code 101.
ApplicationContext build_app_context_on_thread(EmbeddedAssetTable assets, std::string_view window_icon_png);

// Creates the state records, builds the context and hands the main thread to
// the host until the window closes. Never returns: the process ends with the
// host's exit code (0 when the window closed or the launch handed over).
[[noreturn]] void run(WindowHost& host, EmbeddedAssetTable assets, std::string_view window_icon_png);

}  // namespace quorvel
