#pragma once
// The frame of the core plug-ins: a table of commands, each a function from
// the call's arguments to an answer or an error text. The frame reads the
// arguments, runs the command and answers the page once; a command never
// answers by itself. Internal to the plug-ins.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "trellis/app/plugin.h"
#include "trellis/plugins/named_plugin.h"

namespace trellis::plugins {

using Json = nlohmann::json;

struct CommandError {
  std::string message;
};
using CommandAnswer = Result<Json, CommandError>;

// Reads named members of a call's argument object. A reader that fails
// keeps the first failure and gives defaults after it, so a command reads
// everything, then checks `error()` once.
class Args {
 public:
  explicit Args(const Json& object);
  // The object in JSON text (an object or null), parsed when a member is
  // first asked for: a command that reads none never parses it. The members
  // named in `byte_members` are read straight into bytes when they are
  // arrays of bytes, never as one JSON value per byte.
  explicit Args(std::string_view object_text, std::span<const std::string_view> byte_members = {});
  Args(Args&&) noexcept;
  ~Args();

  const Json* member(std::string_view name) const;  // absent and null: none
  bool has(std::string_view name) const { return member(name) != nullptr; }

  std::uint32_t rid(std::string_view name);
  std::optional<std::uint32_t> optional_rid(std::string_view name);
  std::string text(std::string_view name);
  std::optional<std::string> optional_text(std::string_view name);
  bool flag(std::string_view name);
  std::optional<bool> optional_flag(std::string_view name);
  double number(std::string_view name);
  std::uint64_t whole(std::string_view name, std::uint64_t max);
  std::vector<std::string> texts(std::string_view name);
  std::vector<std::uint32_t> rids(std::string_view name);
  // An array of numbers 0-255; empty on failure. A byte member is handed
  // out once.
  std::vector<std::uint8_t> bytes(std::string_view name);
  // The members of an optional object argument ("options"); a reader of
  // nothing when it is absent or, after a failure here, not an object.
  Args nested(std::string_view name);

  void fail(std::string message);
  const std::optional<CommandError>& error() const { return error_; }

 private:
  const Json& object() const;

  const Json* parse_with_byte_members() const;

  mutable const Json* object_ = nullptr;
  std::string_view text_;
  std::span<const std::string_view> byte_members_;
  mutable std::unique_ptr<Json> parsed_;
  mutable std::map<std::string, std::vector<std::uint8_t>, std::less<>> read_bytes_;
  mutable std::optional<CommandError> error_;
};

struct CommandCall {
  ApplicationHandle& app;
  const app::PluginCall& call;
  Args& args;
  // The raw body of a call that sent bytes; empty otherwise.
  std::span<const std::uint8_t> raw;
  // An answer already in JSON form; when set, it is sent instead of the
  // command's value.
  std::shared_ptr<const std::string> prepared_answer;
};

using Command = std::function<CommandAnswer(CommandCall&)>;

class CommandPlugin : public NamedPlugin {
 public:
  // Commands take an argument object; those in `raw_commands` also take a
  // byte body. `byte_members` names the members of a command's argument
  // that hold bytes (command, member).
  CommandPlugin(std::string_view name, std::optional<std::string_view> page_script,
                std::vector<std::pair<std::string_view, Command>> commands,
                std::vector<std::string_view> raw_commands = {},
                std::vector<std::pair<std::string_view, std::string_view>> byte_members = {});

  void handle_call(ApplicationHandle& app, app::PluginCall call) override;

 private:
  std::vector<std::pair<std::string_view, Command>> commands_;
  std::vector<std::string_view> raw_commands_;
  std::vector<std::pair<std::string_view, std::string_view>> byte_members_;
};

// The JSON text of a value; invalid UTF-8 in its strings becomes U+FFFD.
std::string json_text(const Json& value);

CommandError command_error(std::string message);

}  // namespace trellis::plugins
