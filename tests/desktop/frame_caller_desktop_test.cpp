// Which caller a posted bridge call is credited to, end to end in the
// product's test build: a page of the application's origin holds frames of
// every kind, each posting a granted call with this run's key, and each
// must be judged as its own URL, never as the page around it. Then the
// program's search for its web-process extension: an installed program
// finds it beside itself, and without it only requests reach the bridge.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/loopback_server.h"
#include "tests/desktop/product_process.h"
#include "tests/desktop/step_reports.h"
#include "tests/desktop/test_pages.h"

namespace quillmoor::desktop_test {
namespace {

std::filesystem::path g_program;

using nlohmann::json;

// Serves the frames: /frame?<name> and /api/frame?<name>, on either host.
LoopbackServer frame_server() {
  return LoopbackServer(
      [](const std::string& target) {
        const auto query = target.find('?');
        if (target.starts_with("/frame?") || target.starts_with("/api/frame?")) {
          return frame_page(target.substr(query + 1));
        }
        return std::string("reported");
      },
      kLoopbackPort);
}

// Runs `program` on the frames page and gives its report, with what the
// program wrote to stderr.
json frame_report(const LoopbackServer& server, const std::filesystem::path& program, const std::string& screenshot,
                  std::string& errors) {
  StepReports reports(server);
  ProductProcess product(program, {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/frames.html"});
  const auto report = reports.wait_for("frames");
  if (report) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run_command({"import", "-window", "root", (artefact_folder() / screenshot).string()});
  }
  product.signal(SIGTERM);
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
  errors = product.err();
  return report.value_or(json());
}

const json kAdmitted = {{"ok", true}, {"payload", "Quillmoor"}};
const json kRefused = {{"ok", false}, {"payload", "Command plugin:window|title not allowed by ACL"}};

// The page is local and admitted; every frame is judged by its own URL:
// about:blank, about:srcdoc and 127.0.0.1 match no grant, the development
// server's /api/ pages match one, sandboxed or not.
void expect_each_frame_judged_as_itself(const json& report) {
  const std::pair<const char*, json> expected[] = {
      {"top_request", {{"ok", "1.0.0"}}},
      {"top", kAdmitted},
      {"blank", kRefused},
      {"blank_in_blank", kRefused},
      {"cross_origin", kRefused},
      {"blank_in_cross_origin", kRefused},
      {"kept_from_left_document",
       {{"ok", false}, {"payload", "the bridge cannot tell which frame posted the message"}}},
      {"cross_origin_api", kAdmitted},
      {"sandboxed_srcdoc", kRefused},
      {"sandboxed_api", kAdmitted},
  };
  for (const auto& [frame, reply] : expected) {
    EXPECT_EQ(report[frame], reply) << frame << " in " << report.dump();
  }
}

TEST(FrameCallers, EachFramesPostedCallIsJudgedAsItsOwnUrl) {
  const LoopbackServer server = frame_server();
  ASSERT_EQ(server.port(), kLoopbackPort) << "port 3000 is taken";
  std::string errors;
  const json report = frame_report(server, g_program, "frame-callers.png", errors);
  ASSERT_TRUE(report.is_object()) << errors;
  expect_each_frame_judged_as_itself(report);
}

// A copy of the program outside the build tree, laid out as installed.
class InstalledCopy {
 public:
  InstalledCopy()
      : prefix_(std::filesystem::temp_directory_path() / ("quillmoor-frame-callers-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(prefix_ / "bin");
    std::filesystem::copy_file(g_program, program());
  }
  ~InstalledCopy() { std::filesystem::remove_all(prefix_); }
  InstalledCopy(const InstalledCopy&) = delete;
  InstalledCopy& operator=(const InstalledCopy&) = delete;

  std::filesystem::path program() const { return prefix_ / "bin" / g_program.filename(); }
  void install_extension() const {
    const std::filesystem::path extension(QUILLMOOR_WEB_EXTENSION);
    const auto folder = prefix_ / QUILLMOOR_WEB_EXTENSION_INSTALL_DIR;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(extension, folder / extension.filename());
  }

 private:
  std::filesystem::path prefix_;
};

TEST(FrameCallers, AnInstalledProgramFindsItsExtensionAndWithoutItOnlyRequestsReachTheBridge) {
  const LoopbackServer server = frame_server();
  ASSERT_EQ(server.port(), kLoopbackPort) << "port 3000 is taken";
  InstalledCopy installed;

  std::string errors;
  const json bare = frame_report(server, installed.program(), "frame-callers-no-extension.png", errors);
  ASSERT_TRUE(bare.is_object()) << errors;
  EXPECT_NE(errors.find("web-process extension"), std::string::npos) << errors;
  EXPECT_NE(errors.find("pages cannot post bridge messages"), std::string::npos) << errors;
  EXPECT_EQ(bare["top_request"], json({{"ok", "1.0.0"}})) << bare.dump();
  for (const char* frame : {"top", "blank", "cross_origin", "cross_origin_api", "sandboxed_srcdoc"}) {
    EXPECT_TRUE(bare[frame].contains("failed")) << frame << " in " << bare.dump();
  }

  installed.install_extension();
  const json report = frame_report(server, installed.program(), "frame-callers-installed.png", errors);
  ASSERT_TRUE(report.is_object()) << errors;
  EXPECT_EQ(errors.find("web-process extension"), std::string::npos) << errors;
  expect_each_frame_judged_as_itself(report);
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  using namespace quillmoor::desktop_test;
  return run_product_tests(argc, argv,
                           [](const SessionOptions&, const std::filesystem::path& program) { g_program = program; });
}
