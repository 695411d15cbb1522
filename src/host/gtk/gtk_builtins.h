// The host built-ins that need the real window: window control, the native
// pop-up menu, the open dialogs and the opener. Window thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>

#include "host/bridge.h"

namespace quorvel {

// The last button press on the page: a drag the page asks for starts there.
struct PointerPress {
  guint button = 0;
  gdouble x_root = 0;
  gdouble y_root = 0;
  guint32 time = 0;
  // Cleared by the release of that button: a move asked for after it would
  // never end (the window manager waits for a release that has been).
  bool held = false;
  // A copy of the press itself: a pop-up menu opens at it and takes its grab.
  GdkEvent* event = nullptr;
};

class GtkBuiltins : public WindowBuiltins {
 public:
  GtkBuiltins(GtkWindow* window, const PointerPress* last_press) : window_(window), last_press_(last_press) {}
  ~GtkBuiltins() override;
  bool handle(const std::string& cmd, const nlohmann::json& args, const CommandResponderPtr& responder) override;

 private:
  struct Menu {
    GtkWidget* widget = nullptr;
    std::string chosen;
    bool has_choice = false;
    CommandResponderPtr pending;
  };

  bool handle_window(const std::string& command, const nlohmann::json& args, const CommandResponderPtr& responder);
  void menu_new(const nlohmann::json& args, const CommandResponderPtr& responder);
  void menu_popup(const nlohmann::json& args, const CommandResponderPtr& responder);
  void resource_close(const nlohmann::json& args, const CommandResponderPtr& responder);
  void dialog_open(const nlohmann::json& args, const CommandResponderPtr& responder);
  void dialog_save(const nlohmann::json& args, const CommandResponderPtr& responder);
  void dialog_message(const nlohmann::json& args, const CommandResponderPtr& responder);
  void open_url(const nlohmann::json& args, const CommandResponderPtr& responder);
  void reveal_item(const nlohmann::json& args, const CommandResponderPtr& responder);

  static void on_menu_item(GtkMenuItem* item, gpointer self);
  static void on_menu_deactivate(GtkMenuShell* shell, gpointer self);
  static gboolean answer_menu(gpointer self);

  GtkWindow* window_;
  const PointerPress* last_press_;
  std::int64_t next_rid_ = 1;
  std::map<std::int64_t, Menu> menus_;
};

}  // namespace quorvel
