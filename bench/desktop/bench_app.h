#pragma once
// The client itself for the desktop benchmarks: the product's context, plug-ins and access table on the desktop
// backend, so that a page's call goes the whole way (key, access decision, plug-in). Its assets are the benchmark
// pages and it opens no window of its own; the pages' reports arrive as the application command
// my_custom_command and reach note_report.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "trellis/app/application_handle.h"

namespace trellis::app {
struct WindowRecord;
}

namespace quillmoor::desktop_bench {

// Builds the client, runs `body` inside its loop once it is set up, then ends the loop. 0 when it ran.
int run_client(const std::function<void(trellis::ApplicationHandle&)>& body);

// A window of the client on client_page(`path`), labelled "main" as the product's own, with the scripts the client
// gives every window; it is one of the application's windows until destroyed.
class ClientWindow {
 public:
  ClientWindow(trellis::ApplicationHandle& app, std::string_view path);
  ~ClientWindow();
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  bool is_open() const;
  void evaluate(const std::string& script) const;

 private:
  trellis::ApplicationHandle app_;
  std::shared_ptr<trellis::app::WindowRecord> record_;
};

}  // namespace quillmoor::desktop_bench
