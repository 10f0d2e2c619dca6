#pragma once
// path: POSIX path texts and the base directories.

#include <memory>

#include "trellis/app/plugin.h"

namespace trellis::plugins {

std::unique_ptr<app::Plugin> make_path_plugin();

}  // namespace trellis::plugins
