/*
 * Starts the process and ends it. run creates the shared state records and a task pool, builds the
 * application context on a thread with an 8 MiB stack, and hands the host three hooks: start-up,
 * second instance and the command handler. The start-up hook and the command handler each hold a
 * copy of the state registry, and copies share the records. After the host returns, program work
 * is ended, output is flushed, and the process exits through std::_Exit with the host's code, so
 * no static destructors or atexit handlers run.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "app/dispatcher.h"
#include "app/task_pool.h"
#include "device_bridge/dashboard_state.h"
#include "mirroring/scrcpy_process.h"
#include "platform/process.h"
#include "platform/program_end.h"

namespace quorvel {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::fflush(nullptr);
  // std::_Exit skips destructors and atexit handlers; the flush above is what still writes
  // buffered output.
  std::_Exit(101);
}

// The job lives on the calling thread's stack; the join before context is read orders the thread's
// write before that read.
struct ContextJob {
  EmbeddedAssetTable assets;
  std::string_view icon;
  std::optional<ApplicationContext> context;
};

void* context_thread_main(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    // An exception leaves context empty, which the caller turns into the fatal exit.
    job->context = build_app_context(std::move(job->assets), job->icon);
  } catch (const std::exception& e) {
    std::cerr << "the application context thread failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "the application context thread failed" << std::endl;
  }
  return nullptr;
}

}  // namespace

void focus_main_window(HostAppHandle& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  auto minimized = window->is_minimized();
  // A failed is_minimized check counts as not minimized, and showing and focusing still run.
  if (minimized.ok() && minimized.value()) (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_second_instance(HostAppHandle& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*working_folder*/) {
  focus_main_window(app);
}

void start_background_work(const AppHandlePtr& app, const StateRegistry& states) {
  start_dashboard_refresh(app, states.dashboard, states.after_dashboard_refresh);
  start_device_watcher(app, states.dashboard, states.after_dashboard_refresh);
  spawn_scrcpy_monitor(app, states.scrcpy);
}

void setup_app(const HostAppHandlePtr& app, const StateRegistry& states) {
  focus_main_window(*app);
  start_background_work(app, states);
}

ApplicationContext build_app_context_on_thread(EmbeddedAssetTable assets, std::string_view window_icon_png) {
  ContextJob job{std::move(assets), window_icon_png, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  // The thread gets a pointer into this stack frame; the join below keeps the job alive for the
  // thread's whole run.
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, so rc itself is reported.
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error_message(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("error while creating the application context");
  return std::move(*job.context);
}

void run(WindowHost& host, EmbeddedAssetTable assets, std::string_view window_icon_png) {
  end_program_work_on_signals();
  StateRegistry states = make_state_registry();
  // The copy the start-up hook captures; its records are the ones the commands see.
  StateRegistry hook_states = states;
  // Lives until the process ends: a task still running when the window
  // closes is simply cut off with the process.
  auto* pool = new TaskPool();

  HostSetup setup;
  setup.on_second_instance = [](HostAppHandlePtr app, std::vector<std::string> args, std::string folder) {
    on_second_instance(*app, args, folder);
  };
  setup.setup = [hook_states](HostAppHandlePtr app) { setup_app(app, hook_states); };
  // The handler owns its environment: a registry copy and the pool pointer, shared by every call.
  setup.command_handler = [env = DispatchEnv{states, pool}](CommandRequest request) {
    return dispatch_command(std::move(request), env);
  };
  // Built before the host runs, so a context failure ends the process before any window exists.
  setup.context = build_app_context_on_thread(std::move(assets), window_icon_png);

  int code = host.run(std::move(setup));
  // Background threads (watcher, refresh, tasks, loaders) end with the
  // process; the children they started and the folders they made go first.
  end_program_work();
  // Flushes everything still buffered, since std::_Exit below skips the normal flush at exit.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quorvel
