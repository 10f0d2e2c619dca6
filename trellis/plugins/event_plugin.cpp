/*
 * Gives pages the event hub through four commands: listen, unlisten, emit and emit_to. Each
 * command checks the event name before it reaches the hub. A web view's listeners are cleared
 * whenever it loads a page. Listeners are filed under the calling web view's label, so unlisten
 * removes only the caller's own.
 */
#include "trellis/plugins/event_plugin.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "trellis/plugins/command_plugin.h"

namespace trellis::plugins {
namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();

// An absent payload and a null one both become null, since member() treats null as absent.
Json payload_of(const Args& args) {
  const Json* payload = args.member("payload");
  return payload ? *payload : Json(nullptr);
}

// A page's listeners end with the page.
class EventPlugin final : public CommandPlugin {
 public:
  EventPlugin(std::shared_ptr<EventHub> hub, std::vector<std::pair<std::string_view, Command>> commands)
      : CommandPlugin("event", std::nullopt, std::move(commands)), hub_(std::move(hub)) {}
  void on_page_load(ApplicationHandle&, std::string_view webview_label) override {
    hub_->forget_webview(webview_label);
  }

 private:
  std::shared_ptr<EventHub> hub_;
};

}  // namespace

std::unique_ptr<app::Plugin> make_event_plugin(std::shared_ptr<EventHub> hub) {
  return std::make_unique<EventPlugin>(
      hub,
      std::vector<std::pair<std::string_view, Command>>{
          {"listen", [hub](CommandCall& c) -> CommandAnswer {
             auto event = c.args.text("event");
             // Any handler from 0 to 4294967295 is accepted.
             auto handler = c.args.whole("handler", kMaxId);
             // Argument errors are checked before the name, so a missing event reports the missing
             // argument and not the empty name that text() returns.
             if (c.args.error()) return Err(*c.args.error());
             if (auto bad = check_event_name(event)) return Err(*bad);
             auto target = read_event_target(c.args.member("target"));
             if (!target) return Err(target.error());
             // Answers with the new listener's id, which unlisten takes as eventId.
             return Json(hub->listen(c.app, std::move(event), std::move(target).value(), c.call.webview_label,
                                     static_cast<std::uint32_t>(handler)));
           }},
          {"unlisten", [hub](CommandCall& c) -> CommandAnswer {
             auto event = c.args.text("event");
             auto id = c.args.whole("eventId", kMaxId);
             if (c.args.error()) return Err(*c.args.error());
             if (auto bad = check_event_name(event)) return Err(*bad);
             hub->unlisten(event, static_cast<std::uint32_t>(id), c.call.webview_label);
             return Json(nullptr);
           }},
          {"emit", [hub](CommandCall& c) -> CommandAnswer {
             auto event = c.args.text("event");
             if (c.args.error()) return Err(*c.args.error());
             if (auto bad = check_event_name(event)) return Err(*bad);
             // An Any target reaches every listener of the event.
             hub->emit(c.app, event, EventTarget{}, payload_of(c.args));
             return Json(nullptr);
           }},
          {"emit_to", [hub](CommandCall& c) -> CommandAnswer {
             auto event = c.args.text("event");
             if (c.args.error()) return Err(*c.args.error());
             if (auto bad = check_event_name(event)) return Err(*bad);
             // A target is required here, and a null target counts as missing.
             if (!c.args.has("target")) return Err(command_error("missing argument target"));
             auto target = read_event_target(c.args.member("target"));
             if (!target) return Err(target.error());
             hub->emit(c.app, event, target.value(), payload_of(c.args));
             return Json(nullptr);
           }},
      });
}

}  // namespace trellis::plugins
