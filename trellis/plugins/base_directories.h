#pragma once
// The base directories a page can ask the path plug-in for, by the XDG base
// directory rules and xdg-user-dirs' user-dirs.dirs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "trellis/base/result.h"

namespace trellis::plugins {

struct DirectoryEnvironment {
  // A variable's value; none when unset.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The text of user-dirs.dirs in the config directory; none when absent.
  std::function<std::optional<std::string>(std::string_view path)> read_file;
};

// The process's own environment and files.
DirectoryEnvironment process_environment();

// The folder named `name` ("app_data", "home", "downloads", ...; see
// docs/page-commands.md); the app_* folders are named after `identifier`.
// The error says the name is unknown or the folder is not set.
Result<std::string, std::string> base_directory(std::string_view name, std::string_view identifier,
                                                const DirectoryEnvironment& environment);

}  // namespace trellis::plugins
