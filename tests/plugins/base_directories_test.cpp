// The base directories by the XDG rules, against a made-up environment.
#include "trellis/plugins/base_directories.h"

#include <gtest/gtest.h>

#include <map>

namespace trellis::plugins {
namespace {

// Each lambda captures its map by value, so the environment keeps working after this call returns.
// The first answers a variable by name and gives nullopt when it is absent from the map.
DirectoryEnvironment environment(std::map<std::string, std::string> variables, std::optional<std::string> user_dirs) {
  return {[variables](std::string_view name) -> std::optional<std::string> {
            auto found = variables.find(std::string(name));
            if (found == variables.end()) return std::nullopt;
            return found->second;
          },
          [user_dirs, variables](std::string_view path) -> std::optional<std::string> {
            // The reader answers only for user-dirs.dirs under XDG_CONFIG_HOME, or under
            // /home/ann/.config when that variable is unset. Every other path reads as absent, so
            // `custom` below, with /cfg and no file, has no user-dirs entries at all.
            auto config = variables.count("XDG_CONFIG_HOME") ? variables.at("XDG_CONFIG_HOME") : "/home/ann/.config";
            if (path != config + "/user-dirs.dirs") return std::nullopt;
            return user_dirs;
          }};
}

// Each entry tests one parsing rule, and the `plain` rows of the table below give the outcome of
// each: Desktop and Downloads expand $HOME, Pictures loses its trailing slash, and the other three
// are refused.
const char* kUserDirs =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_PICTURES_DIR=\"/srv/pictures/\"\n"
    "XDG_MUSIC_DIR=\"$HOME/\"\n"
    "XDG_VIDEOS_DIR=\"relative/videos\"\n"
    "XDG_TEMPLATES_DIR=\"$HOMEtemplates\"\n";

TEST(BaseDirectories, FollowTheXdgRulesAndUserDirs) {
  const auto plain = environment({{"HOME", "/home/ann"}}, kUserDirs);
  // The XDG variables are set here, but XDG_CACHE_HOME is relative and is ignored, so app_cache
  // still falls back to $HOME/.cache.
  const auto custom = environment({{"HOME", "/home/ann"},
                                   {"XDG_DATA_HOME", "/data"},
                                   {"XDG_CONFIG_HOME", "/cfg"},
                                   {"XDG_CACHE_HOME", "relative/cache"},
                                   {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                   {"TMPDIR", "/var/tmp"}},
                                  std::nullopt);
  // One table covers both environments by pointer. A null `expected` means the lookup must fail
  // with "the <name> directory is not set".
  const struct {
    const DirectoryEnvironment* env;
    const char* name;
    const char* expected;  // null: not set
  } cases[] = {
      {&plain, "app_data", "/home/ann/.local/share/example.boards"},
      {&plain, "app_local_data", "/home/ann/.local/share/example.boards"},
      {&plain, "app_log", "/home/ann/.local/share/example.boards/logs"},
      {&plain, "app_config", "/home/ann/.config/example.boards"},
      {&plain, "app_cache", "/home/ann/.cache/example.boards"},
      {&plain, "home", "/home/ann"},
      {&plain, "fonts", "/home/ann/.local/share/fonts"},
      {&plain, "runtime", nullptr},
      {&plain, "temp", "/tmp"},
      {&plain, "desktop", "/home/ann/Schreibtisch"},
      {&plain, "downloads", "/home/ann/Downloads"},
      {&plain, "pictures", "/srv/pictures"},
      {&plain, "audio", nullptr},      // the home folder itself: not set up
      {&plain, "videos", nullptr},     // relative: ignored
      {&plain, "templates", nullptr},  // not $HOME followed by a slash
      {&plain, "documents", nullptr},
      {&plain, "public", nullptr},
      {&custom, "app_data", "/data/example.boards"},
      {&custom, "app_config", "/cfg/example.boards"},
      {&custom, "app_cache", "/home/ann/.cache/example.boards"},
      {&custom, "runtime", "/run/user/1000"},
      {&custom, "temp", "/var/tmp"},
      {&custom, "desktop", "/home/ann/Desktop"},  // the one fallback
      {&custom, "downloads", nullptr},
  };
  // Each row is traced under its name, so a failure shows which directory went wrong.
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    auto found = base_directory(test_case.name, "example.boards", *test_case.env);
    if (test_case.expected) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found.value(), test_case.expected);
    } else {
      // found.value() is only streamed when the assertion fails, which is exactly when a value is
      // present.
      ASSERT_FALSE(found) << found.value();
      EXPECT_EQ(found.error(), "the " + std::string(test_case.name) + " directory is not set");
    }
  }
}

// An empty HOME counts as no home. Every directory built from $HOME is refused, while temp still
// falls back to /tmp.
TEST(BaseDirectories, WithoutAHomeOnlyAbsoluteVariablesAndTempRemain) {
  const auto bare = environment({{"HOME", ""}}, std::nullopt);
  EXPECT_FALSE(base_directory("home", "x", bare));
  EXPECT_FALSE(base_directory("app_data", "x", bare));
  EXPECT_FALSE(base_directory("desktop", "x", bare));
  EXPECT_EQ(base_directory("temp", "x", bare).value(), "/tmp");
  // An unknown name gives a distinct error rather than the "not set" one; the known name is
  // app_cache.
  EXPECT_EQ(base_directory("cache", "x", bare).error(), "unknown directory cache");
}

}  // namespace
}  // namespace trellis::plugins
