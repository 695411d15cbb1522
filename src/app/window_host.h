// The window host: the platform's window with its web view, event loop and
// single-instance guard. The core sees only this interface, kept here beside
// start-up, which runs it; the GTK 3 / WebKitGTK backend in src/host/gtk
// implements it (a Windows WebView2 backend would sit beside that).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.h"
#include "common/app_handle.h"
#include "app/command_request.h"
#include "platform/result.h"

namespace quorvel {

// One window of the running application.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> set_focus() = 0;
};

// The running application as the start-up hook and the single-instance guard
// see it. Copies of the pointer are the "application handles".
class HostAppHandle : public AppHandle {
 public:
  // The window with that label; none when there is no such window.
  virtual std::shared_ptr<HostWindow> window(std::string_view label) = 0;
};

using HostAppHandlePtr = std::shared_ptr<HostAppHandle>;

struct HostSetup {
  ApplicationContext context;
  // Called once on the main thread after window "main" exists.
  std::function<void(HostAppHandlePtr)> setup;
  // A later launch handed over its arguments and working folder.
  std::function<void(HostAppHandlePtr, std::vector<std::string> args, std::string working_folder)> on_second_instance;
  // Every call of the page that is not a host built-in. False: not a command
  // of the application (the host answers "Command {name} not found").
  std::function<bool(CommandRequest)> command_handler;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Runs the application on the calling (main) thread until its window
  // closes. Answers the exit code: 0 after the window closed or after the
  // launch handed over to a running instance; non-zero when the host could
  // not start (its message is on standard error).
  virtual int run(HostSetup setup) = 0;
};

}  // namespace quorvel
