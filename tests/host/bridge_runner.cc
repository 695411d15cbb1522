// bridge-runner: the real dispatcher and state records without a window.
//
// Reads one request a line on standard input, {"id":N,"cmd":"name","args":{…}},
// and writes one line a message on standard output, exactly as the page
// would receive it: {"id":N,"ok":VALUE}, {"id":N,"err":VALUE} or
// {"event":"name","payload":VALUE}. With --start it also runs the start-up
// background work (first refresh, device watcher, mirroring monitor). At the
// end of standard input it waits for running tasks and refreshes, then ends as
// the program does (the children of background loads are ended, temporary and
// staging folders removed) and exits 0. A line "close" ends it at once as
// closing the window ends the program: the tasks still running are not
// waited for. SIGTERM and SIGINT end it as they end the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_config.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "host/bridge.h"
#include "platform/env.h"
#include "platform/program_end.h"

namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingAppHandle : public quorvel::AppHandle {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    if (quorvel::is_valid_event_name(event)) print_line(quorvel::event_message(event, payload_json));
  }
  std::optional<std::filesystem::path> resource_folder() const override { return quorvel::executable_folder(); }
};

}  // namespace

int main(int argc, char** argv) {
  bool start = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--start") {
      start = true;
    } else {
      std::cerr << "usage: bridge-runner [--start] < requests" << std::endl;
      return 2;
    }
  }

  quorvel::end_program_work_on_signals();
  auto states = quorvel::make_state_registry();
  quorvel::TaskPool pool;
  auto app = std::make_shared<PrintingAppHandle>();
  auto context = quorvel::build_app_context({});
  quorvel::DispatchEnv env{states, &pool};
  quorvel::BridgeEndpoint endpoint(
      context, [&env](quorvel::CommandRequest request) { return quorvel::dispatch_command(std::move(request), env); },
      app, nullptr);

  if (start) quorvel::start_background_work(app, states);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (line == "close") {
      quorvel::end_program_work();
      std::fflush(nullptr);
      std::_Exit(0);
    }
    // A line the page could not have meant is still handed over: when its id
    // can be read, the endpoint answers it with the reason.
    if (!quorvel::parse_bridge_call(line).ok() && !quorvel::readable_bridge_id(line)) {
      std::cerr << "bridge-runner: not a request: " << line << std::endl;
    }
    endpoint.receive(line, quorvel::kMainWindowLabel, quorvel::kStartPage, print_line);
  }

  pool.wait_idle();
  while (states.dashboard.refreshing->load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  quorvel::end_program_work();
  std::fflush(nullptr);
  // The device watcher never ends by itself; it ends with the process.
  std::_Exit(0);
}
