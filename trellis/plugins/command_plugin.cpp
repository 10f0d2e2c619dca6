/*
 * Reads a page call's argument object on demand through Args and runs the matching command in
 * CommandPlugin::handle_call. handle_call finds the command, sorts the argument text by its first
 * non-blank character, builds an Args over it and passes a CommandCall to the command. It then
 * answers the call once, unless it hands the call to NamedPlugin. Args parses nothing until a
 * member is first asked for. When byte members are named it first tries a member-by-member scan,
 * and otherwise it parses the whole text. Readers keep only the first failure in error_ and return
 * defaults after it.
 */
#include "trellis/plugins/command_plugin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "trellis/app/json_scan.h"

namespace trellis::plugins {
namespace {

std::string quoted(std::string_view name) { return std::string(name); }

}  // namespace

// Borrows an object that is already parsed, so nothing is ever parsed here; the caller's Json must
// outlive this reader.
Args::Args(const Json& object) : object_(&object) {}
// Keeps only views of the text and of the byte member names, so both must outlive this reader.
Args::Args(std::string_view object_text, std::span<const std::string_view> byte_members)
    : text_(object_text), byte_members_(byte_members) {}
// A moved reader still points at valid data, because parsed_ owns a heap Json whose address does
// not change when the pointer moves.
Args::Args(Args&&) noexcept = default;
Args::~Args() = default;

// The object member by member, the byte members set aside; null when the
// text is not an object of sound members, which the whole parse then reads.
const Json* Args::parse_with_byte_members() const {
  const app::JsonObjectScan scan = app::scan_json_object(text_, std::numeric_limits<std::size_t>::max());
  // On a scan fault or a non-object this returns null, and object() falls back to the whole parse,
  // which then reports the error.
  if (scan.fault != app::JsonScanFault::kNone || !scan.is_object) return nullptr;
  auto object = std::make_unique<Json>(Json::object());
  for (const app::JsonMember& member : scan.members) {
    std::string key = app::decoded_json_string(member.key);
    // The last of a name counts, as in the whole parse.
    object->erase(key);
    read_bytes_.erase(key);
    // When read_json_bytes gives nothing, the member is parsed below as ordinary JSON, so bytes()
    // still checks it entry by entry.
    if (std::find(byte_members_.begin(), byte_members_.end(), key) != byte_members_.end()) {
      if (auto bytes = app::read_json_bytes(member.value)) {
        read_bytes_.emplace(std::move(key), std::move(*bytes));
        continue;
      }
    }
    // nlohmann's non-throwing parse marks bad text as discarded instead of throwing.
    Json value = Json::parse(member.value, nullptr, false);
    if (value.is_discarded()) {
      // The bytes read so far are dropped so that they do not shadow the members of the whole
      // parse that follows.
      read_bytes_.clear();
      return nullptr;
    }
    (*object)[key] = std::move(value);
  }
  // parsed_ owns the new object, and object_ will point at it.
  parsed_ = std::move(object);
  return parsed_.get();
}

const Json& Args::object() const {
  // The scan runs only when this command names byte members; if it fails, object_ stays null and
  // the whole parse below runs.
  if (object_ == nullptr && !byte_members_.empty()) object_ = parse_with_byte_members();
  if (object_ == nullptr) {
    parsed_ = std::make_unique<Json>(Json::parse(text_, nullptr, false));
    if (parsed_->is_discarded()) {
      // Only the first error is kept; an empty object takes the bad text's place so every later
      // lookup finds nothing, and object_ is set so the parse runs only once.
      if (!error_) error_ = CommandError{"the arguments are not JSON"};
      *parsed_ = Json::object();
    }
    object_ = parsed_.get();
  }
  return *object_;
}

// Triggers the first parse. A member that holds JSON null counts as absent, so optional readers
// give none and required ones report it missing.
const Json* Args::member(std::string_view name) const {
  const Json& object = this->object();
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

void Args::fail(std::string message) {
  if (!error_) error_ = CommandError{std::move(message)};
}

// The missing-argument message is added only when optional_rid has not already failed on the type.
// The default 0 is never a valid resource id.
std::uint32_t Args::rid(std::string_view name) {
  auto value = optional_rid(name);
  if (!value && !error_) fail("missing argument " + quoted(name));
  return value.value_or(0);
}

std::optional<std::uint32_t> Args::optional_rid(std::string_view name) {
  const Json* value = member(name);
  if (!value) return std::nullopt;
  // nlohmann stores non-negative integer literals as unsigned, so -1 and 1.0 fail here, as do 0
  // and 4294967296; 4294967295 passes.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0 ||
      value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    fail(quoted(name) + " must be a resource id (an unsigned integer from 1)");
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

std::string Args::text(std::string_view name) {
  auto value = optional_text(name);
  if (!value && !error_) fail("missing argument " + quoted(name));
  return value.value_or(std::string());
}

std::optional<std::string> Args::optional_text(std::string_view name) {
  const Json* value = member(name);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    fail(quoted(name) + " must be a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

bool Args::flag(std::string_view name) {
  auto value = optional_flag(name);
  if (!value && !error_) fail("missing argument " + quoted(name));
  return value.value_or(false);
}

std::optional<bool> Args::optional_flag(std::string_view name) {
  const Json* value = member(name);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    fail(quoted(name) + " must be a boolean");
    return std::nullopt;
  }
  return value->get<bool>();
}

// Integers are accepted too and read as doubles.
double Args::number(std::string_view name) {
  const Json* value = member(name);
  if (!value) {
    fail("missing argument " + quoted(name));
    return 0;
  }
  if (!value->is_number() || !std::isfinite(value->get<double>())) {
    fail(quoted(name) + " must be a finite number");
    return 0;
  }
  return value->get<double>();
}

std::uint64_t Args::whole(std::string_view name, std::uint64_t max) {
  const Json* value = member(name);
  if (!value) {
    fail("missing argument " + quoted(name));
    return 0;
  }
  // max is inclusive. With max 4294967295, that value passes, while 4294967296, -1 and 2.0 fail.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > max) {
    fail(quoted(name) + " must be an unsigned integer up to " + std::to_string(max));
    return 0;
  }
  return value->get<std::uint64_t>();
}

// Absence is a failure here, since there is no optional form. An empty array gives an empty vector
// with no error, and one non-string entry empties the whole result.
std::vector<std::string> Args::texts(std::string_view name) {
  const Json* value = member(name);
  std::vector<std::string> out;
  if (!value || !value->is_array()) {
    fail(quoted(name) + " must be an array of strings");
    return out;
  }
  for (const auto& entry : *value) {
    if (!entry.is_string()) {
      fail(quoted(name) + " must be an array of strings");
      return {};
    }
    out.push_back(entry.get<std::string>());
  }
  return out;
}

std::vector<std::uint32_t> Args::rids(std::string_view name) {
  const Json* value = member(name);
  std::vector<std::uint32_t> out;
  auto bad = [&] {
    fail(quoted(name) + " must be an array of resource ids");
    return std::vector<std::uint32_t>{};
  };
  if (!value || !value->is_array()) return bad();
  // Each entry follows the same rules as optional_rid: an unsigned integer from 1 to 4294967295.
  for (const auto& entry : *value) {
    if (!entry.is_number_unsigned() || entry.get<std::uint64_t>() == 0 ||
        entry.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return bad();
    }
    out.push_back(static_cast<std::uint32_t>(entry.get<std::uint64_t>()));
  }
  return out;
}

std::vector<std::uint8_t> Args::bytes(std::string_view name) {
  // Forces the parse first, so that the scan has filled read_bytes_ before the lookup.
  object();
  if (auto found = read_bytes_.find(name); found != read_bytes_.end()) {
    std::vector<std::uint8_t> out = std::move(found->second);
    // The entry is erased after it is moved out. The scan never put a byte member into the object,
    // so a second call for the same name finds no member and fails.
    read_bytes_.erase(found);
    return out;
  }
  const Json* value = member(name);
  std::vector<std::uint8_t> out;
  if (!value || !value->is_array()) {
    fail(quoted(name) + " must be an array of bytes");
    return out;
  }
  out.reserve(value->size());
  for (const auto& entry : *value) {
    if (!entry.is_number_unsigned() || entry.get<std::uint64_t>() > 255) {
      fail(quoted(name) + " must be an array of bytes");
      return {};
    }
    out.push_back(static_cast<std::uint8_t>(entry.get<std::uint64_t>()));
  }
  return out;
}

// The returned reader has its own error, so failures inside it do not reach this reader's error().
// It borrows a value held in this reader's parsed object, so it must not outlive this reader.
Args Args::nested(std::string_view name) {
  static const Json kNothing = Json::object();
  const Json* value = member(name);
  // An absent object is not a failure; the shared static empty object serves as a reader that
  // finds nothing.
  if (!value) return Args(kNothing);
  if (!value->is_object()) {
    fail(quoted(name) + " must be an object");
    return Args(kNothing);
  }
  return Args(*value);
}

CommandPlugin::CommandPlugin(std::string_view name, std::optional<std::string_view> page_script,
                             std::vector<std::pair<std::string_view, Command>> commands,
                             std::vector<std::string_view> raw_commands,
                             std::vector<std::pair<std::string_view, std::string_view>> byte_members)
    : NamedPlugin(name, page_script),
      commands_(std::move(commands)),
      raw_commands_(std::move(raw_commands)),
      byte_members_(std::move(byte_members)) {}

void CommandPlugin::handle_call(ApplicationHandle& app, app::PluginCall call) {
  const Command* command = nullptr;
  // The loop does not stop at the first match, so if a name appears twice the last entry wins.
  for (const auto& [name, entry] : commands_) {
    if (name == call.command) command = &entry;
  }
  // Names that are not in the table go to NamedPlugin unchanged.
  if (!command) return NamedPlugin::handle_call(app, std::move(call));

  static const Json kNothing = Json::object();
  // These views point into byte_members_, and the local vector outlives args, which holds a span
  // over it.
  std::vector<std::string_view> byte_members;
  for (const auto& [command_name, member] : byte_members_) {
    if (command_name == call.command) byte_members.push_back(member);
  }
  std::optional<Args> args;
  std::span<const std::uint8_t> raw;
  if (const auto* json = std::get_if<backend::PageCallMessage::Json>(&call.arguments)) {
    // The bridge has checked the text: its first character tells an object,
    // and the command parses it only if it reads a member.
    const std::string_view text = json->text;
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    // Text that is empty or all blanks is rejected before any parse.
    if (first == std::string_view::npos) {
      app::reject_command(std::move(call.responder), "the arguments are not JSON");
      return;
    }
    // A lone null with only blanks around it, such as " null ", gives an empty reader. Text like
    // "nullx" falls to the last branch, because its first character is not '{'.
    if (text.substr(first).starts_with("null") && text.find_first_not_of(" \t\n\r", first + 4) == text.npos) {
      args.emplace(kNothing);
    } else if (text[first] == '{') {
      // The text is viewed in place inside call.arguments, which lives until this function
      // returns.
      args.emplace(text, byte_members);
    } else {
      app::reject_command(std::move(call.responder), "the arguments must be an object");
      return;
    }
  } else {
    // A byte body is accepted only for commands listed in raw_commands_; any other command gets
    // the same message as for a non-object.
    if (std::find(raw_commands_.begin(), raw_commands_.end(), call.command) == raw_commands_.end()) {
      app::reject_command(std::move(call.responder), "the arguments must be an object");
      return;
    }
    raw = std::get<backend::PageCallMessage::Raw>(call.arguments).bytes;
    // Raw calls get an empty argument reader, and their data comes only through context.raw.
    args.emplace(kNothing);
  }
  // prepared_answer starts null, and the command may set it.
  CommandCall context{app, call, *args, raw, nullptr};
  CommandAnswer answer = (*command)(context);
  // The frame does not look at args.error(), so a command has to return that error itself.
  if (!answer) {
    app::reject_command(std::move(call.responder), answer.error().message);
    return;
  }
  // A prepared answer is sent as it is, and the command's returned value is ignored.
  if (context.prepared_answer) {
    app::resolve_command(std::move(call.responder), *context.prepared_answer);
    return;
  }
  app::resolve_command(std::move(call.responder), json_text(answer.value()));
}

// Compact output with ensure_ascii off, so only invalid UTF-8 is changed.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

CommandError command_error(std::string message) { return CommandError{std::move(message)}; }

}  // namespace trellis::plugins
