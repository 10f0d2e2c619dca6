// Every granted command against argument shapes a page should not send: one
// answer each, nothing made, nothing lost, no crash.
#include <gtest/gtest.h>

#include "context/access_table.h"
#include "context/manifests.h"
#include "page_fixture.h"
#include "trellis/app/bridge_protocol.h"

namespace quillmoor::testing_support {
namespace {

std::vector<std::string> granted_commands() {
  std::vector<std::string> keys;
  for (const auto& [key, grants] : build_resolved_access_table(build_manifest_map()).allowed_commands) {
    keys.push_back(key);
  }
  return keys;
}

TEST(BadInput, EveryGrantedCommandAnswersOnceAndChangesNothing) {
  PluginPage page;
  // Something for the commands to get wrong: an image, a menu, a tray icon.
  page.ok("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  page.ok("plugin:menu|new", R"({"kind":"menu"})");
  page.ok("plugin:tray|new", R"({"options":{"id":"probe"}})");
  std::size_t held = page.resources();
  const std::vector<std::string> shapes = {
      "[]", "42", "\"text\"", "true", "[{\"rid\":1}]",
      R"({"rid":-1,"label":5,"path":[],"paths":[1],"event":7,"target":[],"handler":"1","kind":{},)"
      R"("options":1,"items":{},"position":"0","id":1,"x":"1","y":null,"rgba":"AAAA","width":-3,)"
      R"("height":1e300,"bytes":{},"text":2,"enabled":"yes","checked":0,"accelerator":3,"icon":"x",)"
      R"("menu":-2,"tooltip":[],"title":{},"visible":"no","show":1,"as_template":"x","directory":1,)"
      R"("eventId":-5,"payload":null,"window":8,"at":"here","item":[]})",
      R"({"rid":4294967295,"items":[4294967295],"icon":4294967295,"menu":4294967295,"label":"ghost",)"
      R"("window":"ghost","position":4294967295,"directory":"nowhere","event":"no spaces"})",
  };
  const auto commands = granted_commands();
  ASSERT_EQ(commands.size(), 83u);
  std::size_t answered = 0;
  for (const std::string& command : commands) {
    for (const std::string& shape : shapes) {
      SCOPED_TRACE(command + " " + shape);
      CommandReply reply = page.call(command, shape);
      ++answered;
      EXPECT_NE(json::parse(reply.json, nullptr, false), json::value_t::discarded);
      if (!reply.ok) {
        EXPECT_TRUE(json::parse(reply.json, nullptr, false).is_string()) << reply.json;
        EXPECT_EQ(page.resources(), held);
      }
      // A command that ignores what it does not take may succeed (create_default).
      held = page.resources();
    }
    // Only image|from_bytes takes a byte body, and these bytes are no picture.
    EXPECT_FALSE(page.call_raw(command, {0xff, 0x00, 0x7b}).ok) << command;
  }
  EXPECT_EQ(answered, commands.size() * shapes.size());
  EXPECT_FALSE(page.drive().ended);
  EXPECT_TRUE(page.backend->tray("probe")->present);
}

TEST(BadInput, NonObjectArgumentsAreRefusedByEveryCommand) {
  PluginPage page;
  for (const std::string& command : granted_commands()) {
    for (const char* shape : {"[]", "7", "\"x\""}) {
      EXPECT_EQ(page.error(command, shape), "the arguments must be an object") << command;
    }
  }
}

}  // namespace
}  // namespace quillmoor::testing_support
