#pragma once
// resources: `close` releases whatever a page was given under a resource id.

#include <memory>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_resources_plugin();

}  // namespace trellis::plugins
