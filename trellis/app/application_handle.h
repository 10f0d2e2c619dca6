#pragma once
// The handle through which listeners, plug-ins and the setup step reach the
// running application. Copies share one application.

#include <memory>

namespace trellis {

namespace app {
struct AppState;
}

class ApplicationHandle {
 public:
  explicit ApplicationHandle(std::shared_ptr<app::AppState> state) : state_(std::move(state)) {}
  app::AppState& state() const { return *state_; }
  const std::shared_ptr<app::AppState>& shared_state() const { return state_; }

 private:
  std::shared_ptr<app::AppState> state_;
};

}  // namespace trellis
