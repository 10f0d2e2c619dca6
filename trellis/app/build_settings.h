#pragma once
// Where the front end comes from during development and in the product.

#include <filesystem>
#include <optional>
#include <variant>

#include "trellis/url/url.h"

namespace trellis::app {

// The front end's files: a directory (served under the application's own
// protocol), or an address that application paths are resolved against.
using FrontendDirectory = std::variant<std::filesystem::path, url::Url>;

struct BuildSettings {
  std::optional<url::Url> dev_server_url;
  FrontendDirectory frontend_directory;
};

}  // namespace trellis::app
