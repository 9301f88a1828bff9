#include "ui/shell/launch_config.h"

#include <iostream>

#include "suite/resources/mail_registry.h"
#include "ui/message_window/open_messages.h"
#include "ui/shell/links.h"
#include "ui/shell/mail_app.h"
#include "ui/shell/scenes.h"
#include "zarn_ui/persist.h"

namespace mail {
namespace {
// Names the desktop entry, the window's class and the suite socket too.
constexpr std::string_view app_id = "so.zarn.mail";
}  // namespace

zarn_ui::LaunchConfig launch_config() {
  zarn_ui::LaunchConfig config;
  config.app_id = std::string(app_id);
  for (std::string_view s : scene_names) config.scenes.emplace_back(s);
  config.create = [] { return zarn_ui::WidgetBox(MailApp::create()); };
  config.create_for_scene = [](const zarn_ui::LaunchContext& ctx) {
    return zarn_ui::WidgetBox(
        MailApp::create_for_scene(ctx.scene.value_or(std::string(default_scene))));
  };
  // `zarn-mail 'mailto:…'`: the composer filled from the link, in the Mail
  // already running when there is one, else in this one.
  config.url_schemes = {"mailto"};
  config.hand_over_links = [](const zarn_ui::LaunchContext& ctx) {
    return hand_over_links(app_id, ctx.links);
  };
  config.open_links = [](const zarn_ui::LaunchContext& ctx) {
    auto app = ctx.scene ? MailApp::create_for_scene(*ctx.scene) : MailApp::create();
    for (const std::string& link : ctx.links) {
      if (auto opened = app->compose_link(link); !opened) {
        std::cerr << "zarn-mail: " << opened.error() << "\n";
      }
    }
    return zarn_ui::WidgetBox(std::move(app));
  };
  // `zarn-mail FILE.eml …`: saved messages in a window of their own.
  config.open_files = [](const zarn_ui::LaunchContext& ctx) {
    return open_message_window(ctx.files);
  };
  config.after_create = [](zarn_ui::App& app) {
    app.set_window_title("Mail");
    register_mail_actions(app.action_registry_mut());
  };
  config.window_size = [](const zarn_ui::LaunchContext& ctx) {
    if (!ctx.files.empty()) return zarn_ui::Size{960, 900};
    // The live start opens at the size the window last had.
    if (!ctx.scene) {
      const LocalState local = load_compose_format(StorageLocation::default_root());
      if (local.window) {
        return zarn_ui::Size{static_cast<float>(local.window->width),
                             static_cast<float>(local.window->height)};
      }
    }
    return scene_size(ctx.scene.value_or(std::string(default_scene)));
  };
  config.scene_allowed = [](std::string_view) { return true; };
  config.open_persistence = zarn_ui::persist::open;
  config.options = {1, 0, 1, 1};
  return config;
}

}  // namespace mail
