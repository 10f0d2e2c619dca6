/*
 * Resolves named base directories by the XDG and user-dirs conventions. Environment variables and
 * files are read only through a DirectoryEnvironment; process_environment supplies the real ones,
 * and another environment can replace them. base_directory dispatches on the name. App folders are
 * an XDG data, config or cache folder plus the identifier. User folders come from user-dirs.dirs.
 * An unset folder or an unknown name becomes an error text, and only temp always has an answer.
 */
#include "trellis/plugins/base_directories.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace trellis::plugins {
namespace {

using Found = Result<std::string, std::string>;

std::string unset(std::string_view name) { return "the " + std::string(name) + " directory is not set"; }

// The XDG rules count only absolute values.
std::optional<std::string> absolute_variable(const DirectoryEnvironment& environment, std::string_view name) {
  auto value = environment.variable(name);
  // An empty or relative value counts as unset, so callers fall back as if the variable were
  // missing.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::optional<std::string> xdg_folder(const DirectoryEnvironment& environment, std::string_view variable,
                                      std::string_view under_home) {
  // With XDG_DATA_HOME unset and HOME=/home/u, the data folder is /home/u/.local/share.
  if (auto value = absolute_variable(environment, variable)) return value;
  auto home = absolute_variable(environment, "HOME");
  if (!home) return std::nullopt;
  return *home + "/" + std::string(under_home);
}

// XDG_<NAME>_DIR="$HOME/..." or "/..." in user-dirs.dirs.
std::optional<std::string> user_dir(const DirectoryEnvironment& environment, std::string_view key) {
  auto config = xdg_folder(environment, "XDG_CONFIG_HOME", ".config");
  auto home = absolute_variable(environment, "HOME");
  if (!config || !home) return std::nullopt;
  auto text = environment.read_file(*config + "/user-dirs.dirs");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  std::optional<std::string> found;
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=";
  // Every line is read and the last match wins, because found is overwritten on each one.
  while (std::getline(lines, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    // Leading blanks and tabs are skipped before the key is compared.
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(start + prefix.size());
    // Only double-quoted values are taken, and the quotes are stripped as they stand.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // $HOME must be followed by nothing or a slash: "$HOME/Music" becomes /home/u/Music, while
    // "$HOMEX" is skipped.
    if (value.starts_with("$HOME")) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      value = *home + rest;
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    // A folder that is the home folder itself means "not set up".
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A later line naming the home folder clears an earlier match.
    found = value == *home ? std::nullopt : std::optional<std::string>(value);
  }
  return found;
}

struct UserDirectory {
  std::string_view name;
  std::string_view key;
};
// Maps the names callers use to the keys in user-dirs.dirs, which differ for downloads, audio and
// public.
constexpr std::array<UserDirectory, 8> kUserDirectories{{
    {"desktop", "DESKTOP"},
    {"documents", "DOCUMENTS"},
    {"downloads", "DOWNLOAD"},
    {"pictures", "PICTURES"},
    {"videos", "VIDEOS"},
    {"audio", "MUSIC"},
    {"templates", "TEMPLATES"},
    {"public", "PUBLICSHARE"},
}};

// Turns an absent folder into the error text for `name`.
Found either(std::optional<std::string> value, std::string_view name) {
  if (!value) return Err(unset(name));
  return std::move(*value);
}

}  // namespace

DirectoryEnvironment process_environment() {
  return {[](std::string_view name) -> std::optional<std::string> {
            // The value is copied into a std::string at once.
            const char* value = std::getenv(std::string(name).c_str());
            if (!value) return std::nullopt;
            return std::string(value);
          },
          [](std::string_view path) -> std::optional<std::string> {
            std::ifstream file{std::string(path)};
            // A file that cannot be opened reads as absent; otherwise its whole content is
            // returned.
            if (!file) return std::nullopt;
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
          }};
}

Found base_directory(std::string_view name, std::string_view identifier, const DirectoryEnvironment& environment) {
  const std::string id(identifier);
  auto data = xdg_folder(environment, "XDG_DATA_HOME", ".local/share");
  // With data folder /home/u/.local/share, identifier my.app and tail /logs, this gives
  // /home/u/.local/share/my.app/logs.
  auto under = [&](std::optional<std::string> folder, std::string_view tail) -> std::optional<std::string> {
    if (!folder) return std::nullopt;
    return *folder + "/" + id + std::string(tail);
  };
  // app_data and app_local_data resolve to the same folder.
  if (name == "app_data" || name == "app_local_data") return either(under(data, ""), name);
  if (name == "app_log") return either(under(data, "/logs"), name);
  if (name == "app_config") return either(under(xdg_folder(environment, "XDG_CONFIG_HOME", ".config"), ""), name);
  if (name == "app_cache") return either(under(xdg_folder(environment, "XDG_CACHE_HOME", ".cache"), ""), name);
  if (name == "home") return either(absolute_variable(environment, "HOME"), name);
  // fonts lies under the data folder itself, without the identifier.
  if (name == "fonts") return either(data ? std::optional<std::string>(*data + "/fonts") : std::nullopt, name);
  if (name == "runtime") return either(absolute_variable(environment, "XDG_RUNTIME_DIR"), name);
  if (name == "temp") {
    auto temp = absolute_variable(environment, "TMPDIR");
    // A missing or relative TMPDIR gives /tmp, so temp never fails.
    return temp ? std::move(*temp) : std::string("/tmp");
  }
  for (const auto& entry : kUserDirectories) {
    if (entry.name != name) continue;
    auto found = user_dir(environment, entry.key);
    // Only desktop has a fallback when user-dirs.dirs gives no usable entry: $HOME/Desktop.
    if (!found && name == "desktop") {
      if (auto home = absolute_variable(environment, "HOME")) found = *home + "/Desktop";
    }
    return either(std::move(found), name);
  }
  // Any other name is an error that carries it, for example "unknown directory foo".
  return Err("unknown directory " + std::string(name));
}

}  // namespace trellis::plugins
