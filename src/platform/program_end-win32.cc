#include <windows.h>

#include "platform/program_end.h"

namespace quorvel {

namespace {

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      end_program_work();
      break;
    default:
      break;
  }
  // The default handler then ends the process as it would have.
  return FALSE;
}

}  // namespace

void end_program_work_on_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace quorvel
