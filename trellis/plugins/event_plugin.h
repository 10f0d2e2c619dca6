#pragma once
// event: pages listen to, and emit, named events (see event_hub.h).

#include <memory>

#include "trellis/app/plugin.h"
#include "trellis/plugins/event_hub.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_event_plugin(std::shared_ptr<EventHub> hub);

}  // namespace trellis::plugins
