/*
 * Serves the bridge's window-bound built-ins through GTK 3: window control and queries,
 * page-defined popup menus, native file choosers, message boxes, and opening URLs or folders.
 * Menus live in menus_ under a resource id. menu_new builds one, menu_popup shows it and parks the
 * responder, on_menu_item records the choice, and answer_menu resolves it from an idle after
 * deactivation. resource_close destroys the menu. Each dialog answers from its response signal
 * through a heap record that the handler frees. last_press_ supplies the pointer press that
 * dragging and popups need.
 */
#include "host/gtk/gtk_builtins.h"

#include <gio/gio.h>

#include <utility>

#include "app/app_config.h"
#include "common/json_reading.h"
#include "platform/text.h"

namespace quorvel {

using nlohmann::json;

namespace {

// Data key on a menu widget holding its resource id, so signal handlers find the menus_ entry.
constexpr const char* kRidKey = "quorvel-rid";
// Data key on an item widget holding the page's id for that item.
constexpr const char* kItemIdKey = "quorvel-item-id";

// Returns empty for a non-object, a missing key or a non-text value; callers treat empty as "not
// given".
std::string text_field(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback applies unless the key holds a real boolean, so "true" as text does not count.
bool flag_field(const json& object, const char* key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Only an integer "rid" counts; a float or a text rid yields none.
std::optional<std::int64_t> rid_field(const json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// Whether the pointer's button is down right now, as the display server
// sees it: a release may still wait in the queue behind the page's request.
bool button_down_now(GtkWindow* window, guint button) {
  // GDK's button masks are consecutive bits from GDK_BUTTON1_MASK, so buttons 1 to 5 map by
  // shifting; button 3 gives BUTTON1 << 2, which is GDK_BUTTON3_MASK.
  if (button < 1 || button > 5) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  GdkModifierType state{};
  // Reads the pointer's live state from the display, not from queued events.
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
  return (state & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

// Carries the object and menu id through the idle callback; answer_menu takes ownership and frees
// it.
struct MenuAnswer {
  GtkBuiltins* builtins;
  std::int64_t rid;
};

}  // namespace

GtkBuiltins::~GtkBuiltins() {
  // Destroys each menu widget still held in menus_.
  for (auto& [rid, menu] : menus_) {
    if (menu.widget != nullptr) gtk_widget_destroy(menu.widget);
  }
}

bool GtkBuiltins::handle(const std::string& cmd, const json& args, const CommandResponderPtr& responder) {
  // Hands on only the part after the prefix, e.g. "plugin:window|minimize" becomes "minimize"; its
  // false result passes straight back for an unknown command.
  if (starts_with(cmd, "plugin:window|")) return handle_window(cmd.substr(std::string("plugin:window|").size()), args, responder);
  if (cmd == "plugin:menu|new") {
    menu_new(args, responder);
  } else if (cmd == "plugin:menu|popup") {
    menu_popup(args, responder);
  } else if (cmd == "plugin:resources|close") {
    resource_close(args, responder);
  } else if (cmd == "plugin:dialog|open") {
    dialog_open(args, responder);
  } else if (cmd == "plugin:dialog|save") {
    dialog_save(args, responder);
  } else if (cmd == "plugin:dialog|message") {
    dialog_message(args, responder);
  } else if (cmd == "plugin:opener|open_url") {
    open_url(args, responder);
  } else if (cmd == "plugin:opener|reveal_item_in_dir") {
    reveal_item(args, responder);
  } else {
    // False lets BridgeEndpoint answer that the command is not available in this window.
    return false;
  }
  return true;
}

bool GtkBuiltins::handle_window(const std::string& command, const json& args, const CommandResponderPtr& responder) {
  std::string label = text_field(args, "label");
  // An empty label means this window; any other label except the main one is refused.
  if (!label.empty() && label != kMainWindowLabel) {
    responder->reject_text("window not found");
    return true;
  }
  // May be null before the window is realized; only is_minimized reads it, and it checks for null
  // first.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (command == "minimize") {
    gtk_window_iconify(window_);
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  } else if (command == "close") {
    gtk_window_close(window_);
  } else if (command == "start_dragging") {
    // Only while the press that asked for it is still held: a move begun
    // after its release would follow the pointer until the next click.
    if (last_press_->button != 0 && last_press_->held && button_down_now(window_, last_press_->button)) {
      gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button),
                                 static_cast<gint>(last_press_->x_root), static_cast<gint>(last_press_->y_root),
                                 last_press_->time);
    }
  } else if (command == "is_maximized") {
    responder->resolve(gtk_window_is_maximized(window_) ? "true" : "false");
    return true;
  } else if (command == "is_minimized") {
    bool iconified = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    responder->resolve(iconified ? "true" : "false");
    return true;
  } else if (command == "is_focused") {
    responder->resolve(gtk_window_is_active(window_) ? "true" : "false");
    return true;
  } else if (command == "is_visible") {
    responder->resolve(gtk_widget_get_visible(GTK_WIDGET(window_)) ? "true" : "false");
    return true;
  } else if (command == "title") {
    const gchar* title = gtk_window_get_title(window_);
    responder->resolve(json_text(json(title ? title : "")));
    return true;
  } else if (command == "scale_factor") {
    responder->resolve(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(window_))));
    return true;
  } else if (command == "inner_size" || command == "outer_size") {
    int width = 0, height = 0;
    // Both sizes come from the same call, so inner_size and outer_size answer alike.
    gtk_window_get_size(window_, &width, &height);
    responder->resolve(json_text(json{{"width", width}, {"height", height}}));
    return true;
  } else {
    return false;
  }
  // The action commands above (minimize, maximize, close, dragging) all end here with null.
  responder->resolve("null");
  return true;
}

void GtkBuiltins::menu_new(const json& args, const CommandResponderPtr& responder) {
  const json* items = nullptr;
  if (args.is_object()) {
    auto it = args.find("items");
    // Points into args, which outlives this call, so the items are not copied.
    if (it != args.end() && it->is_array()) items = &*it;
  }
  if (items == nullptr) {
    responder->reject_text("menu items must be a list");
    return;
  }
  // Each new menu takes the next id, which the page later passes as "rid".
  std::int64_t rid = next_rid_++;
  GtkWidget* menu = gtk_menu_new();
  // Sinks the floating reference so the menu stays alive between popups until resource_close drops
  // it.
  g_object_ref_sink(menu);
  for (const auto& item : *items) {
    GtkWidget* widget = nullptr;
    // Separators get no id and no activate handler, so they can never be chosen.
    if (flag_field(item, "separator", false)) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(text_field(item, "text").c_str());
      gtk_widget_set_sensitive(widget, flag_field(item, "enabled", true));
      // Each item keeps its own copy of its id, freed with g_free when the widget goes.
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(text_field(item, "id").c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(&GtkBuiltins::on_menu_item), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  // Attaching ties the menu to the window for placement and lifetime.
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window_), nullptr);
  // Stored as a GLib pointer-sized int and read back the same way by on_menu_item and
  // on_menu_deactivate.
  g_object_set_data(G_OBJECT(menu), kRidKey, GINT_TO_POINTER(static_cast<gint>(rid)));
  g_signal_connect(menu, "deactivate", G_CALLBACK(&GtkBuiltins::on_menu_deactivate), this);
  menus_[rid].widget = menu;
  responder->resolve(std::to_string(rid));
}

void GtkBuiltins::menu_popup(const json& args, const CommandResponderPtr& responder) {
  auto rid = rid_field(args);
  auto it = rid ? menus_.find(*rid) : menus_.end();
  if (it == menus_.end()) {
    responder->reject_text("menu not found");
    return;
  }
  Menu& menu = it->second;
  // A popup still waiting is answered with null before the new responder replaces it, so no call
  // is left waiting.
  if (menu.pending) menu.pending->resolve("null");
  menu.pending = responder;
  // Clears the last popup's choice so a dismissal now answers null.
  menu.has_choice = false;
  gtk_menu_popup_at_pointer(GTK_MENU(menu.widget), last_press_->event);
  // When GTK could not show the menu, it stays hidden and no deactivate signal will answer.
  if (!gtk_widget_get_visible(menu.widget)) {
    // No pointer to show it at (no seat, no grab): treat as dismissed.
    menu.pending.reset();
    responder->resolve("null");
  }
}

void GtkBuiltins::on_menu_item(GtkMenuItem* item, gpointer self) {
  auto* builtins = static_cast<GtkBuiltins*>(self);
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(item));
  // The item's parent is the menu that holds the resource id.
  auto rid = static_cast<std::int64_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(parent), kRidKey)));
  auto it = builtins->menus_.find(rid);
  // A menu already closed by resource_close leaves the activation unrecorded.
  if (it == builtins->menus_.end()) return;
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  // An item created with no id records an empty text, which still counts as a choice.
  it->second.chosen = id ? id : "";
  it->second.has_choice = true;
}

void GtkBuiltins::on_menu_deactivate(GtkMenuShell* shell, gpointer self) {
  // The chosen item is activated right after the menu deactivates; answer
  // once that has happened.
  auto rid = static_cast<std::int64_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(shell), kRidKey)));
  // Defers the answer to an idle so the activate signal fired after deactivation is recorded
  // first; the heap record is freed by answer_menu.
  g_idle_add(&GtkBuiltins::answer_menu, new MenuAnswer{static_cast<GtkBuiltins*>(self), rid});
}

gboolean GtkBuiltins::answer_menu(gpointer data) {
  std::unique_ptr<MenuAnswer> answer(static_cast<MenuAnswer*>(data));
  auto it = answer->builtins->menus_.find(answer->rid);
  // The menu was closed in between; the unique_ptr still frees the record.
  if (it == answer->builtins->menus_.end()) return G_SOURCE_REMOVE;
  Menu& menu = it->second;
  if (menu.pending) {
    // Pending is cleared before resolving, so a later popup or close cannot answer this call
    // again.
    auto responder = std::move(menu.pending);
    menu.pending.reset();
    // A chosen item answers with its id as a JSON string, e.g. "copy" becomes "\"copy\"", and a
    // dismissal answers null.
    responder->resolve(menu.has_choice ? json_text(json(menu.chosen)) : "null");
  }
  return G_SOURCE_REMOVE;
}

void GtkBuiltins::resource_close(const json& args, const CommandResponderPtr& responder) {
  if (auto rid = rid_field(args)) {
    auto it = menus_.find(*rid);
    if (it != menus_.end()) {
      // Answers a popup still waiting before its menu goes.
      if (it->second.pending) it->second.pending->resolve("null");
      gtk_widget_destroy(it->second.widget);
      // Drops the reference taken by g_object_ref_sink in menu_new.
      g_object_unref(it->second.widget);
      menus_.erase(it);
    }
  }
  // Resolves null even when the rid is missing or unknown.
  responder->resolve("null");
}

namespace {

// Lives from show to response; on_dialog_response takes and frees it.
struct DialogCall {
  GtkFileChooserNative* dialog;
  CommandResponderPtr responder;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  std::string answer = "null";
  if (response == GTK_RESPONSE_ACCEPT) {
    // Returns every selected path. multiple answers an array of them; otherwise it answers the
    // first path, or null when there is none.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* node = files; node != nullptr; node = node->next) {
      paths.push_back(static_cast<const char*>(node->data));
    }
    g_slist_free_full(files, g_free);
    if (call->multiple) {
      answer = json_text(paths);
    } else if (!paths.empty()) {
      answer = json_text(paths.front());
    }
  }
  call->responder->resolve(answer);
  // Releases the chooser created by gtk_file_chooser_native_new, after the answer is sent.
  g_object_unref(call->dialog);
}

}  // namespace

namespace {

void add_filters(GtkFileChooser* chooser, const json& options) {
  // Anything but an object with a "filters" array adds no filter.
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& filter_spec : options["filters"]) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_field(filter_spec, "name").c_str());
    if (filter_spec.is_object() && filter_spec.contains("extensions") && filter_spec["extensions"].is_array()) {
      for (const auto& extension : filter_spec["extensions"]) {
        if (!extension.is_string()) continue;
        // "*" stays a catch-all, and any other extension gets "*." in front: "png" gives "*.png".
        std::string pattern = extension.get<std::string>() == "*" ? "*" : "*." + extension.get<std::string>();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    // A filter with no valid extensions is still added, with its name and no patterns.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

json dialog_options(const json& args) {
  // Falls back to an empty object, so the field readers below find no keys.
  return args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"]
                                                                                     : json::object();
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<CommandResponderPtr> responder(static_cast<CommandResponderPtr*>(data));
  (*responder)->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES ? "true" : "false");
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void GtkBuiltins::dialog_save(const json& args, const CommandResponderPtr& responder) {
  json options = dialog_options(args);
  std::string title = text_field(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? "保存文件" : title.c_str(), window_,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before an existing file is replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string default_path = text_field(options, "defaultPath");
  if (!default_path.empty()) {
    // A folder opens as the current folder. A file path is split, e.g. "/home/u/a.txt" into folder
    // "/home/u" and name "a.txt". The folder is used only if it exists, but the name is always
    // proposed.
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else {
      gchar* base = g_path_get_basename(default_path.c_str());
      gchar* folder = g_path_get_dirname(default_path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(base);
      g_free(folder);
    }
  }
  add_filters(chooser, options);
  // Save always answers a single path or null.
  auto* call = new DialogCall{dialog, responder, false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkBuiltins::dialog_message(const json& args, const CommandResponderPtr& responder) {
  std::string message = text_field(args, "message");
  std::string title = text_field(args, "title");
  std::string kind = text_field(args, "kind");
  // Any kind other than "error" or "warning", empty included, shows an information box.
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // "%s" keeps percent signs in the message from being read as format directives.
  GtkWidget* dialog = gtk_message_dialog_new(window_, flags, type, GTK_BUTTONS_OK, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A heap copy of the shared pointer keeps the responder alive until on_message_response frees
  // it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new CommandResponderPtr(responder));
  gtk_widget_show(dialog);
}

void GtkBuiltins::dialog_open(const json& args, const CommandResponderPtr& responder) {
  json options = dialog_options(args);
  bool directory = flag_field(options, "directory", false);
  bool multiple = flag_field(options, "multiple", false);
  std::string title = text_field(options, "title");
  if (title.empty()) title = directory ? "选择文件夹" : "选择文件";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // Restricts choices to local files so every answer is a file-system path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  std::string default_path = text_field(options, "defaultPath");
  if (!default_path.empty()) {
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else {
      // A default path that is not a folder is preselected as the file.
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
  }
  add_filters(chooser, options);
  auto* call = new DialogCall{dialog, responder, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkBuiltins::open_url(const json& args, const CommandResponderPtr& responder) {
  std::string url = text_field(args, "url");
  // The URL must pass opener_allows_url before anything is launched.
  if (!opener_allows_url(url)) {
    responder->reject_text("Not allowed to open url " + url);
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // Uses GLib's message when there is one, and frees the error after copying it.
    std::string message = error ? error->message : "failed to open url";
    if (error) g_error_free(error);
    responder->reject_text(message);
    return;
  }
  responder->resolve("null");
}

void GtkBuiltins::reveal_item(const json& args, const CommandResponderPtr& responder) {
  std::string path = text_field(args, "path");
  // Without "path", the first text in "paths" is used; other entries are not read.
  if (path.empty() && args.is_object() && args.contains("paths") && args["paths"].is_array() &&
      !args["paths"].empty() && args["paths"][0].is_string()) {
    path = args["paths"][0].get<std::string>();
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GFile* parent = g_file_get_parent(file);
  // Opens the folder holding the item, e.g. "/home/u/a.txt" opens "/home/u"; a path with no parent
  // opens itself.
  gchar* uri = g_file_get_uri(parent ? parent : file);
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  // References and the URI are released before answering, on success and failure alike.
  if (parent) g_object_unref(parent);
  g_object_unref(file);
  if (!ok) {
    std::string message = error ? error->message : "failed to reveal the item";
    if (error) g_error_free(error);
    responder->reject_text(message);
    return;
  }
  responder->resolve("null");
}

}  // namespace quorvel
