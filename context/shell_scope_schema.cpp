/*
 * Assembles a draft-07 JSON Schema for one shell scope entry with nlohmann::json and returns it as
 * compact text. The root's anyOf accepts two object forms. The command form requires cmd and name;
 * the sidecar form requires name and sidecar. Both forms reject any other member and send args to
 * a shared definition. That definition, and the one for a single argument, sit under the root's
 * definitions and are reached through $ref paths. Each helper returns a new value, which its
 * caller moves into the parent object.
 */
#include "context/shell_scope_schema.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmoor {
namespace {

using nlohmann::json;

constexpr std::string_view kDraft07MetaSchema = "http://json-schema.org/draft-07/schema#";

// This is the description of the command form's cmd property.
constexpr std::string_view kCommandNameText =
    "The command name. It can start with a variable that resolves to a system base directory. "
    "The variables are: `$AUDIO`, `$CACHE`, `$CONFIG`, `$DATA`, `$LOCALDATA`, `$DESKTOP`, "
    "`$DOCUMENT`, `$DOWNLOAD`, `$EXE`, `$FONT`, `$HOME`, `$PICTURE`, `$PUBLIC`, `$RUNTIME`, "
    "`$TEMPLATE`, `$VIDEO`, `$RESOURCE`, `$LOG`, `$TEMP`, `$APPCONFIG`, `$APPDATA`, "
    "`$APPLOCALDATA`, `$APPCACHE`, `$APPLOG`.";

constexpr std::string_view kEntryNameText =
    "The name for this allowed shell command configuration.\n"
    "\n"
    "This name will be used inside of the webview API to call this command along with any "
    "specified arguments.";

// This is the description of a variable argument's optional raw flag, whose schema default is
// false.
constexpr std::string_view kRawFlagText =
    "Marks the validator as a raw regex, meaning the plugin should not make any modification "
    "at runtime.\n"
    "\n"
    "This means the regex will not match on the entire string by default, which might be "
    "exploited if your regex allow unexpected input to be considered valid. When using this "
    "option, make sure your regex is correct.";

// The closing link definition names the syntax of the regular-expression
// engine that checks the validators.
constexpr std::string_view kValidatorText =
    "[regex] validator to require passed values to conform to an expected input.\n"
    "\n"
    "This will require the argument value passed to this variable to match the `validator` "
    "regex before it will be executed.\n"
    "\n"
    "The regex string is by default surrounded by `^...$` to match the full string. For "
    "example the `https?://\\w+` regex would be registered as `^https?://\\w+$`."
    "\n\n[regex]: https://github.com/google/re2/wiki/Syntax";

constexpr std::string_view kArgumentsText =
    "A set of command arguments allowed to be executed by the webview API.\n"
    "\n"
    "A value of `true` will allow any arguments to be passed to the command. `false` will "
    "disable all arguments. A list of [`ShellScopeEntryAllowedArg`] will set those arguments "
    "as the only valid arguments to be passed to the attached command configuration.";

// Every object is filled member by member, and an inner value is complete
// before it goes into its parent.
json described(std::string_view description, std::string_view type) {
  // Builds a two-member object. For example, described("x", "string") dumps as
  // {"description":"x","type":"string"}.
  json object = json::object();
  object["description"] = description;
  object["type"] = type;
  return object;
}

// Builds a one-member {"$ref": target} object. Each target is a JSON Pointer fragment into the
// root's definitions, so it must match a key set in build_shell_scope_schema.
json reference_to(std::string_view target) {
  json object = json::object();
  object["$ref"] = target;
  return object;
}

// In draft-07, members placed beside a $ref are ignored. The reference therefore goes inside a
// one-element allOf, which lets the description next to it still count. Both forms share this
// property.
json allowed_args_property() {
  json all_of = json::array();
  all_of.push_back(reference_to("#/definitions/ShellScopeEntryAllowedArgs"));
  json args = json::object();
  args["allOf"] = std::move(all_of);
  args["description"] = "The allowed arguments for the command execution.";
  return args;
}

// Setting additionalProperties to false rejects any member not listed in properties. The required
// array names the members that must be present.
json entry_form(json properties, json required) {
  json form = json::object();
  form["additionalProperties"] = false;
  form["properties"] = std::move(properties);
  form["required"] = std::move(required);
  form["type"] = "object";
  return form;
}

json command_form() {
  json properties = json::object();
  properties["args"] = allowed_args_property();
  properties["cmd"] = described(kCommandNameText, "string");
  properties["name"] = described(kEntryNameText, "string");
  return entry_form(std::move(properties), json::array({"cmd", "name"}));
}

// Because additionalProperties is false, a sidecar entry may not carry cmd, and a command entry
// may not carry sidecar.
json sidecar_form() {
  json properties = json::object();
  properties["args"] = allowed_args_property();
  properties["name"] = described(kEntryNameText, "string");
  properties["sidecar"] = described("If this command is a sidecar command.", "boolean");
  return entry_form(std::move(properties), json::array({"name", "sidecar"}));
}

// A single allowed argument is either a plain string, passed in its position, or an object whose
// validator is required and whose raw flag is optional.
json allowed_arg_definition() {
  json raw = json::object();
  raw["default"] = false;
  raw["description"] = kRawFlagText;
  raw["type"] = "boolean";

  json properties = json::object();
  properties["raw"] = std::move(raw);
  properties["validator"] = described(kValidatorText, "string");

  json variable = json::object();
  variable["additionalProperties"] = false;
  variable["description"] = "A variable that is set while calling the command from the webview API.";
  variable["properties"] = std::move(properties);
  variable["required"] = json::array({"validator"});
  variable["type"] = "object";

  // Neither alternative can match the other's type, so at most one of them applies to a given
  // argument.
  json any_of = json::array();
  any_of.push_back(described(
      "A non-configurable argument that is passed to the command in the order it was specified.",
      "string"));
  any_of.push_back(std::move(variable));

  json definition = json::object();
  definition["anyOf"] = std::move(any_of);
  definition["description"] = "A command argument allowed to be executed by the webview API.";
  return definition;
}

// The args value is either true or false, meaning all arguments or none, or an array whose items
// must each match ShellScopeEntryAllowedArg.
json allowed_args_definition() {
  json list = json::object();
  list["description"] =
      "A specific set of [`ShellScopeEntryAllowedArg`] that are valid to call for the command "
      "configuration.";
  list["items"] = reference_to("#/definitions/ShellScopeEntryAllowedArg");
  list["type"] = "array";

  json any_of = json::array();
  any_of.push_back(described(
      "Use a simple boolean to allow all or disable all arguments to this command configuration.",
      "boolean"));
  any_of.push_back(std::move(list));

  json definition = json::object();
  definition["anyOf"] = std::move(any_of);
  definition["description"] = kArgumentsText;
  return definition;
}

}  // namespace

// The root has no type or properties of its own. An entry is valid when it matches at least one of
// the two forms.
std::string build_shell_scope_schema() {
  json root = json::object();
  root["$schema"] = kDraft07MetaSchema;

  json any_of = json::array();
  any_of.push_back(command_form());
  any_of.push_back(sidecar_form());
  root["anyOf"] = std::move(any_of);

  // These keys are the names the $ref targets point at. Renaming one side alone leaves a dangling
  // reference.
  json definitions = json::object();
  definitions["ShellScopeEntryAllowedArg"] = allowed_arg_definition();
  definitions["ShellScopeEntryAllowedArgs"] = allowed_args_definition();
  root["definitions"] = std::move(definitions);

  root["description"] = "Shell scope entry.";
  root["title"] = "ShellScopeEntry";
  // dump() with no indent produces compact text. The default nlohmann::json object type is a
  // sorted map, so members come out in byte order of their names, whatever order they were
  // inserted in.
  return root.dump();
}

}  // namespace quillmoor
