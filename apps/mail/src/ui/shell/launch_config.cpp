#include "ui/shell/launch_config.h"

#include "suite/resources/mail_registry.h"
#include "ui/message_window/open_messages.h"
#include "ui/shell/mail_app.h"
#include "ui/shell/scenes.h"
#include "zarn_ui/persist.h"

namespace mail {

zarn_ui::LaunchConfig launch_config() {
  zarn_ui::LaunchConfig config;
  config.app_id = "so.zarn.mail";
  for (std::string_view s : scene_names) config.scenes.emplace_back(s);
  config.create = [] { return zarn_ui::WidgetBox(MailApp::create()); };
  config.create_for_scene = [](const zarn_ui::LaunchContext& ctx) {
    return zarn_ui::WidgetBox(
        MailApp::create_for_scene(ctx.scene.value_or(std::string(default_scene))));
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
