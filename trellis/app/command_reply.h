#pragma once
// The answering end of one page call. The reply cell holds the backend's
// reply sink and gives it out once, so a call is answered at most once; a
// cell released without an answer answers with an error, so a call whose
// key was valid never waits forever.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "trellis/backend/backend.h"

namespace trellis::app {

class ReplyCell {
 public:
  ReplyCell(std::unique_ptr<backend::ReplySink> sink, std::string command_name);
  ~ReplyCell();  // answers "Command <name> was dropped without an answer" if none was given
  ReplyCell(const ReplyCell&) = delete;
  ReplyCell& operator=(const ReplyCell&) = delete;

  // Delivers the reply if none has been delivered; false when one has.
  bool answer(const backend::CommandReply& reply);
  bool answered() const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<backend::ReplySink> sink_;
  std::string command_name_;
};

// One handle on a call's reply cell, with the ids of the page functions that
// wait for the answer. Move-only; the platform keeps a second handle of its
// own while the command table runs.
struct Responder {
  std::shared_ptr<ReplyCell> cell;
  std::uint32_t callback_id = 0;
  std::uint32_t error_id = 0;
};

// A success whose body is `json` (JSON text; empty means "null").
void resolve_command(Responder responder, std::string_view json);
// An error whose value is `text` as a JSON string.
void reject_command(Responder responder, std::string_view text);

// `text` as a JSON string literal; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

}  // namespace trellis::app
