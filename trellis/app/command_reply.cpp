/*
 * Implements the one-shot reply cell and the helpers that answer through it. The sink is moved out
 * under the lock, so whichever of `answer` or the destructor runs first delivers the reply, and
 * any later call finds the sink empty. `resolve_command` and `reject_command` answer through a
 * responder's cell and do nothing when it has none. `json_string` builds the JSON string literal
 * used for error bodies.
 */
#include "trellis/app/command_reply.h"

#include <utility>

#include "trellis/base/utf8.h"

namespace trellis::app {

ReplyCell::ReplyCell(std::unique_ptr<backend::ReplySink> sink, std::string command_name)
    : sink_(std::move(sink)), command_name_(std::move(command_name)) {}

ReplyCell::~ReplyCell() {
  if (sink_) {
    sink_->deliver({false, json_string("Command " + command_name_ + " was dropped without an answer")});
  }
}

bool ReplyCell::answer(const backend::CommandReply& reply) {
  std::unique_ptr<backend::ReplySink> sink;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The sink is taken under the lock but delivered after the lock is released, so a second
    // `answer` finds null and returns false.
    sink = std::move(sink_);
  }
  if (!sink) return false;
  sink->deliver(reply);
  return true;
}

bool ReplyCell::answered() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sink_ == nullptr;
}

void resolve_command(Responder responder, std::string_view json) {
  if (!responder.cell) return;
  // An empty body becomes the JSON literal, so `resolve_command(r, "")` delivers {true, "null"}.
  responder.cell->answer({true, json.empty() ? std::string("null") : std::string(json)});
}

void reject_command(Responder responder, std::string_view text) {
  if (!responder.cell) return;
  responder.cell->answer({false, json_string(text)});
}

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string json;
  json.reserve(text.size() + 2);
  json += '"';
  for (std::size_t at = 0; at < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    // A valid multibyte sequence is copied whole; an invalid one is replaced with the three UTF-8
    // bytes of U+FFFD.
    if (byte >= 0x80) {
      utf8::Step step = utf8::decode(text, at);
      json += step.valid ? text.substr(at, step.length) : std::string_view("\xef\xbf\xbd");
      at += step.length;
      continue;
    }
    switch (byte) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\b': json += "\\b"; break;
      case '\f': json += "\\f"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (byte < 0x20) {
          json += "\\u00";
          json += kHex[byte >> 4];
          json += kHex[byte & 0xf];
        } else {
          json += static_cast<char>(byte);
        }
    }
    ++at;
  }
  json += '"';
  return json;
}

}  // namespace trellis::app
