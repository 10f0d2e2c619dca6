// An icon made while no tray exists. It keeps what it was last told and
// docks on the first road that appears (XEmbed first, as at start); from
// then on the docked icon follows its own road's restarts.
#include <memory>
#include <optional>
#include <string>

#include "trellis/app/rgba_image.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/tray_hosts.h"
#include "trellis/backend/gtk/tray_icon.h"

namespace trellis::backend::gtk {
namespace {

class WaitingTrayIcon final : public TrayPeer {
 public:
  WaitingTrayIcon(GtkBackend& backend, const TraySpec& blueprint) : backend_(backend) {
    keep(blueprint);
    listener_ = backend_.tray_hosts().listen([this](TrayNews news) { on_news(news); });
  }

  ~WaitingTrayIcon() override {
    if (!docked_) backend_.tray_hosts().unlisten(listener_);
  }

  Result<void, BackendError> update(const TraySpec& blueprint, bool visible) override {
    if (docked_) return docked_->update(blueprint, visible);
    keep(blueprint);
    visible_ = visible;
    return {};
  }

  std::optional<PhysicalRect> icon_rect() const override {
    return docked_ ? docked_->icon_rect() : std::nullopt;
  }

  void popup_menu(PhysicalPoint at) override {
    if (docked_) docked_->popup_menu(at);
  }

 private:
  void keep(const TraySpec& blueprint) {
    id_ = blueprint.id;
    icon_.reset();
    if (blueprint.icon != nullptr) {
      const auto pixels = blueprint.icon->pixels();
      auto copy = app::RgbaImage::owned({pixels.begin(), pixels.end()}, blueprint.icon->width(),
                                        blueprint.icon->height());
      if (copy) icon_ = std::move(copy).value();
    }
    tooltip_ = blueprint.tooltip;
    title_ = blueprint.title;
    menu_ = blueprint.menu;
  }

  void on_news(TrayNews news) {
    TraySpec blueprint{id_, icon_ ? &*icon_ : nullptr, tooltip_, title_, menu_};
    Result<std::unique_ptr<TrayPeer>, BackendError> made = Err(BackendError{"no tray"});
    if (news == TrayNews::kXEmbedTray && xembed_tray_present()) {
      made = make_xembed_tray_icon(backend_, blueprint);
    } else if (news != TrayNews::kXEmbedTray && status_notifier_host_present()) {
      made = make_status_notifier_icon(backend_, blueprint);
    }
    // A tray that refuses the icon leaves it waiting for the next.
    if (!made) return;
    docked_ = std::move(made).value();
    if (!visible_) (void)docked_->update(blueprint, false);
    backend_.tray_hosts().unlisten(listener_);
  }

  GtkBackend& backend_;
  std::string id_;
  std::optional<app::RgbaImage> icon_;
  std::optional<std::string> tooltip_;
  std::optional<std::string> title_;
  MenuPeer* menu_ = nullptr;
  bool visible_ = true;
  TrayHosts::ListenerId listener_ = 0;
  std::unique_ptr<TrayPeer> docked_;
};

}  // namespace

std::unique_ptr<TrayPeer> make_waiting_tray_icon(GtkBackend& backend, const TraySpec& blueprint) {
  return std::make_unique<WaitingTrayIcon>(backend, blueprint);
}

}  // namespace trellis::backend::gtk
