#pragma once
// A BackendHost for backend-level tests: records what the backend reports
// and lets a script thread run code on the loop thread while the loop runs.
//
//   FakeHost host(backend);
//   host.run([&](FakeHost& h) {
//     auto rect = h.on_loop([&] { return tray->icon_rect(); });
//   });

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "trellis/assets/asset_request.h"
#include "trellis/backend/backend.h"

namespace quillmoor::desktop_test {

struct RecordedCall {
  trellis::backend::PageCallMessage message;
};

class FakeHost final : public trellis::backend::BackendHost {
 public:
  explicit FakeHost(trellis::backend::Backend& backend) : backend_(backend) {}

  // Runs the loop on this thread and `script` on another; the loop stops
  // when the script returns.
  void run(const std::function<void(FakeHost&)>& script) {
    std::thread thread([&] {
      script(*this);
      on_loop([&] { backend_.stop(); });
    });
    backend_.run(*this);
    thread.join();
  }

  // Runs `work` on the loop thread and gives its result.
  template <class F>
  auto on_loop(F work) -> decltype(work()) {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex_);
      posted_.push_back([task] { (*task)(); });
    }
    backend_.wake();
    return result.get();
  }

  // What the fake answers to asset requests, by request path.
  std::map<std::string, trellis::assets::AssetResponse> assets;
  // Decides close requests; keeps the window open when unset.
  std::function<bool(trellis::backend::WindowId)> close_decision;
  // Runs on every tray input after it is recorded.
  std::function<void(const trellis::backend::TrayInput&)> tray_reaction;

  // Read these on the loop thread (through on_loop).
  std::vector<trellis::backend::WindowId> close_requests;
  std::vector<trellis::backend::WindowId> destroyed;
  struct Change {
    trellis::backend::WindowId window;
    trellis::backend::WindowChange change;
  };
  std::vector<Change> changes;
  std::vector<std::string> menu_selections;
  std::vector<trellis::backend::TrayInput> tray_inputs;
  std::vector<trellis::backend::PageCallMessage> page_calls;
  std::vector<std::string> asset_requests;
  std::atomic<int> wakes{0};  // readable from any thread

  int readies = 0;  // loop thread
  void on_ready() override { ++readies; }
  void on_wake() override {
    ++wakes;
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(posted_);
    }
    for (auto& item : work) item();
  }
  bool on_close_requested(trellis::backend::WindowId window) override {
    close_requests.push_back(window);
    return close_decision ? close_decision(window) : true;
  }
  void on_window_destroyed(trellis::backend::WindowId window) override { destroyed.push_back(window); }
  void on_window_changed(trellis::backend::WindowId window, const trellis::backend::WindowChange& change) override {
    changes.push_back({window, change});
  }
  void on_menu_item_selected(std::string_view item_id) override { menu_selections.emplace_back(item_id); }
  void on_tray_input(std::string_view, const trellis::backend::TrayInput& input) override {
    tray_inputs.push_back(input);
    if (tray_reaction) tray_reaction(input);
  }
  // Every call but "unanswered" is answered with the command's name as a
  // JSON string; "unanswered" is dropped, as the core drops a wrong key.
  void on_page_call(trellis::backend::PageCallMessage call,
                    std::unique_ptr<trellis::backend::ReplySink> reply) override {
    if (call.command != "unanswered") reply->deliver({true, "\"answered " + call.command + "\""});
    page_calls.push_back(std::move(call));
  }
  trellis::assets::AssetResponse on_asset_request(std::string_view request_path) override {
    asset_requests.emplace_back(request_path);
    const auto found = assets.find(std::string(request_path));
    if (found != assets.end()) return found->second;
    const std::string text = "asset not found: " + std::string(request_path.substr(1));
    return {500, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end())};
  }

 private:
  trellis::backend::Backend& backend_;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

// Starts the session the arguments ask for, opens the backend on it and
// gives `body`'s status; 1 (with the reason on stderr) when either fails.
inline int run_with_backend(int argc, char** argv,
                            const std::function<int(const SessionOptions&, trellis::backend::Backend&)>& body) {
  return run_in_session(argc, argv, [&](const SessionOptions& options) {
    auto backend = trellis::backend::make_backend();
    if (!backend) {
      std::fprintf(stderr, "backend: %s\n", backend.error().message.c_str());
      return 1;
    }
    return body(options, *backend.value());
  });
}

}  // namespace quillmoor::desktop_test
