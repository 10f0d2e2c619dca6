/*
 * Gives pages commands over tray icons through a CommandPlugin named "tray". One TrayBook,
 * captured by every command, finds icons by id: it keeps weak references to every icon a page has
 * reached, and strong references to the application's own icons once a page takes them over,
 * dropping those when the resource table clears. Each icon is a TrayResource placed in the
 * application's resource table under a rid and registered with MenuServices as a menu user. The
 * setting commands edit its fields and then call apply to push them to the backend, putting the
 * old fields back if either step fails. Native tray events go out through the EventHub as
 * kTrayEvent.
 */
#include "trellis/plugins/tray_plugin.h"

#include <map>

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/app/tray_icon.h"
#include "trellis/plugins/command_plugin.h"
#include "trellis/plugins/menu_plugin.h"
#include "trellis/plugins/page_quota.h"

namespace trellis::plugins {
namespace {

// Icons pages may hold at once, per application. Each costs the tray host a
// window or a bus name of its own, and no application needs more than a few.
constexpr std::uint64_t kMaxPageTrayIcons = 64;

// A value outside the listed kinds falls through the switch and is reported as "Move".
std::string_view kind_name(app::TrayEvent::Kind kind) {
  switch (kind) {
    case app::TrayEvent::Kind::kClick: return "Click";
    case app::TrayEvent::Kind::kDoubleClick: return "DoubleClick";
    case app::TrayEvent::Kind::kEnter: return "Enter";
    case app::TrayEvent::Kind::kMove: return "Move";
    case app::TrayEvent::Kind::kLeave: return "Leave";
  }
  return "Move";
}

// A value outside the three listed buttons is reported as "Left".
std::string_view button_name(backend::MouseButton button) {
  switch (button) {
    case backend::MouseButton::kLeft: return "Left";
    case backend::MouseButton::kRight: return "Right";
    case backend::MouseButton::kMiddle: return "Middle";
  }
  return "Left";
}

// Only click kinds carry a button, and only a single click carries button_state: a double click
// yields id, kind "DoubleClick", position, rect and button, but no button_state.
Json tray_event_json(const app::TrayEvent& event) {
  Json payload{{"id", event.id},
               {"kind", kind_name(event.kind)},
               {"position", {{"x", event.position.x}, {"y", event.position.y}}},
               {"rect",
                {{"x", event.rect.x}, {"y", event.rect.y}, {"width", event.rect.width}, {"height", event.rect.height}}}};
  if (event.kind == app::TrayEvent::Kind::kClick || event.kind == app::TrayEvent::Kind::kDoubleClick) {
    payload["button"] = button_name(event.button);
  }
  if (event.kind == app::TrayEvent::Kind::kClick) {
    payload["button_state"] = event.button_state == app::TrayButtonState::kDown ? "Down" : "Up";
  }
  return payload;
}

// One tray icon as a page holds it: the page-side settings live in the public fields, and as a
// MenuUser the icon is re-applied when its menu changes.
class TrayResource final : public app::Resource, public MenuUser {
 public:
  explicit TrayResource(std::shared_ptr<MenuServices> menus) : menus_(std::move(menus)) {}
  // Destroying the resource removes the icon, so the icon stays in the tray exactly as long as
  // some shared_ptr to this resource exists.
  ~TrayResource() override { remove(); }
  std::string_view kind() const override { return "tray"; }

  // Applies the settings to the icon; on an error the icon keeps its last
  // native form.
  Result<void, CommandError> apply(const ApplicationHandle& app) {
    if (!tray || !app::tray_icon_in_tray(*tray)) return Err(command_error("the tray icon is gone"));
    // A page menu gets a fresh native peer on every apply; without one, the application's own menu
    // peer is shown, and without that, no menu.
    std::unique_ptr<backend::MenuPeer> menu_peer;
    if (menu) {
      auto made = menus_->make_peer(app, *menu);
      if (!made) return Err(command_error(made.error().message));
      menu_peer = std::move(made).value();
    }
    backend::MenuPeer* shown = menu_peer ? menu_peer.get() : (own_menu ? own_menu->record->peer.get() : nullptr);
    // The spec borrows raw pointers to the image and the peer; moving menu_peer into the record
    // below moves only the owning pointer, so `shown` still points at a live peer during the
    // update.
    backend::TraySpec blueprint{id, icon ? &icon->image() : nullptr, tooltip, title, shown};
    // The icon is handed the menu record to keep, which holds the peer alive after this call;
    // copying own_menu keeps the application's record alive as well.
    std::optional<app::Menu> shown_now = own_menu;
    if (menu_peer) {
      auto held = std::make_shared<app::MenuRecord>();
      held->peer = std::move(menu_peer);
      shown_now = app::Menu{std::move(held)};
    }
    auto done = app::update_tray_icon(*tray, blueprint, visible, std::move(shown_now));
    if (!done) return Err(command_error(done.error().message));
    return {};
  }

  // Re-applies only when a page menu is set; there is no caller to report to, so the result is
  // discarded.
  void menu_changed(ApplicationHandle& app) override {
    if (menu) (void)apply(app);
  }
  const MenuNode* shown_menu() const override { return menu.get(); }

  std::string id;
  std::optional<app::TrayIconHandle> tray;
  std::shared_ptr<ImageResource> icon;
  std::shared_ptr<MenuNode> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  // Set by set_temp_dir_path and set_icon_as_template; apply does not pass either to the backend.
  std::optional<std::string> temp_dir;
  bool visible = true;
  bool as_template = false;
  // The native menu of an icon the application made, until a page sets one.
  std::optional<app::Menu> own_menu;
  QuotaShare share;  // none for the application's own icons

 private:
  // Off the tray list and out of the tray.
  void remove() {
    // A resource whose tray handle was never set leaves the tray untouched.
    if (tray) app::remove_tray_icon(*tray);
  }

  std::shared_ptr<MenuServices> menus_;
};

// The icons pages reach by id: those they made, and the application's own
// once a page asked for them. The application's stay held here while they
// stand, so closing a page's rid for one leaves the icon in the tray.
struct TrayBook {
  // Weak, so the book never keeps a page's icon alive; expired entries are pruned when "new" adds
  // one. std::less<> allows lookup without building a key string.
  std::map<std::string, std::weak_ptr<TrayResource>, std::less<>> icons;
  // Strong references to the application's own icons that a page has taken over; they keep those
  // icons in the tray when a page closes the rid.
  std::map<std::string, std::shared_ptr<TrayResource>, std::less<>> own;
  // Shared by every page of the application: "new" takes one share from it for each icon.
  std::shared_ptr<PageQuota> quota = PageQuota::make(
      kMaxPageTrayIcons, "pages may hold at most " + std::to_string(kMaxPageTrayIcons) + " tray icons");
  // Makes sure only one on_clear callback is pending; the callback clears it, so the next takeover
  // registers again.
  bool release_registered = false;
};
using Trays = std::shared_ptr<TrayBook>;

// An id of the shared counter that no icon of this application has: a page
// may have chosen one the counter had yet to reach.
std::string fresh_tray_id(const ApplicationHandle& app) {
  // If a page already chose the id the counter yields, that id is skipped and the next one drawn,
  // until one is free.
  for (;;) {
    std::string id = app::next_tray_id();
    if (!app::has_tray_icon(app, id)) return id;
  }
}

// The icon a page reaches as `id`; an icon of the application's own is taken
// over with the settings it was built with.
std::shared_ptr<TrayResource> tray_by_id(CommandCall& c, const Trays& trays, const std::shared_ptr<MenuServices>& menus,
                                         const std::string& id) {
  // A live weak entry wins; an expired one falls through to the application's list.
  if (auto found = trays->icons.find(id); found != trays->icons.end()) {
    if (auto tray = found->second.lock()) return tray;
  }
  // Taking the settings out of the handle moves the icon's menu, picture, tooltip and title into
  // the new resource, which from then on supplies them on every apply.
  auto own = app::find_tray_icon(c.app, id);
  if (!own) return nullptr;
  app::TrayIconSettings settings = app::take_tray_icon_settings(*own);
  auto tray = std::make_shared<TrayResource>(menus);
  tray->id = own->id();
  tray->tray = std::move(own);
  tray->own_menu = std::move(settings.menu);
  if (settings.picture) tray->icon = std::make_shared<ImageResource>(std::move(*settings.picture));
  tray->tooltip = std::move(settings.tooltip);
  tray->title = std::move(settings.title);
  // The icon is recorded both by weak and strong reference: the weak entry makes later lookups
  // return this same resource, and the strong one keeps it alive without a rid.
  menus->add_user(tray);
  trays->icons[id] = tray;
  trays->own[id] = tray;
  if (!trays->release_registered) {
    trays->release_registered = true;
    std::weak_ptr<TrayBook> weak = trays;
    // The callback holds a weak reference so that it does not extend the book's life; clearing
    // `own` lets each taken-over icon go once no rid holds it.
    app::resources_of(c.app).on_clear([weak] {
      if (auto book = weak.lock()) {
        book->own.clear();
        book->release_registered = false;
      }
    });
  }
  return tray;
}

// id_of gives 0 when the icon has no rid yet; in that case the icon is added and gets a new one,
// otherwise the existing rid is reused.
Result<std::uint32_t, CommandError> rid_of(CommandCall& c, const std::shared_ptr<TrayResource>& tray) {
  if (std::uint32_t rid = app::resources_of(c.app).id_of(tray.get())) return rid;
  auto added = app::resources_of(c.app).add(tray);
  if (!added) return Err(command_error(added.error().message));
  return added.value();
}

// Reads the "rid" argument and fetches it as a TrayResource; a rid of another kind fails with a
// message naming "a tray icon".
Result<std::shared_ptr<TrayResource>, CommandError> tray_arg(CommandCall& c) {
  auto rid = c.args.rid("rid");
  if (c.args.error()) return Err(*c.args.error());
  auto tray = app::resources_of(c.app).get<TrayResource>(rid, "a tray icon");
  if (!tray) return Err(command_error(tray.error().message));
  return std::move(tray).value();
}

// An absent rid is not an error: it gives a null pointer, which means "no image".
Result<std::shared_ptr<ImageResource>, CommandError> optional_image(CommandCall& c, std::optional<std::uint32_t> rid) {
  if (!rid) return std::shared_ptr<ImageResource>();
  auto image = app::resources_of(c.app).get<ImageResource>(*rid, "an image");
  if (!image) return Err(command_error(image.error().message));
  return std::move(image).value();
}

// As with images, an absent rid gives a null menu rather than an error.
Result<std::shared_ptr<MenuNode>, CommandError> optional_menu(CommandCall& c, std::optional<std::uint32_t> rid) {
  if (!rid) return std::shared_ptr<MenuNode>();
  return menu_with_items(c.app, *rid);
}

// A setting of a page-made icon: `change` edits a copy of the settings,
// which the icon takes only once the backend has applied them.
template <class F>
Command tray_setting(F change) {
  // Used for the five setting commands; each lambda passed as `change` reads its own argument and
  // edits the icon in place.
  return [change](CommandCall& c) -> CommandAnswer {
    auto tray = tray_arg(c);
    if (!tray) return Err(tray.error());
    TrayResource& icon = *tray.value();
    // std::tie yields a tuple of references, so assigning `before` to it writes all six fields
    // back at once.
    auto settings = [&] { return std::tie(icon.icon, icon.menu, icon.own_menu, icon.tooltip, icon.title, icon.visible); };
    // A tuple of copies: the shared_ptrs are copied, so the previous image and menu stay alive for
    // a rollback.
    auto before = std::make_tuple(icon.icon, icon.menu, icon.own_menu, icon.tooltip, icon.title, icon.visible);
    auto changed = change(c, icon);
    // A failing `change` may already have edited some fields, so they are restored before the
    // error goes back.
    if (!changed) {
      settings() = before;
      return Err(changed.error());
    }
    auto applied = icon.apply(c.app);
    // On a backend failure the fields go back too, keeping them in step with the icon's last
    // native form.
    if (!applied) {
      settings() = before;
      return Err(applied.error());
    }
    return Json(nullptr);
  };
}

}  // namespace

std::unique_ptr<app::Plugin> make_tray_plugin(std::shared_ptr<MenuServices> menus, std::shared_ptr<EventHub> events) {
  // One book for the application, shared by the command closures.
  Trays trays = std::make_shared<TrayBook>();
  std::vector<std::pair<std::string_view, Command>> commands{
      {"new", [menus, events, trays](CommandCall& c) -> CommandAnswer {
         Args read = c.args.nested("options");
         if (c.args.error()) return Err(*c.args.error());
         auto id = read.optional_text("id");
         auto icon_rid = read.optional_rid("icon");
         auto menu_rid = read.optional_rid("menu");
         auto tooltip = read.optional_text("tooltip");
         auto title = read.optional_text("title");
         auto on_left = read.optional_flag("menu_on_left_click");
         if (read.error()) return Err(*read.error());
         // An empty id is refused; an absent one is replaced by a fresh id from the counter.
         if (id && id->empty()) return Err(command_error("id must not be empty"));
         auto icon = optional_image(c, icon_rid);
         if (!icon) return Err(icon.error());
         auto menu = optional_menu(c, menu_rid);
         if (!menu) return Err(menu.error());
         // Duplicate ids are refused before a quota share is taken.
         if (id && app::has_tray_icon(c.app, *id)) return Err(command_error("tray icon " + *id + " exists"));
         auto share = trays->quota->take();
         if (!share) return Err(share.error());

         app::TrayIconBuilder builder;
         builder.id = id ? *id : fresh_tray_id(c.app);
         auto resource = std::make_shared<TrayResource>(menus);
         // The share moves into the resource, so it is held for as long as the resource is.
         resource->share = std::move(share).value();
         if (menu.value()) {
           auto peer = menus->make_peer(c.app, *menu.value());
           if (!peer) return Err(command_error(peer.error().message));
           auto held = std::make_shared<app::MenuRecord>();
           held->peer = std::move(peer).value();
           builder.menu = app::Menu{std::move(held)};
         }
         // The menu opens on a left click unless the page says otherwise.
         builder.menu_on_left_click = on_left.value_or(true);
         if (icon.value()) builder.icon = icon.value()->image();
         builder.tooltip = tooltip;
         builder.title = title;
         std::weak_ptr<EventHub> weak_events = events;
         // The listener holds the hub weakly so the icon does not keep it alive; an event is
         // dropped when either the hub or the icon's application is gone.
         builder.tray_listener = [weak_events](const app::TrayIconHandle& tray, app::TrayEvent event) {
           auto hub = weak_events.lock();
           auto app = tray.application();
           if (hub && app) hub->emit(*app, kTrayEvent, EventTarget{}, tray_event_json(event));
         };
         auto built = app::build_tray_icon(std::move(builder), c.app);
         if (!built) return Err(command_error(built.error().message));
         // The id comes from the built icon, which carries the one chosen above.
         resource->id = built.value().id();
         resource->tray = built.value();
         (void)app::take_tray_icon_settings(built.value());  // the image resource holds the picture
         resource->icon = std::move(icon).value();
         resource->menu = std::move(menu).value();
         resource->tooltip = tooltip;
         resource->title = title;
         auto rid = app::resources_of(c.app).add(resource);
         if (!rid) return Err(command_error(rid.error().message));  // the icon goes with `resource`
         // The icon becomes a menu user only after it has a rid, so an icon that failed to get one
         // is never registered.
         menus->add_user(resource);
         // Pruning here keeps the weak map from growing with icons already gone.
         std::erase_if(trays->icons, [](const auto& entry) { return entry.second.expired(); });
         trays->icons[resource->id] = resource;
         return Json{{"rid", rid.value()}, {"id", resource->id}};
       }},
      {"get_by_id", [trays, menus](CommandCall& c) -> CommandAnswer {
         auto id = c.args.text("id");
         if (c.args.error()) return Err(*c.args.error());
         auto tray = tray_by_id(c, trays, menus, id);
         // An unknown id answers null rather than failing.
         if (!tray) return Json(nullptr);
         auto rid = rid_of(c, tray);
         if (!rid) return Err(rid.error());
         return Json(rid.value());
       }},
      {"remove_by_id", [trays, menus](CommandCall& c) -> CommandAnswer {
         auto id = c.args.text("id");
         if (c.args.error()) return Err(*c.args.error());
         auto tray = tray_by_id(c, trays, menus, id);
         // Unlike get_by_id, removing an unknown id is an error.
         if (!tray) return Err(command_error("no tray icon " + id));
         // The rid is taken out of the table first, then both book entries, so no map keeps the
         // resource alive afterwards.
         if (std::uint32_t rid = app::resources_of(c.app).id_of(tray.get())) (void)app::resources_of(c.app).take(rid);
         trays->icons.erase(id);
         trays->own.erase(id);
         tray.reset();  // the last reference: the icon leaves the tray
         return Json(nullptr);
       }},
      {"set_icon", tray_setting([](CommandCall& c, TrayResource& tray) -> Result<void, CommandError> {
         auto rid = c.args.optional_rid("icon");
         if (c.args.error()) return Err(*c.args.error());
         auto icon = optional_image(c, rid);
         if (!icon) return Err(icon.error());
         // An absent rid clears the picture.
         tray.icon = std::move(icon).value();
         return {};
       })},
      {"set_menu", tray_setting([](CommandCall& c, TrayResource& tray) -> Result<void, CommandError> {
         auto rid = c.args.optional_rid("menu");
         if (c.args.error()) return Err(*c.args.error());
         auto menu = optional_menu(c, rid);
         if (!menu) return Err(menu.error());
         tray.menu = std::move(menu).value();
         // With no rid, both the page menu and the application's menu are cleared, so the icon
         // shows no menu.
         tray.own_menu.reset();  // a page's choice, even of none, replaces it
         return {};
       })},
      {"set_tooltip", tray_setting([](CommandCall& c, TrayResource& tray) -> Result<void, CommandError> {
         auto text = c.args.optional_text("tooltip");
         if (c.args.error()) return Err(*c.args.error());
         // An absent tooltip clears it.
         tray.tooltip = std::move(text);
         return {};
       })},
      {"set_title", tray_setting([](CommandCall& c, TrayResource& tray) -> Result<void, CommandError> {
         auto text = c.args.optional_text("title");
         if (c.args.error()) return Err(*c.args.error());
         tray.title = std::move(text);
         return {};
       })},
      {"set_visible", tray_setting([](CommandCall& c, TrayResource& tray) -> Result<void, CommandError> {
         // Unlike the other settings, visibility is a required flag.
         auto visible = c.args.flag("visible");
         if (c.args.error()) return Err(*c.args.error());
         tray.visible = visible;
         return {};
       })},
      {"set_show_menu_on_left_click", [](CommandCall& c) -> CommandAnswer {
         // Not a tray_setting: the flag goes straight to the tray handle, with no rollback and no
         // apply, and an icon without a handle is left alone.
         auto tray = tray_arg(c);
         if (!tray) return Err(tray.error());
         auto show = c.args.flag("show");
         if (c.args.error()) return Err(*c.args.error());
         if (tray.value()->tray) app::set_tray_menu_on_left_click(*tray.value()->tray, show);
         return Json(nullptr);
       }},
      {"set_temp_dir_path", [](CommandCall& c) -> CommandAnswer {
         auto tray = tray_arg(c);
         if (!tray) return Err(tray.error());
         auto path = c.args.optional_text("path");
         if (c.args.error()) return Err(*c.args.error());
         // The Linux tray takes pixels, not files: nothing is written there.
         tray.value()->temp_dir = std::move(path);
         return Json(nullptr);
       }},
      {"set_icon_as_template", [](CommandCall& c) -> CommandAnswer {
         auto tray = tray_arg(c);
         if (!tray) return Err(tray.error());
         auto as_template = c.args.flag("as_template");
         if (c.args.error()) return Err(*c.args.error());
         // Template pictures are a macOS idea; Linux trays draw the icon as is.
         tray.value()->as_template = as_template;
         return Json(nullptr);
       }},
  };
  // The tray plugin ships no page script.
  return std::make_unique<CommandPlugin>("tray", std::nullopt, std::move(commands));
}

}  // namespace trellis::plugins
