#pragma once
// Process entry: an application fills a LaunchConfig and hands it to
// run_or_exit(), which owns the process from then on.
//
// Command line understood by every application:
//   --scene NAME        build the named preview scene instead of the live start
//   --list-scenes       print the scene names, one per line, and exit
//   --screenshot PATH   build, run frames until no work is pending (or 2 s),
//                       write a PNG of the window at scale 1 and exit
//   --help
//   LINK …              links whose scheme is among LaunchConfig::url_schemes
//                       (applications that open links only): handed to an
//                       instance already running when it takes them, else
//                       the live start (or --scene's) opens them
//   FILE …              open these files (applications that open files only);
//                       "--" ends the options, so a file may start with "-"
// Files are shown like a preview scene as far as the host goes: no saved
// state is opened or written and the window is not offered to other
// programs. Why a file could not be opened is printed on standard error;
// when none could be and no window would show it (a screenshot, no display),
// the process exits with status 1 and writes nothing. A screenshot of a
// window where some files could not be opened exits with status 1 too.
// Without a display (no DISPLAY / WAYLAND_DISPLAY) and without --screenshot,
// the scene asked for (default: the first scene) is rendered to
// "<app>-<scene>.png" in the working folder, whose path is printed.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "persist/persist.h"
#include "zarn_actions/registry.h"
#include "zarn_ui/geometry.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

struct LaunchContext {
  std::optional<std::string> scene;          // absent for the live start
  std::vector<std::filesystem::path> files;  // named on the command line
  std::vector<std::string> links;            // named on the command line, in order
};

// The window an application built over the files named on the command line,
// and one sentence for each file it could not open.
struct OpenedFiles {
  WidgetBox root;
  std::string title;  // the window's title, when not the application's
  std::vector<std::string> problems;
  std::size_t opened = 0;  // how many files are shown
};

// The host application object handed to the creation hook.
class App {
 public:
  virtual ~App() = default;
  virtual void set_window_title(const std::string& title) = 0;
  virtual std::string window_title() const = 0;
  // Where the application registers the action types it executes.
  virtual zarn_actions::ActionRegistry& action_registry_mut() = 0;
};

using PersistOpener =
    std::function<std::expected<::persist::Document, std::string>(const std::filesystem::path&)>;

struct LaunchConfig {
  std::string app_id;
  // Lists offered to the suite: MIME types and URL schemes handled, services
  // provided, permissions asked for.
  std::vector<std::string> mime_types, url_schemes, services, permissions;
  std::vector<std::string> scenes;
  std::function<WidgetBox()> create;
  std::function<WidgetBox(const LaunchContext&)> create_for_scene;
  // Links named on the command line: hand_over_links gives them to an
  // instance already running and says whether it took them (not asked for
  // screenshots and scenes); otherwise open_links builds the window that
  // opens them. Unset, such arguments are refused as unknown.
  std::function<bool(const LaunchContext&)> hand_over_links;
  std::function<WidgetBox(const LaunchContext&)> open_links;
  // Builds the window over LaunchContext::files; unset, file arguments are
  // refused as unknown.
  std::function<OpenedFiles(const LaunchContext&)> open_files;
  std::function<void(App&)> after_create;
  std::function<Size(const LaunchContext&)> window_size;
  // Which scenes may be built from the command line.
  std::function<bool(std::string_view)> scene_allowed;
  // Opens the replicated document kept for the application.
  PersistOpener open_persistence;
  // Option bytes: [0] window resizable, [1] start full screen,
  // [2] keep the replicated document on disk, [3] accessibility bridge on.
  std::array<std::uint8_t, 4> options{1, 0, 1, 1};
};

// Never returns: exits with the application's status.
[[noreturn]] void run_or_exit(LaunchConfig config);

// The parts of run_or_exit that tests drive without exiting the process.
namespace launch {

struct CommandLine {
  std::optional<std::string> scene;
  std::optional<std::string> screenshot;
  bool list_scenes = false;
  bool help = false;
  std::vector<std::string> files;  // the arguments that are not options
  std::vector<std::string> links;  // arguments with one of the schemes asked for
  std::optional<std::string> error;
};
// An argument "SCHEME:…" whose scheme (any case, two characters or more, so
// that no drive letter counts) is in `url_schemes` is a link.
CommandLine parse_command_line(const std::vector<std::string>& args,
                               const std::vector<std::string>& url_schemes = {});
// The scheme of "SCHEME:…" in lower case, when the text starts with one.
std::optional<std::string> link_scheme(std::string_view text);
// The local path a "file:" URL names ("file:///p", "file://localhost/p",
// "file:/p", escapes decoded); none for another host or a malformed one.
// parse_command_line reads such an argument as its path, unless the
// application handles the "file" scheme itself.
std::optional<std::string> local_path_of_file_url(std::string_view url);

// Builds the root widget for a scene (or the live start) and renders frames
// until no work is pending or `limit` passes, then writes a PNG. Returns the
// image size written, or an error.
std::expected<Size, std::string> render_to_png(const LaunchConfig& config,
                                               const LaunchContext& context,
                                               const std::filesystem::path& png,
                                               std::chrono::milliseconds limit =
                                                   std::chrono::milliseconds(2000));

inline void run_or_exit(LaunchConfig config) { zarn_ui::run_or_exit(std::move(config)); }

}  // namespace launch
}  // namespace zarn_ui
