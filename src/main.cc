// The program quorveladbtool: the embedded web UI in the GTK window host.
#include "app/asset_server.h"
#include "app/startup.h"
#include "host/gtk/gtk_host.h"
#include "platform/memory_reuse.h"

int main(int argc, char** argv) {
  quorvel::keep_freed_memory_for_reuse();
  auto host = quorvel::make_gtk_host(argc, argv);
  quorvel::run(*host, quorvel::embedded_web_ui(), quorvel::embedded_window_icon_png());
}
