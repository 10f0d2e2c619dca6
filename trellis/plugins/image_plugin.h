#pragma once
// image: pictures from pixels or files, and their pixels and size.

#include <memory>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_image_plugin();

}  // namespace trellis::plugins
