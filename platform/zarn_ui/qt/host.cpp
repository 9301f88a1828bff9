// The Qt host: process entry, the window, the frame timer and offscreen renders.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QInputMethod>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "zarn_ui/desktop_notices.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/i18n.h"
#include "zarn_ui/launch.h"
#include "zarn_ui/qt/access_bridge.h"
#include "zarn_ui/qt/dbus_notices.h"
#include "zarn_ui/qt/event_translate.h"
#include "zarn_ui/qt/qt_clipboard.h"
#include "zarn_ui/qt/qt_file_picker.h"
#include "zarn_ui/qt/qt_image_decoder.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_ui/suite_requests.h"
#include "zarn_ui/suite_socket.h"
#include "zarn_ui/text_input.h"

namespace zarn_ui {
namespace {

class HostApp : public App {
 public:
  void set_window_title(const std::string& title) override { title_ = title; }
  std::string window_title() const override { return title_; }
  zarn_actions::ActionRegistry& action_registry_mut() override { return registry_; }

 private:
  std::string title_;
  zarn_actions::ActionRegistry registry_;
};

bool has_display() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void print_usage(const LaunchConfig& config, std::ostream& out) {
  out << "usage: " << config.app_id
      << " [--scene NAME] [--list-scenes] [--screenshot PATH] [--help]"
      << (config.open_files ? " [FILE ...]" : "")
      << "\n"
         "  --scene NAME       start in a preview scene (see --list-scenes)\n"
         "  --list-scenes      print the preview scene names\n"
         "  --screenshot PATH  render the window to a PNG and exit\n";
  if (config.open_files) out << "  FILE ...           open these files in a window of their own\n";
}

std::optional<std::filesystem::path> data_folder(const std::string& app_id) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "zarn" / app_id;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".local/share/zarn" / app_id;
  return std::nullopt;
}

// The replicated document for this start: kept on disk for the live start,
// a fresh one in memory for preview scenes and files (they never touch user
// data).
persist::Document open_document(const LaunchConfig& config, const LaunchContext& context) {
  if (context.scene || !context.files.empty() || !config.open_persistence ||
      config.options[2] == 0) {
    return {};
  }
  auto folder = data_folder(config.app_id);
  if (!folder) return {};
  auto doc = config.open_persistence(*folder / "replicated");
  if (!doc) {
    std::cerr << config.app_id << ": could not open saved state: " << doc.error() << "\n";
    return {};
  }
  return std::move(*doc);
}

// The root widget for the start asked for. For files, what the application
// could not open goes to `opened` (when given) with the count it shows.
WidgetBox build_root(const LaunchConfig& config, const LaunchContext& context, HostApp& app,
                     OpenedFiles* opened = nullptr) {
  if (!context.files.empty() && config.open_files) {
    OpenedFiles files = config.open_files(context);
    if (files.root && config.after_create) config.after_create(app);
    if (!files.title.empty()) app.set_window_title(files.title);
    WidgetBox root = std::move(files.root);
    if (opened != nullptr) *opened = std::move(files);
    return root;
  }
  WidgetBox root = !context.links.empty() && config.open_links ? config.open_links(context)
                   : context.scene && config.create_for_scene  ? config.create_for_scene(context)
                                                               : config.create();
  if (root && config.after_create) config.after_create(app);
  return root;
}

Size window_size(const LaunchConfig& config, const LaunchContext& context) {
  if (config.window_size) return config.window_size(context);
  return {1280, 800};
}

void trace_first_frame() {
  if (std::getenv("ZARN_UI_TRACE_FIRST_FRAME") == nullptr) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "first-frame-realtime-ns %lld\n",
               static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

class HostWindow : public QWidget {
 public:
  // With `accessible`, the widget tree is served to assistive technologies
  // (the accessibility bridge exists before the window is first shown, so Qt
  // asks it for the window's interface).
  HostWindow(WidgetBox root, ::persist::Document document, qt::QtTextRenderer& text,
             zarn_actions::ActionRegistry& registry, bool accessible)
      : root_(std::move(root)),
        document_(std::move(document)),
        text_(text),
        actions_(registry),
        loop_(*root_, text_, &document_) {
    loop_.set_action_host(&actions_);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (accessible) {
      access_ = std::make_unique<qt::AccessBridge>(
          *this, qt::AccessBridge::Source{
                     [this] { return root_->accessibility(); },
                     [this](std::string_view id, SemanticAction action, std::string_view value) {
                       const bool handled =
                           loop_.perform_semantic_action(id, action, value, Clock::now());
                       if (handled) schedule(std::chrono::milliseconds(0));
                       return handled;
                     }});
    }
    // Workers ask for a frame from their own threads: post to this thread.
    loop_.waker()->set_notify([this] {
      QMetaObject::invokeMethod(
          this, [this] { schedule(std::chrono::milliseconds(0)); }, Qt::QueuedConnection);
    });
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { frame(); });
    save_timer_.setInterval(2000);
    QObject::connect(&save_timer_, &QTimer::timeout, [this] { save_document(); });
    save_timer_.start();
    // While an invocation from the suite socket waits for its result.
    suite_poll_.setInterval(100);
    QObject::connect(&suite_poll_, &QTimer::timeout, [this] {
      if (serve_suite()) schedule(std::chrono::milliseconds(0));
    });
  }
  ~HostWindow() override {
    suite_.reset();  // its listener thread posts to this window
    loop_.waker()->set_notify(nullptr);
    access_.reset();
    save_document();
  }

  // Other programs of this user reach the application's resources, actions
  // and search through its socket. Without one (no runtime folder, an unsafe
  // one, another instance running) the window runs on alone.
  void open_suite_socket(const std::string& app_id) {
    auto wake = [this] {
      QMetaObject::invokeMethod(
          this, [this] { schedule(std::chrono::milliseconds(0)); }, Qt::QueuedConnection);
    };
    auto path = suite_socket_path(app_id);
    auto socket = path ? SuiteSocket::start(*path, wake)
                       : std::expected<std::unique_ptr<SuiteSocket>, std::string>(std::unexpect,
                                                                                  path.error());
    if (!socket) {
      std::cerr << app_id << ": not reachable by other programs: " << socket.error() << "\n";
      return;
    }
    suite_ = std::move(*socket);
    suite_requests_.emplace(app_id);
  }

  // Brought forward by the user's asking elsewhere (a notice clicked): shown
  // again if minimised, raised and given the keyboard.
  void bring_forward() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    schedule(std::chrono::milliseconds(0));
  }

  // Whether the window has the desktop's focus, as it stands once shown;
  // from here on told by activation changes. NB: the keyboard stays with the
  // window where nothing activates windows (a display without a window
  // manager), as key events still reach it there.
  void follow_activation() { loop_.set_desktop_active(isActiveWindow()); }

  void schedule(std::chrono::milliseconds delay) {
    if (!timer_.isActive() || timer_.remainingTime() > delay.count()) {
      timer_.start(static_cast<int>(delay.count()));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter qp(this);
    qt::QtPainter painter(qp, text_);
    loop_.paint(painter, Clock::now());
    if (!first_painted_) {
      first_painted_ = true;
      trace_first_frame();
    }
    loop_.finish_frame();
    if (access_) access_->frame_done();
    update_input_method();
    plan_next();
  }
  void resizeEvent(QResizeEvent*) override {
    loop_.resize({static_cast<float>(width()), static_cast<float>(height())});
    schedule(std::chrono::milliseconds(0));
  }
  void keyPressEvent(QKeyEvent* e) override { deliver(qt::translate_key(*e, true)); }
  void keyReleaseEvent(QKeyEvent* e) override { deliver(qt::translate_key(*e, false)); }
  // Qt reports positions in device-independent pixels, already divided by the
  // screen's device pixel ratio, which is the window's scale factor here.
  void mousePressEvent(QMouseEvent* e) override { deliver(qt::translate_mouse(*e, 1.0)); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { deliver(qt::translate_mouse(*e, 1.0)); }
  void mouseReleaseEvent(QMouseEvent* e) override { deliver(qt::translate_mouse(*e, 1.0)); }
  void mouseMoveEvent(QMouseEvent* e) override { deliver(qt::translate_mouse(*e, 1.0)); }
  void wheelEvent(QWheelEvent* e) override { deliver(qt::translate_wheel(*e, 1.0)); }
  void enterEvent(QEnterEvent* e) override {
    const QPointF p = e->position();
    deliver(PointerEnter{{static_cast<float>(p.x()), static_cast<float>(p.y())}});
  }
  void leaveEvent(QEvent*) override { deliver(PointerLeave{}); }
  void focusInEvent(QFocusEvent*) override { deliver(FocusIn{}); }
  void focusOutEvent(QFocusEvent*) override { deliver(FocusOut{}); }
  // The window gains or loses the desktop's focus even where the widget
  // itself is not given the keyboard.
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange) {
      if (isActiveWindow()) {
        deliver(FocusIn{});
      } else {
        deliver(FocusOut{});
      }
    }
    QWidget::changeEvent(e);
  }
  void inputMethodEvent(QInputMethodEvent* e) override {
    for (const Event& ev : qt::translate_input_method(*e, composing_)) {
      if (const auto* pre = std::get_if<Preedit>(&ev)) composing_ = !pre->text.empty();
      deliver(ev);
    }
    e->accept();
  }
  // The input method serves the focused widget when it takes typed text:
  // its candidate window goes by that widget's caret, and a password field
  // asks for no prediction and no learning.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    const Widget* focused = loop_.focused();
    const std::optional<Rect> caret = focused ? focused->text_caret_rect() : std::nullopt;
    switch (query) {
      case Qt::ImEnabled:
        return caret.has_value();
      case Qt::ImCursorRectangle:
      case Qt::ImAnchorRectangle:
        if (!caret) return QRectF();
        return QRectF(caret->left, caret->top, caret->width(), caret->height());
      case Qt::ImHints: {
        const auto* input = dynamic_cast<const TextInput*>(focused);
        if (input && input->is_password()) {
          return static_cast<int>(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        }
        return static_cast<int>(Qt::ImhNone);
      }
      default:
        return QWidget::inputMethodQuery(query);
    }
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the widgets

 private:
  void deliver(std::optional<Event> event) {
    if (!event) return;
    loop_.dispatch(*event);
    show_cursor();
    update_input_method();
    if (loop_.wants_frame()) schedule(std::chrono::milliseconds(0));
  }
  // Tells the input method when focus or the caret moved. A composition does
  // not follow focus to another widget: the input method starts afresh there.
  void update_input_method() {
    const Widget* focused = loop_.focused();
    const std::optional<Rect> caret = focused ? focused->text_caret_rect() : std::nullopt;
    if (focused == im_focus_ && caret == im_caret_) return;
    QInputMethod* im = QGuiApplication::inputMethod();
    if (focused != im_focus_ && composing_) {
      im->reset();
      composing_ = false;
    }
    const bool enabled_changed = caret.has_value() != im_caret_.has_value();
    im_focus_ = focused;
    im_caret_ = caret;
    if (enabled_changed) {
      // Qt reads ImEnabled again on a focus-object change; tell it directly.
      im->update(Qt::ImEnabled | Qt::ImHints | Qt::ImCursorRectangle);
    } else {
      im->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
    }
  }
  void frame() {
    // Qt positions are in device-independent pixels already; the ratio is
    // what layout rounds to.
    loop_.set_scale(static_cast<float>(devicePixelRatioF()));
    serve_suite();
    loop_.run_frame(Clock::now());
    show_cursor();
    if (loop_.frame_paints()) {
      update();  // paintEvent draws, finishes the frame and plans the next
    } else {
      // Nothing new to draw: the frame ends here, and a wait costs no paint.
      loop_.finish_frame();
      if (access_) access_->frame_done();
      plan_next();
    }
  }
  // Answers the suite socket's requests before the frame, so what they change
  // is laid out and drawn in it. True when anything was handled.
  bool serve_suite() {
    if (!suite_) return false;
    SyncContext ctx = loop_.suite_context(Clock::now());
    const bool handled = suite_requests_->serve(*suite_, *root_, ctx);
    if (handled) loop_.suite_request_done(ctx);
    if (suite_requests_->has_pending() != suite_poll_.isActive()) {
      if (suite_requests_->has_pending()) {
        suite_poll_.start();
      } else {
        suite_poll_.stop();
      }
    }
    return handled;
  }
  void show_cursor() {
    const Qt::CursorShape shape = qt::cursor_shape(loop_.cursor());
    if (cursor().shape() != shape) setCursor(shape);
  }
  void plan_next() {
    if (loop_.wants_frame()) {
      schedule(std::chrono::milliseconds(16));
    } else if (auto at = loop_.wake_at()) {
      auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*at - Clock::now());
      schedule(std::max(delay, std::chrono::milliseconds(0)));
    }
  }
  void save_document() {
    if (!document_.dirty()) return;
    if (auto r = document_.save(); !r) std::cerr << "could not save state: " << r.error() << "\n";
  }

  WidgetBox root_;
  ::persist::Document document_;
  qt::QtTextRenderer& text_;
  zarn_actions::ActionHost actions_;
  FrameLoop loop_;
  QTimer timer_, save_timer_, suite_poll_;
  std::unique_ptr<SuiteSocket> suite_;
  std::optional<SuiteRequests> suite_requests_;
  bool first_painted_ = false;
  bool composing_ = false;
  const Widget* im_focus_ = nullptr;
  std::optional<Rect> im_caret_;
  std::unique_ptr<qt::AccessBridge> access_;
};

qt::QtTextRenderer& shared_renderer() {
  static qt::QtTextRenderer renderer;
  install_shared_text(&renderer);
  install_image_decoder(qt::image_decoder());
  return renderer;
}

}  // namespace

namespace launch {

std::optional<std::string> link_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool more = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && (i == 0 || !more)) return std::nullopt;
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

std::optional<std::string> local_path_of_file_url(std::string_view url) {
  if (link_scheme(url) != "file") return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/")) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '?' || rest[i] == '#') break;
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    auto hex = [&](std::size_t at) -> int {
      if (at >= rest.size()) return -1;
      const char c = rest[at];
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = hex(i + 1), lo = hex(i + 2);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return path;
}

CommandLine parse_command_line(const std::vector<std::string>& args,
                               const std::vector<std::string>& url_schemes) {
  CommandLine cl;
  const auto handled = [&](const std::string& scheme) {
    return std::find(url_schemes.begin(), url_schemes.end(), scheme) != url_schemes.end();
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended) {
      cl.files.push_back(a);
      continue;
    }
    const auto scheme = link_scheme(a);
    if (scheme && handled(*scheme)) {
      cl.links.push_back(a);
      continue;
    }
    // A desktop's launcher names local files as file: URLs: the path.
    if (scheme == "file") {
      if (auto path = local_path_of_file_url(a)) {
        cl.files.push_back(std::move(*path));
        continue;
      }
    }
    if ((!a.starts_with("-") && !a.empty()) || a == "-") {
      cl.files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    auto value = [&](std::optional<std::string>& slot) {
      if (i + 1 >= args.size()) {
        cl.error = a + " needs a value";
      } else {
        slot = args[++i];
      }
    };
    if (a == "--scene")
      value(cl.scene);
    else if (a.starts_with("--scene="))
      cl.scene = a.substr(8);
    else if (a == "--screenshot")
      value(cl.screenshot);
    else if (a.starts_with("--screenshot="))
      cl.screenshot = a.substr(13);
    else if (a == "--list-scenes")
      cl.list_scenes = true;
    else if (a == "--help" || a == "-h")
      cl.help = true;
    else
      cl.error = "unknown argument \"" + a + "\"";
    if (cl.error) break;
  }
  return cl;
}

}  // namespace launch

namespace {

// Renders a built window offscreen until no work is pending or `limit`
// passes, then writes the PNG.
std::expected<Size, std::string> render_root_to_png(WidgetBox root, HostApp& app,
                                                    ::persist::Document document, Size size,
                                                    const std::filesystem::path& png,
                                                    std::chrono::milliseconds limit) {
  qt::QtTextRenderer& text = shared_renderer();
  const int w = std::max(1, static_cast<int>(size.width));
  const int h = std::max(1, static_cast<int>(size.height));
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);

  FrameLoop loop(*root, text, &document);
  zarn_actions::ActionHost actions(app.action_registry_mut());
  loop.set_action_host(&actions);
  loop.resize({static_cast<float>(w), static_cast<float>(h)});
  // A picture shows a focused field's caret; its blinking is not work to wait for.
  struct SteadyCarets {
    SteadyCarets() { TextInput::set_carets_blink(false); }
    ~SteadyCarets() { TextInput::set_carets_blink(true); }
  } steady;
  const Instant deadline = Clock::now() + limit;
  for (;;) {
    loop.run_frame(Clock::now());
    image.fill(Qt::transparent);
    {
      QPainter qp(&image);
      qt::QtPainter painter(qp, text);
      loop.paint(painter, Clock::now());
    }
    if (loop.frames() == 1) trace_first_frame();
    loop.finish_frame();
    QCoreApplication::processEvents();
    const Instant now = Clock::now();
    if (now >= deadline) break;
    if (loop.wants_frame()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      continue;
    }
    auto at = loop.wake_at();
    if (!at || *at >= deadline) break;
    loop.waker()->wait_until(*at);
  }
  std::error_code ec;
  if (png.has_parent_path()) std::filesystem::create_directories(png.parent_path(), ec);
  if (!image.save(QString::fromStdString(png.string()), "PNG")) {
    return std::unexpected("could not write " + png.string());
  }
  return Size{static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace

namespace launch {

std::expected<Size, std::string> render_to_png(const LaunchConfig& config,
                                               const LaunchContext& context,
                                               const std::filesystem::path& png,
                                               std::chrono::milliseconds limit) {
  shared_renderer();
  HostApp app;
  ::persist::Document document = open_document(config, context);
  WidgetBox root = build_root(config, context, app);
  if (!root) return std::unexpected("the application built no window");
  return render_root_to_png(std::move(root), app, std::move(document), window_size(config, context),
                            png, limit);
}

}  // namespace launch

namespace {

// The process's own arguments, kept alive for QApplication, which wants them
// for the whole run.
struct ProcessArguments {
  int argc = 0;
  char** argv = nullptr;
  std::vector<std::string> args;  // without the program name
};

// The entry point hands over no arguments: read them from the kernel.
ProcessArguments read_process_arguments(const LaunchConfig& config) {
  static std::vector<std::string> storage;
  static std::vector<char*> pointers;
  if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    std::string all;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      storage.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  if (storage.empty()) storage.push_back(config.app_id);
  for (auto& s : storage) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  ProcessArguments out;
  out.argc = static_cast<int>(storage.size());
  out.argv = pointers.data();
  out.args.assign(storage.begin() + 1, storage.end());
  return out;
}

// Answers --help, --list-scenes and a bad command line, each ending the
// process; returns only when a window or a screenshot is wanted.
void answer_informational_or_exit(const LaunchConfig& config, launch::CommandLine cl) {
  if (!cl.error && !cl.files.empty() && !config.open_files) {
    cl.error = "unknown argument \"" + cl.files.front() + "\"";
  }
  if (!cl.error && !cl.links.empty() && !config.open_links) {
    cl.error = "unknown argument \"" + cl.links.front() + "\"";
  }
  if (!cl.error && !cl.files.empty() && cl.scene) {
    cl.error = "a scene and files cannot be shown together";
  }
  if (!cl.error && !cl.files.empty() && !cl.links.empty()) {
    cl.error = "files and links cannot be opened together";
  }
  if (cl.error) {
    std::cerr << config.app_id << ": " << *cl.error << "\n";
    print_usage(config, std::cerr);
    std::exit(2);
  }
  if (cl.help) {
    print_usage(config, std::cout);
    std::exit(0);
  }
  if (cl.list_scenes) {
    for (const auto& s : config.scenes) std::cout << s << "\n";
    std::exit(0);
  }
}

LaunchContext context_or_exit(const LaunchConfig& config, const launch::CommandLine& cl) {
  LaunchContext context;
  if (cl.scene) {
    if (config.scene_allowed && !config.scene_allowed(*cl.scene)) {
      std::cerr << config.app_id << ": scene \"" << *cl.scene << "\" is not available\n";
      std::exit(2);
    }
    context.scene = cl.scene;
  }
  context.files.assign(cl.files.begin(), cl.files.end());
  context.links = cl.links;
  return context;
}

// Offscreen rendering needs the offscreen platform and a private runtime
// folder, which a machine without a session lacks.
void prepare_offscreen_environment() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
  // One folder per user, private to them, reused by later runs.
  const std::string dir = "/tmp/zarn-runtime-" + std::to_string(::getuid());
  struct stat st {};
  if ((::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && ::lstat(dir.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
}

// Without a display: the scene asked for (else the first) as
// "zarn-<app>-<scene>.png" in the current folder.
std::string default_screenshot_path(const LaunchConfig& config, LaunchContext& context) {
  const std::string name = config.app_id.substr(config.app_id.rfind('.') + 1);
  // Files: "zarn-<app>-<first file's stem>.png".
  if (!context.files.empty()) {
    return (std::filesystem::current_path() /
            ("zarn-" + name + "-" + context.files.front().stem().string() + ".png"))
        .string();
  }
  if (!context.scene && !config.scenes.empty()) context.scene = config.scenes.front();
  return (std::filesystem::current_path() /
          ("zarn-" + name + "-" + context.scene.value_or("live") + ".png"))
      .string();
}

[[noreturn]] void write_screenshot_and_exit(const LaunchConfig& config,
                                            const LaunchContext& context, const std::string& path) {
  auto written = launch::render_to_png(config, context, path);
  if (!written) {
    std::cerr << config.app_id << ": " << written.error() << "\n";
    std::exit(1);
  }
  std::cout << std::filesystem::absolute(path).string() << "\n";
  std::cout.flush();
  std::exit(0);
}

// The live window's clipboard and file chooser are the desktop's, from
// before the first widget is built until the window is gone.
class DesktopServices {
 public:
  explicit DesktopServices(const std::string& app_id)
      : notices_(std::make_shared<qt::DBusNotices>(app_id)) {
    install_shared_clipboard(&clipboard_);
    install_file_picker(std::make_shared<qt::QtFilePicker>());
    install_desktop_notices(notices_);
  }
  ~DesktopServices() {
    install_desktop_notices(nullptr);
    install_file_picker(nullptr);
    install_shared_clipboard(nullptr);
  }
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  qt::DBusNotices& notices() { return *notices_; }

 private:
  qt::QtClipboard clipboard_;
  std::shared_ptr<qt::DBusNotices> notices_;
};

// Runs the window until it closes; returns the application's status.
// Shows a built window until it closes; only the live start and preview
// scenes are offered to other programs through the suite socket.
// A notice the user activates brings the window forward.
int show_window(const LaunchConfig& config, const LaunchContext& context, QApplication& qapp,
                WidgetBox root, HostApp& app, ::persist::Document document,
                DesktopServices* desktop) {
  qt::QtTextRenderer& text = shared_renderer();
  const Size size = window_size(config, context);
  HostWindow window(std::move(root), std::move(document), text, app.action_registry_mut(),
                    config.options[3] != 0);
  window.setWindowTitle(QString::fromStdString(app.window_title()));
  window.resize(static_cast<int>(size.width), static_cast<int>(size.height));
  window.show();
  window.follow_activation();
  struct ActivationHook {
    DesktopServices* desktop;
    ~ActivationHook() {
      if (desktop) desktop->notices().set_on_activated(nullptr);
    }
  } hook{desktop};
  if (desktop) {
    if (!app.window_title().empty()) desktop->notices().set_app_name(app.window_title());
    desktop->notices().set_on_activated([&window] { window.bring_forward(); });
  }
  if (context.files.empty()) window.open_suite_socket(config.app_id);
  window.schedule(std::chrono::milliseconds(0));
  return qapp.exec();
}

int run_window(const LaunchConfig& config, const LaunchContext& context, QApplication& qapp) {
  shared_renderer();
  DesktopServices desktop(config.app_id);
  HostApp app;
  ::persist::Document document = open_document(config, context);
  WidgetBox root = build_root(config, context, app);
  if (!root) {
    std::cerr << config.app_id << ": the application built no window\n";
    return 1;
  }
  return show_window(config, context, qapp, std::move(root), app, std::move(document), &desktop);
}

// Files named on the command line: each one that could not be opened is
// said on standard error. A screenshot is written only when some file could
// be shown, and its status says whether all could.
[[noreturn]] void open_files_and_exit(const LaunchConfig& config, const LaunchContext& context,
                                      const std::optional<std::string>& screenshot,
                                      QApplication& qapp) {
  shared_renderer();
  std::optional<DesktopServices> desktop;
  if (!screenshot) desktop.emplace(config.app_id);
  HostApp app;
  OpenedFiles opened;
  WidgetBox root = build_root(config, context, app, &opened);
  for (const std::string& problem : opened.problems) {
    std::cerr << config.app_id << ": " << problem << "\n";
  }
  std::cerr.flush();
  if (!root) {
    std::cerr << config.app_id << ": the application built no window\n";
    std::exit(1);
  }
  if (screenshot) {
    if (opened.opened == 0) std::exit(1);
    auto written = render_root_to_png(std::move(root), app, {}, window_size(config, context),
                                      *screenshot, std::chrono::milliseconds(2000));
    if (!written) {
      std::cerr << config.app_id << ": " << written.error() << "\n";
      std::exit(1);
    }
    std::cout << std::filesystem::absolute(*screenshot).string() << "\n";
    std::cout.flush();
    std::exit(opened.problems.empty() ? 0 : 1);
  }
  const int status = show_window(config, context, qapp, std::move(root), app, {},
                                 desktop ? &*desktop : nullptr);
  std::exit(status);
}

[[noreturn]] void run_window_and_exit(const LaunchConfig& config, const LaunchContext& context,
                                      QApplication& qapp) {
  // The window (and with it the application) is gone before the process
  // exits, so its state is saved and its temporary files are removed.
  const int status = run_window(config, context, qapp);
  std::exit(status);
}

}  // namespace

void run_or_exit(LaunchConfig config) {
  ProcessArguments process = read_process_arguments(config);
  launch::CommandLine cl = launch::parse_command_line(process.args, config.url_schemes);
  answer_informational_or_exit(config, cl);
  LaunchContext context = context_or_exit(config, cl);

  const bool headless = !has_display();
  // Links go to the window already open when there is one.
  if (!context.links.empty() && !context.scene && !cl.screenshot && !headless &&
      config.hand_over_links && config.hand_over_links(context)) {
    std::exit(0);
  }
  if (headless || cl.screenshot) prepare_offscreen_environment();
  // Nothing to show a window on: render the scene asked for instead.
  if (headless && !cl.screenshot) cl.screenshot = default_screenshot_path(config, context);

  // The window's class (X11 WM_CLASS) and its Wayland app id are the app id,
  // which also names the desktop entry, so a task bar matches the window to
  // its entry.
  QCoreApplication::setApplicationName(QString::fromStdString(config.app_id));
  QGuiApplication::setDesktopFileName(QString::fromStdString(config.app_id));
  QApplication qapp(process.argc, process.argv);
  if (I18nManager::global().current_locale().empty()) {
    I18nManager::global().init(I18nManager::locale_from_environment());
  }
  if (!context.files.empty()) open_files_and_exit(config, context, cl.screenshot, qapp);
  if (cl.screenshot) write_screenshot_and_exit(config, context, *cl.screenshot);
  run_window_and_exit(config, context, qapp);
}

}  // namespace zarn_ui
