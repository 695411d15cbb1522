// The GTK 3 / WebKitGTK 4.1 window host: one frameless window with the web
// view, the page served from the embedded table over the "quorvel" scheme,
// the bridge through the "quorvel" script message handler, and the single
// instance through GtkApplication.
#include "host/gtk/gtk_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/asset_server.h"
#include "host/bridge.h"
#include "host/gtk/gtk_builtins.h"
#include "host/gtk/page_scripts.h"
#include "host/gtk/software_gl.h"
#include "platform/env.h"

namespace quorvel {

namespace {

// The width of the band along the window's border that resizes it.
constexpr int kResizeBorder = 6;

// Forward declaration: PageMailbox keeps a GtkHost pointer and calls its deliver() from flush(),
// which is defined after GtkHost is complete.
class GtkHost;

// Messages for the page, posted from any thread and delivered in order on
// the window's thread.
class PageMailbox {
 public:
  explicit PageMailbox(GtkHost* host) : host_(host) {}
  // Safe to call from any thread: only the queue and the scheduled_ flag are touched, under the
  // mutex. Only the first post after a flush adds an idle source; later posts join the same batch
  // until it runs.
  void post(std::string message);

 private:
  // Idle callback on the main loop's thread; it drains everything queued so far and removes
  // itself.
  static gboolean flush(gpointer self);
  GtkHost* host_;
  std::mutex mutex_;
  std::deque<std::string> queue_;
  // True while an idle flush is pending, so one burst of posts costs a single main-loop wakeup.
  bool scheduled_ = false;
};

// A short-lived handle on the one GTK window, made fresh by GtkAppHandle::window() for each
// request; it does not own the window.
class GtkMainWindow : public HostWindow {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) {}
  // Reads the GDK state, which exists only once the widget is realized. Before that, the answer is
  // an error rather than a guess.
  Result<bool> is_minimized() override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk == nullptr) return make_error("the window is not realized");
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  Result<void> unminimize() override {
    gtk_window_deiconify(window_);
    return {};
  }
  Result<void> show() override {
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  }
  Result<void> set_focus() override {
    // GDK_CURRENT_TIME stands in for the timestamp of a user event, since none is at hand when the
    // app asks for focus.
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return {};
  }

 private:
  GtkWindow* window_;
};

// The application's view of the host; setup code and second-instance handlers receive it as a
// shared pointer.
class GtkAppHandle : public HostAppHandle {
 public:
  explicit GtkAppHandle(GtkHost* host) : host_(host) {}
  // Events whose names fail is_valid_event_name are dropped silently; valid ones go through the
  // mailbox, so emit may be called from any thread.
  void emit(const std::string& event, const std::string& payload_json) override;
  std::optional<std::filesystem::path> resource_folder() const override { return executable_folder(); }
  // Only the main window's label resolves, and only while the window exists. After destroy,
  // window_ is null and this returns nullptr.
  std::shared_ptr<HostWindow> window(std::string_view label) override;

 private:
  GtkHost* host_;
};

class GtkHost : public WindowHost {
 public:
  // The mailbox gets `this` during construction; it only stores the pointer, and nothing is posted
  // before run().
  GtkHost(int argc, char** argv) : argc_(argc), argv_(argv), mailbox_(this) {}
  int run(HostSetup setup) override;

  // Window thread only.
  void deliver(const std::string& message) {
    // After the window is destroyed, view_ is null, so messages still in the mailbox are discarded
    // instead of touching a dead view.
    if (view_ == nullptr) return;
    std::string script = receive_script(message);
    // The script runs without a completion callback, so its result and any script error are
    // ignored.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void post(std::string message) { mailbox_.post(std::move(message)); }
  GtkWindow* main_window() const { return window_; }

 private:
  static gint on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  // Each call builds a new GtkApplication on the configured identifier with the command-line
  // handler connected; the caller owns the reference.
  GtkApplication* new_application(GApplicationFlags flags);
  void create_window(GtkApplication* app);
  WebKitWebContext* prepare_web_context();
  WebKitUserContentManager* new_content_manager();
  GtkWidget* new_window(GtkApplication* app, const WindowSettings& settings);
  void create_view(WebKitWebContext* web_context, WebKitUserContentManager* content, const WindowSettings& settings);
  std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y) const;
  void emit_resized();

  // Kept by value because gtk_init_check may strip GTK's own options from them, and
  // g_application_run then receives the remainder.
  int argc_;
  char** argv_;
  PageMailbox mailbox_;
  HostSetup setup_;
  // Set once in run() from the automation environment variable. It gates the web context's
  // automation permission and the view's is-controlled-by-automation property.
  bool automation_ = false;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<GtkAppHandle> handle_;
  std::unique_ptr<GtkBuiltins> builtins_;
  // Declared after builtins_, so it is destroyed first; the endpoint holds a raw pointer into
  // builtins_. Keep this order.
  std::unique_ptr<BridgeEndpoint> endpoint_;
  // GtkBuiltins reads this through a const pointer. The button handlers are the only writers, and
  // they own the copied GdkEvent in it.
  PointerPress last_press_;
  // Start at zero, so the first configure with a real size always emits a resize.
  int last_width_ = 0;
  int last_height_ = 0;

  friend class GtkAppHandle;
};

void PageMailbox::post(std::string message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(message));
  // The flag is checked and set under the same lock that flush clears it under, so a post racing a
  // flush either joins the batch or schedules the next one, never neither.
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &PageMailbox::flush, this, nullptr);
  }
}

gboolean PageMailbox::flush(gpointer self) {
  auto* box = static_cast<PageMailbox*>(self);
  std::deque<std::string> batch;
  {
    std::lock_guard lock(box->mutex_);
    // The queue is swapped out under the lock and delivered outside it. deliver() therefore never
    // runs with the mutex held, and a post made during delivery starts a fresh batch that runs
    // after this one, which keeps order.
    batch.swap(box->queue_);
    box->scheduled_ = false;
  }
  for (const auto& message : batch) box->host_->deliver(message);
  return G_SOURCE_REMOVE;
}

void GtkAppHandle::emit(const std::string& event, const std::string& payload_json) {
  if (!is_valid_event_name(event)) return;
  host_->post(event_message(event, payload_json));
}

std::shared_ptr<HostWindow> GtkAppHandle::window(std::string_view label) {
  if (label != kMainWindowLabel || host_->window_ == nullptr) return nullptr;
  return std::make_shared<GtkMainWindow>(host_->window_);
}

int GtkHost::run(HostSetup setup) {
  setup_ = std::move(setup);
  // Only the exact value "1" turns automation on; an unset or different value leaves it off.
  automation_ = get_env(kAutomationVariable).value_or("") == "1";
  handle_ = std::make_shared<GtkAppHandle>(this);

  // Without a display GTK would end the process itself; a fatal start-up
  // failure ends it with our own code and message instead.
  if (!gtk_init_check(&argc_, &argv_)) {
    std::fprintf(stderr, "failed to start the application: cannot open display\n");
    return 101;
  }
  // With HANDLES_COMMAND_LINE, the primary instance gets the command-line signal, whether the
  // launch is its own or a later one forwarded to it.
  GtkApplication* app = new_application(G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    // The name is held, but nothing there answers as the running instance
    // (it is still starting, or it is not us): run as a full instance.
    g_clear_error(&error);
    g_object_unref(app);
    // NON_UNIQUE skips the single-instance check, so this registration does not depend on the
    // name's current holder.
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE);
    app = new_application(flags);
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
      std::fprintf(stderr, "failed to start the application: %s\n", error->message);
      g_error_free(error);
      g_object_unref(app);
      return 101;
    }
  }
  // In a later launch that registered as a remote instance, this forwards the command line to the
  // primary and returns that instance's answer as the exit status.
  int status = g_application_run(G_APPLICATION(app), argc_, argv_);
  g_object_unref(app);
  return status;
}

GtkApplication* GtkHost::new_application(GApplicationFlags flags) {
  GtkApplication* app = gtk_application_new(setup_.context.config.identifier.c_str(), flags);
  g_signal_connect(app, "command-line", G_CALLBACK(&GtkHost::on_command_line), this);
  return app;
}

gint GtkHost::on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // A window already existing marks this as a forwarded launch. If the window has been destroyed,
  // window_ is null again and a new window is built instead.
  if (host->window_ != nullptr) {
    // A later launch handed its command line over; it exits with our answer.
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    // The arguments are copied into strings before freeing the GLib array; a missing working
    // directory is passed as an empty string.
    if (host->setup_.on_second_instance) host->setup_.on_second_instance(host->handle_, args, cwd ? cwd : "");
    return 0;
  }
  host->create_window(GTK_APPLICATION(app));
  return 0;
}

void GtkHost::create_window(GtkApplication* app) {
  const ApplicationContext& context = setup_.context;
  // Only the first configured window is built, so the configuration must list at least one.
  const WindowSettings& settings = context.config.windows.front();

  // Order matters here: new_window sets window_ and create_view sets view_, and both are used just
  // below. The builtins need window_, the endpoint needs the builtins, and the page is loaded only
  // once endpoint_ exists, since on_script_message drops messages while it is null.
  WebKitWebContext* web_context = prepare_web_context();
  WebKitUserContentManager* content = new_content_manager();
  GtkWidget* window = new_window(app, settings);
  create_view(web_context, content, settings);
  g_signal_connect(window, "configure-event", G_CALLBACK(&GtkHost::on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkHost::on_window_state), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkHost::on_destroy), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));

  builtins_ = std::make_unique<GtkBuiltins>(window_, &last_press_);
  endpoint_ = std::make_unique<BridgeEndpoint>(context, setup_.command_handler, handle_, builtins_.get());

  webkit_web_view_load_uri(view_, kStartPage);
  gtk_widget_show_all(window);

  // The application's setup hook runs last, when the window is shown and the bridge can already
  // carry events to the page.
  if (setup_.setup) setup_.setup(handle_);
}

// The default web context, serving the page over our scheme and, under
// automation, letting the driver in.
WebKitWebContext* GtkHost::prepare_web_context() {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  // Registers the app scheme on the process-wide default context; every request on that scheme is
  // answered by on_scheme_request.
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, &GtkHost::on_scheme_request, this, nullptr);
  // Marking the scheme secure gives the page a secure context, as https would.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        kAppScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(&GtkHost::on_automation_started), this);
  }
  return web_context;
}

// The page's side of the bridge (the "quorvel" message handler) and the
// script that hands links to us; the caller owns the returned reference.
WebKitUserContentManager* GtkHost::new_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detailed signal name matches the handler registered next, so only messages for "quorvel"
  // reach on_script_message.
  g_signal_connect(content, "script-message-received::quorvel", G_CALLBACK(&GtkHost::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, "quorvel");
  WebKitUserScript* links =
      webkit_user_script_new(kLinkInterceptionScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, links);
  // The content manager keeps its own reference to the script, so this one can go.
  webkit_user_script_unref(links);
  return content;
}

// The application window as the settings describe it, with the program's
// icon; kept as window_.
GtkWidget* GtkHost::new_window(GtkApplication* app, const WindowSettings& settings) {
  GtkWidget* window = gtk_application_window_new(app);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  // Only the minimum size is enforced; the maximum fields of the hints stay unused because only
  // GDK_HINT_MIN_SIZE is set.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_decorated(window_, settings.decorations);
  if (settings.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (settings.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    // The RGBA visual is used only when a compositor is running. Without one, the window keeps its
    // default visual, but it is still made app-paintable.
    if (visual != nullptr && gdk_screen_is_composited(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  const std::string_view icon_png = setup_.context.window_icon_png;
  if (!icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The embedded PNG is decoded in memory. If writing or closing fails, the window keeps the
    // default icon, and the loader, which owns the pixbuf, is released either way.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon_png.data()), icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window_, icon);
    }
    g_object_unref(loader);
  }
  return window;
}

// The web view on the context and content manager (whose reference it
// takes over), with its signals; kept as view_.
void GtkHost::create_view(WebKitWebContext* web_context, WebKitUserContentManager* content,
                          const WindowSettings& settings) {
  // The view is a floating widget until gtk_container_add in create_window sinks it. The property
  // tells WebKit whether an automation session may drive this view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  // The view now holds the content manager, so the reference new_content_manager handed over is
  // dropped here.
  g_object_unref(content);
  if (settings.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    // A fully transparent background, so the window's RGBA visual shows through wherever the page
    // paints nothing.
    webkit_web_view_set_background_color(view_, &clear);
  }
  // Without these masks, the view would not emit the motion, press and release signals connected
  // below.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkHost::on_view_close), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkHost::on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&GtkHost::on_button_release), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&GtkHost::on_motion), this);
}

void GtkHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ServedAsset> served;
  // Requests outside the app's origin get no asset even when the scheme matches; a null path is
  // treated as the root "/".
  if (uri != nullptr && is_app_origin(uri)) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    served = resolve_asset(host->setup_.context.assets, path ? path : "/");
  }
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = static_cast<gint64>(served->bytes.size());
  // The asset bytes are copied into the GBytes, so the stream does not depend on the lifetime of
  // the served value.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  // The length is passed explicitly so WebKit knows the response size without reading the stream
  // to its end.
  webkit_uri_scheme_request_finish(request, stream, size, served->content_type.c_str());
  g_object_unref(stream);
}

void GtkHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // Messages arriving before the endpoint exists, or after the view is gone, are dropped.
  if (host->view_ == nullptr || !host->endpoint_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge accepts only strings; a page posting an object or a number gets no reply.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const gchar* page = webkit_web_view_get_uri(host->view_);
  host->endpoint_->receive(text, kMainWindowLabel, page ? page : "",
                           [host](const std::string& message) { host->post(message); });
  g_free(text);
}

gboolean GtkHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
  // Response decisions fall through to WebKit's default handling by returning FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page stays on the app's own origin: a dropped file or a stray link
  // must not take the window (and the bridge) to another page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_app_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    // New-window requests are always refused. A navigation is refused unless its URI is on the
    // app's origin, so a dropped file or stray link does not take the window elsewhere.
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  // The reported application version is fixed at 0.1.0.
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::on_automation_create_view), self);
}

WebKitWebView* GtkHost::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The automation driver gets the existing view instead of a new one, so a session drives the
  // app's one window.
  return static_cast<GtkHost*>(self)->view_;
}

void GtkHost::on_view_close(WebKitWebView*, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // A page calling window.close() closes the GTK window, which takes the normal close path and
  // ends in on_destroy.
  if (host->window_ != nullptr) gtk_window_close(host->window_);
}

std::optional<GdkWindowEdge> GtkHost::edge_at(GtkWidget* widget, double x, double y) const {
  // No resize band while maximized or when the window is not resizable. Coordinates are relative
  // to the view widget.
  if (window_ == nullptr || gtk_window_is_maximized(window_) || !gtk_window_get_resizable(window_)) return std::nullopt;
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  // Example: an 800×600 view, with a point at x=797, y=2. Since 797 ≥ 794 it is on the right, and
  // 2 < 6 puts it at the top, so the corner test returns NORTH_EAST before any single edge is
  // checked.
  bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean GtkHost::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // Double and triple clicks, which arrive as other event types, are not recorded and never start
  // a resize.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // The previous copy is freed before being replaced, so at most one copied press is held at any
  // time.
  if (host->last_press_.event != nullptr) gdk_event_free(host->last_press_.event);
  host->last_press_ = PointerPress{event->button, event->x_root, event->y_root, event->time, true,
                                   gdk_event_copy(reinterpret_cast<GdkEvent*>(event))};
  if (event->button == GDK_BUTTON_PRIMARY) {
    if (auto edge = host->edge_at(widget, event->x, event->y)) {
      // The window manager takes over the drag from this press. Returning TRUE keeps the press
      // from the page, though it is still recorded as the last press.
      gtk_window_begin_resize_drag(host->window_, *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkHost::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // Only the release of the recorded button clears held; releasing some other button leaves it
  // set.
  if (event->button == host->last_press_.button) host->last_press_.held = false;
  return FALSE;  // the page gets its release as well
}

gboolean GtkHost::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  auto edge = host->edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;  // the page sets its own cursor
  // Ordered like GdkWindowEdge, so the edge value indexes its name directly; for example,
  // NORTH_EAST is 2 and gives "ne-resize".
  static const char* const kCursorNames[] = {"nw-resize", "n-resize", "ne-resize", "w-resize",
                                             "e-resize",  "sw-resize", "s-resize", "se-resize"};
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), kCursorNames[*edge]);
  gdk_window_set_cursor(gdk, cursor);
  // The lookup can fail for a theme lacking the name; a null cursor then falls back to the
  // window's default.
  if (cursor != nullptr) g_object_unref(cursor);
  return TRUE;
}

void GtkHost::emit_resized() {
  int width = 0, height = 0;
  // Reports the window's size as GTK sees it, not the configure event's numbers. For an 800×600
  // window, the payload is {"width":800,"height":600}.
  gtk_window_get_size(window_, &width, &height);
  handle_->emit("quorvel://resize", "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}");
}

gboolean GtkHost::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // Configure events also fire on moves; comparing with the last size makes a move alone emit
  // nothing.
  if (event->width != host->last_width_ || event->height != host->last_height_) {
    host->last_width_ = event->width;
    host->last_height_ = event->height;
    host->emit_resized();
  }
  return FALSE;
}

gboolean GtkHost::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // Maximize and fullscreen changes emit even when the size check in on_configure would not, so
  // the page may receive the same size twice.
  if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
    static_cast<GtkHost*>(self)->emit_resized();
  }
  return FALSE;
}

void GtkHost::on_destroy(GtkWidget*, gpointer self) {
  auto* host = static_cast<GtkHost*>(self);
  // Clearing both pointers turns later mailbox deliveries, window() lookups, view closes, script
  // messages and edge checks into no-ops.
  host->window_ = nullptr;
  host->view_ = nullptr;
}

}  // namespace

std::unique_ptr<WindowHost> make_gtk_host(int argc, char** argv) {
  // Made before the program starts its threads and its web view.
  paint_on_cpu_without_gpu();
  // The GTK host object itself is all that is made here; GTK initialisation and the application
  // wait until run().
  return std::make_unique<GtkHost>(argc, argv);
}

}  // namespace quorvel
