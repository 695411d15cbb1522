// The GTK 3 / WebKitGTK 4.1 window host.
#pragma once

#include <memory>

#include "app/window_host.h"

namespace quorvel {

// argc/argv are the program's; GTK reads its own options from them.
std::unique_ptr<WindowHost> make_gtk_host(int argc, char** argv);

// QUORVEL_AUTOMATION=1 lets WebKitWebDriver drive the window.
inline constexpr const char* kAutomationVariable = "QUORVEL_AUTOMATION";

}  // namespace quorvel
