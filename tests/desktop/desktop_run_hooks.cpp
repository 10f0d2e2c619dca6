// The start-up hooks of the desktop test build of the product: the same
// sources, with window "main" pointed at a test page.
//   QUILLMOOR_TEST_MAIN_URL   an http(s) address, or app:<path> for a page of
//                             the application's own origin
//   QUILLMOOR_TEST_STOP_AT_EXIT  set: the process stops itself (SIGSTOP) where
//                             it ends, so that a test sees the desktop as the
//                             process leaves it; it ends once continued
// The pages under desktop-test/ are served from memory in front of the
// product's own assets, with this run's invoke key in place of
// kTestInvokeKeyPlaceholder: the frames test gives it to frames that the
// bridge script never reaches.

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "src/run_hooks.h"
#include "tests/desktop/test_pages.h"
#include "trellis/app/app_state.h"
#include "trellis/app/application_handle.h"
#include "trellis/assets/asset_provider.h"
#include "trellis/base/panic.h"
#include "trellis/url/url.h"

namespace quillmoor {
namespace {

class TestPagesFirst final : public trellis::assets::AssetProvider {
 public:
  explicit TestPagesFirst(std::unique_ptr<trellis::assets::AssetProvider> product) : product_(std::move(product)) {}
  void prepare(trellis::ApplicationHandle& application) override {
    {
      std::lock_guard hold(lock_);
      invoke_key_ = application.state().invoke_key;
    }
    product_->prepare(application);
  }
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const override {
    if (auto page = desktop_test::test_page(key)) {
      const std::string_view placeholder = desktop_test::kTestInvokeKeyPlaceholder;
      if (const auto at = page->find(placeholder); at != std::string::npos) {
        std::lock_guard hold(lock_);
        page->replace(at, placeholder.size(), invoke_key_);
      }
      return std::vector<std::uint8_t>(page->begin(), page->end());
    }
    return product_->fetch(key);
  }
  std::vector<trellis::assets::AssetListing> list_entries() const override { return product_->list_entries(); }
  std::vector<trellis::assets::CspHashEntry> csp_hashes_for(std::string_view page_key) const override {
    return product_->csp_hashes_for(page_key);
  }

 private:
  std::unique_ptr<trellis::assets::AssetProvider> product_;
  mutable std::mutex lock_;
  std::string invoke_key_;
};

}  // namespace

}  // namespace quillmoor

// The build links with --wrap=_Exit, which sends the process's end here.
extern "C" [[noreturn]] void __real__Exit(int status);
extern "C" [[noreturn]] void __wrap__Exit(int status) {
  if (std::getenv("QUILLMOOR_TEST_STOP_AT_EXIT") != nullptr) ::raise(SIGSTOP);
  __real__Exit(status);
}

namespace quillmoor {

RunHooks program_run_hooks() {
  RunHooks hooks;
  const char* value = std::getenv("QUILLMOOR_TEST_MAIN_URL");
  const std::string url = value != nullptr ? value : "";
  hooks.adjust_context = [url](trellis::app::AppContext& context) {
    context.asset_provider = std::make_unique<TestPagesFirst>(std::move(context.asset_provider));
    if (url.empty()) return;
    auto& main = context.configuration.app_options.window_definitions.front();
    if (url.starts_with("app:")) {
      main.url = trellis::app::AppPath{url.substr(4)};
    } else {
      main.url = trellis::app::ExternalUrl{trellis::unwrap(trellis::url::parse_url(url))};
    }
  };
  return hooks;
}

}  // namespace quillmoor
