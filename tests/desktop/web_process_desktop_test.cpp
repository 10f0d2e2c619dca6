// A window's web content process killed under it, on a private desktop: the
// page loads again, and a crash loop ends at the window's own page with a
// button that loads the page again.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/fake_host.h"
#include "trellis/app/window_config.h"

namespace quillmoor::desktop_test {
namespace {

trellis::backend::Backend* g_backend = nullptr;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// This process's child that runs WebKitWebProcess (the web content), or -1.
pid_t web_process() {
  pid_t found = -1;
  struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> proc(opendir("/proc"));
  while (dirent* entry = readdir(proc.get())) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream stat(folder + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(") ");
    int parent = 0;
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 2, "%*c %d", &parent) != 1) continue;
    std::ifstream cmdline(folder + "/cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    if (parent == getpid() && program.ends_with("/WebKitWebProcess")) found = pid;
  }
  return found;
}

TEST(WebProcess, AKilledPageLoadsAgainAndACrashLoopEndsAtAPageThatLoadsItAgain) {
  FakeHost host(*g_backend);
  host.assets["/index.html"] = {200, "text/html", bytes_of("<html><body style='background:#2a6'><h1>board</h1></body></html>")};
  testing::internal::CaptureStderr();
  host.run([&](FakeHost& h) {
    trellis::app::WindowConfig config;
    config.label = "main";
    config.width = 800;
    config.height = 600;
    config.title = "Web process test";
    auto window = h.on_loop([&] {
      trellis::backend::WindowSpec blueprint;
      blueprint.id = 1;
      blueprint.config = &config;
      blueprint.webview_label = "main";
      blueprint.app_identifier = "com.example.desktop-test";
      blueprint.start_url = "trellis://localhost/index.html";
      auto made = g_backend->create_window(blueprint);
      EXPECT_TRUE(made);
      return made ? std::move(made).value() : nullptr;
    });
    const auto loads = [&] {
      return h.on_loop([&] {
        return static_cast<std::size_t>(std::count(h.asset_requests.begin(), h.asset_requests.end(), "/index.html"));
      });
    };
    // The window goes on the loop thread, however the checks end.
    [&] {
      ASSERT_TRUE(eventually([&] { return loads() == 1 && web_process() > 0; }));

      // Three ends in a row: each time the page loads again, in a new process.
      for (std::size_t end = 1; end <= 3; ++end) {
        SCOPED_TRACE(end);
        const pid_t killed = web_process();
        ASSERT_GT(killed, 0);
        kill(killed, SIGKILL);
        ASSERT_TRUE(eventually([&] { return loads() == end + 1; }));
        EXPECT_TRUE(eventually([&] { return web_process() > 0 && web_process() != killed; }));
      }
      // The fourth so soon after is a crash loop: the window's own page, and
      // no load of the page until its button asks for one.
      kill(web_process(), SIGKILL);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      EXPECT_EQ(loads(), 4u);
      run_command({"import", "-window", "root", (artefact_folder() / "web-process-crash-loop.png").string()});

      std::string id;
      ASSERT_TRUE(eventually([&] {
        const auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^Web process test$"});
        id = found.out.substr(0, found.out.find('\n'));
        return found.status == 0 && !id.empty();
      }));
      // The button sits at the middle of the 800 x 600 view.
      run_command({"xdotool", "mousemove", "--window", id, "400", "300", "click", "1"});
      EXPECT_TRUE(eventually([&] { return loads() == 5; }));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      run_command({"import", "-window", "root", (artefact_folder() / "web-process-reloaded.png").string()});
    }();
    h.on_loop([&] { window.reset(); });
  });
  std::istringstream errors(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;  // ours, among the engine's own
  for (std::string line; std::getline(errors, line);) {
    if (line.starts_with("trellis: ")) lines.push_back(line);
  }
  const std::string reload = "trellis: window \"main\": the web content process crashed; loading its page again";
  const std::string offer =
      "trellis: window \"main\": the web content process crashed; it keeps ending, so the window offers to load "
      "its page again";
  EXPECT_EQ(lines, (std::vector<std::string>{reload, reload, reload, offer}));
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  using namespace quillmoor::desktop_test;
  testing::InitGoogleTest(&argc, argv);
  return run_with_backend(argc, argv, [](const SessionOptions&, trellis::backend::Backend& backend) {
    g_backend = &backend;
    return RUN_ALL_TESTS();
  });
}
