#include "context/shell_scope_schema.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmoor {
namespace {

using nlohmann::json;

struct Census {
  std::size_t objects = 0;
  std::size_t members = 0;
};

void count(const json& value, Census& census) {
  if (value.is_object()) {
    ++census.objects;
    census.members += value.size();
  }
  if (value.is_structured()) {
    for (const json& inner : value) count(inner, census);
  }
}

std::vector<std::string> member_names(const json& object) {
  std::vector<std::string> names;
  for (const auto& [name, ignored] : object.items()) names.push_back(name);
  return names;
}

TEST(ShellScopeSchemaTest, HasItsShape) {
  const json schema = json::parse(build_shell_scope_schema());
  Census census;
  count(schema, census);
  EXPECT_EQ(census.objects, 24u);
  EXPECT_EQ(census.members, 59u);

  EXPECT_EQ(member_names(schema), (std::vector<std::string>{"$schema", "anyOf", "definitions",
                                                             "description", "title"}));
  EXPECT_EQ(schema["$schema"].get<std::string>().size(), 39u);
  EXPECT_TRUE(schema["$schema"].get<std::string>().ends_with("/draft-07/schema#"));
  EXPECT_EQ(schema["title"], "ShellScopeEntry");
  EXPECT_EQ(schema["description"], "Shell scope entry.");

  const json& command = schema["anyOf"][0];
  const json& sidecar = schema["anyOf"][1];
  for (const json* form : {&command, &sidecar}) {
    EXPECT_EQ(member_names(*form), (std::vector<std::string>{"additionalProperties", "properties",
                                                              "required", "type"}));
    EXPECT_EQ((*form)["additionalProperties"], false);
    EXPECT_EQ((*form)["properties"]["args"]["allOf"][0]["$ref"],
              "#/definitions/ShellScopeEntryAllowedArgs");
  }
  EXPECT_EQ(command["required"], json::array({"cmd", "name"}));
  EXPECT_EQ(sidecar["required"], json::array({"name", "sidecar"}));
  EXPECT_EQ(sidecar["properties"]["sidecar"]["type"], "boolean");
  // The two forms hold equal but separate copies of the shared properties.
  EXPECT_EQ(command["properties"]["name"], sidecar["properties"]["name"]);

  const json& arg = schema["definitions"]["ShellScopeEntryAllowedArg"];
  EXPECT_EQ(arg["anyOf"][1]["properties"]["raw"]["default"], false);
  EXPECT_EQ(arg["anyOf"][1]["required"], json::array({"validator"}));
  EXPECT_EQ(schema["definitions"]["ShellScopeEntryAllowedArgs"]["anyOf"][1]["items"]["$ref"],
            "#/definitions/ShellScopeEntryAllowedArg");
}

TEST(ShellScopeSchemaTest, SerialisesMembersInByteOrderOfTheirNames) {
  const std::string text = build_shell_scope_schema();
  EXPECT_TRUE(text.starts_with(R"({"$schema":"http://json-schema.org/draft-07/schema#","anyOf":[{"additionalProperties":false,"properties":{"args":{"allOf":)"));
  EXPECT_TRUE(text.ends_with(R"("description":"Shell scope entry.","title":"ShellScopeEntry"})"));
  // Uppercase before lowercase: the two definitions, then "description".
  EXPECT_LT(text.find("\"ShellScopeEntryAllowedArg\":"), text.find("\"ShellScopeEntryAllowedArgs\":"));
}

TEST(ShellScopeSchemaTest, LongTextsAreExact) {
  const json schema = json::parse(build_shell_scope_schema());
  const json& command = schema["anyOf"][0]["properties"];
  const json& variable = schema["definitions"]["ShellScopeEntryAllowedArg"]["anyOf"][1]["properties"];
  const json& args = schema["definitions"]["ShellScopeEntryAllowedArgs"];

  const std::string cmd = command["cmd"]["description"];
  const std::string name = command["name"]["description"];
  const std::string raw = variable["raw"]["description"];
  const std::string validator = variable["validator"]["description"];
  const std::string arguments = args["description"];
  EXPECT_EQ(cmd.size(), 380u);
  EXPECT_TRUE(cmd.ends_with("`$APPCACHE`, `$APPLOG`."));
  EXPECT_EQ(name.size(), 161u);
  EXPECT_EQ(raw.size(), 312u);
  EXPECT_EQ(arguments.size(), 323u);

  // 354 bytes of text, a blank line, and one link definition for "[regex]".
  const std::string body = validator.substr(0, 354);
  EXPECT_TRUE(body.starts_with("[regex] validator to require"));
  EXPECT_TRUE(body.ends_with(R"(`https?://\w+` regex would be registered as `^https?://\w+$`.)"));
  const std::string link = validator.substr(354);
  EXPECT_TRUE(link.starts_with("\n\n[regex]: https://")) << link;
  EXPECT_EQ(link.find('\n', 2), std::string::npos) << link;
}

}  // namespace
}  // namespace quillmoor
