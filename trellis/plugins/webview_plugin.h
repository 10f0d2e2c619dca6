#pragma once
// webview: the web views, their place in their windows and the inspector.

#include <memory>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_webview_plugin();

}  // namespace trellis::plugins
