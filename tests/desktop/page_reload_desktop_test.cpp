// A page's event listeners end with the page: the product on the GTK
// backend loads a page that listens 100 times and reloads; the new page's
// emit must run its own listener once and nothing of the old page's.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/loopback_server.h"
#include "tests/desktop/product_process.h"
#include "tests/desktop/test_pages.h"

namespace quillmoor::desktop_test {
namespace {

TEST(PageReload, TheNewPageHearsItsOwnListenerOnly) {
  LoopbackServer server([](const std::string&) { return std::string("reported"); }, kLoopbackPort);
  ASSERT_EQ(server.port(), kLoopbackPort) << "port 3000 is taken";
  ProductProcess product(QUILLMOOR_DESKTOP_PROGRAM, {"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/reload.html"});
  std::string result;
  ASSERT_TRUE(eventually(
      [&] {
        for (const std::string& target : server.targets()) {
          if (target.starts_with("/report/heard-")) result = target.substr(0, target.find('?'));
        }
        return !result.empty();
      },
      std::chrono::seconds(30)))
      << product.err();
  EXPECT_EQ(result, "/report/heard-1-strays-0");
  for (const std::string& target : server.targets()) EXPECT_FALSE(target.starts_with("/report/old-page-ran")) << target;
  product.signal(SIGTERM);
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return quillmoor::desktop_test::run_in_session(argc, argv, [](const auto&) { return RUN_ALL_TESTS(); });
}
