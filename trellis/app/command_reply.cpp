#include "trellis/app/command_reply.h"

#include <nlohmann/json.hpp>
#include <utility>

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
  responder.cell->answer({true, json.empty() ? std::string("null") : std::string(json)});
}

void reject_command(Responder responder, std::string_view text) {
  if (!responder.cell) return;
  responder.cell->answer({false, json_string(text)});
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace trellis::app
