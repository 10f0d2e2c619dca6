// The embedded global API scripts are the script files, byte for byte.

#include "trellis/js/plugin_api_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace trellis::js {
namespace {

// Reads a file under QUILLMOOR_SOURCE_DIR in binary mode, so line endings stay as written and the
// comparison is byte-exact. A file that cannot be opened fails the test and gives an empty string.
std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(QUILLMOOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PluginApiScripts, AreTheScriptFilesUnchanged) {
  const std::pair<std::string_view, const char*> scripts[] = {
      {kLogApiScript, "trellis/js/log-api.js"},
      {kNotificationApiScript, "trellis/js/notification-api.js"},
      {kShellApiScript, "trellis/js/shell-api.js"},
  };
  for (const auto& [embedded, path] : scripts) {
    SCOPED_TRACE(path);
    // SCOPED_TRACE tags any mismatch with the script's path.
    EXPECT_EQ(embedded, source_file(path));
  }
}

}  // namespace
}  // namespace trellis::js
