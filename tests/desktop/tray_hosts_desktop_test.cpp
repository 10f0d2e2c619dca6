// Trays that come and go while the program runs: a tray that starts after
// the icon was made, a StatusNotifierWatcher without a host, one that
// restarts, and many icons on one bus connection; first on the backend with
// a fake host, then on the product, where they decide what closing window
// "main" does. The session starts without a tray (--tray=none); each test
// starts the hosts it needs and ends them again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/desktop/desktop_session.h"
#include "tests/desktop/fake_host.h"
#include "tests/desktop/product_process.h"
#include "tests/desktop/status_notifier_host.h"
#include "trellis/app/rgba_image.h"

namespace quillmoor::desktop_test {
namespace {

using trellis::backend::Backend;

Backend* g_backend = nullptr;
std::string g_program;

DesktopSession& session() { return *current_session(); }

// A tray icon with a one-item menu ("quit"), made and ended on the loop.
class TestIcon {
 public:
  TestIcon(FakeHost& h, std::string tooltip) : h_(h) {
    h_.on_loop([&] {
      trellis::backend::MenuSpec menu;
      menu.items.push_back({"quit", "Quit the test", true, std::nullopt});
      menu_ = std::move(g_backend->create_menu(menu)).value();
      std::vector<std::uint8_t> pixels;
      for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {40, 90, 200, 255});
      const auto picture = std::move(trellis::app::RgbaImage::owned(pixels, 4, 4)).value();
      trellis::backend::TraySpec blueprint{"1", &picture, std::move(tooltip), std::nullopt, menu_.get()};
      tray_ = std::move(g_backend->create_tray_icon(blueprint)).value();
    });
  }
  TestIcon(const TestIcon&) = delete;
  TestIcon& operator=(const TestIcon&) = delete;
  ~TestIcon() {
    h_.on_loop([&] {
      tray_.reset();
      menu_.reset();
    });
  }

  trellis::backend::TrayPeer& tray() { return *tray_; }
  bool docked() {
    return h_.on_loop([&] {
      const auto rect = tray_->icon_rect();
      return rect && rect->width > 0;
    });
  }

 private:
  FakeHost& h_;
  std::unique_ptr<trellis::backend::MenuPeer> menu_;
  std::unique_ptr<trellis::backend::TrayPeer> tray_;
};

bool has_tray(FakeHost& h) {
  return h.on_loop([] { return g_backend->has_tray(); });
}

TEST(TrayHosts, AnIconMadeWithoutATrayDocksWhenAnXEmbedTrayStarts) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    TestIcon icon(h, "late tray");
    EXPECT_FALSE(has_tray(h));
    EXPECT_FALSE(icon.docked());
    h.on_loop([&] { icon.tray().popup_menu({5, 5}); });  // nowhere to open: nothing happens

    ASSERT_TRUE(session().start_tray_host(TrayHost::kXEmbed));
    EXPECT_TRUE(eventually([&] { return icon.docked(); }));
    EXPECT_TRUE(has_tray(h));
    run_command({"import", "-window", "root", (artefact_folder() / "tray-hosts-late-xembed.png").string()});

    ASSERT_TRUE(session().stop_tray_host(TrayHost::kXEmbed));
    EXPECT_FALSE(has_tray(h));
  });
}

// What an icon was told while it waited is what the host reads once it is
// there.
TEST(TrayHosts, AnIconMadeWithoutATrayRegistersWhenAWatcherWithAHostStarts) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    TestIcon icon(h, "before");
    auto updated = h.on_loop([&] {
      trellis::backend::TraySpec blueprint{"1", nullptr, "while waiting", "Waited", nullptr};
      return icon.tray().update(blueprint, false);
    });
    ASSERT_TRUE(updated) << updated.error().message;

    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
    std::string item;
    EXPECT_TRUE(eventually([&] { return !(item = registered_service()).empty(); })) << printed_items();
    EXPECT_TRUE(has_tray(h));
    EXPECT_EQ(item_property(item, "ToolTip"), "(<('', @a(iiay) [], 'while waiting', '')>,)");
    EXPECT_EQ(item_property(item, "Title"), "(<'Waited'>,)");
    EXPECT_EQ(item_property(item, "Status"), "(<'Passive'>,)");
    EXPECT_EQ(item_property(item, "IconPixmap"), "(<@a(iiay) []>,)");
    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
    EXPECT_FALSE(has_tray(h));
  });
}

// A watcher alone shows nothing: the tray is there once it says a host is,
// and the waiting icon registers then.
TEST(TrayHosts, AWatcherCountsAsATrayOnlyWhileAHostIsRegistered) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier, {"--no-host"}));
    EXPECT_FALSE(has_tray(h));
    TestIcon icon(h, "no host yet");
    EXPECT_EQ(registered_items(), std::vector<std::string>{});

    ASSERT_TRUE(set_host_registered(true));
    std::string item;
    EXPECT_TRUE(eventually([&] { return !(item = registered_service()).empty(); })) << printed_items();
    EXPECT_TRUE(has_tray(h));
    EXPECT_EQ(item_property(item, "ToolTip"), "(<('', @a(iiay) [], 'no host yet', '')>,)");

    ASSERT_TRUE(set_host_registered(false));
    EXPECT_FALSE(has_tray(h));
    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
  });
}

TEST(TrayHosts, AStatusNotifierItemRegistersAgainWhenTheWatcherRestarts) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
    TestIcon icon(h, "restarts");
    const std::string item = registered_service();
    ASSERT_FALSE(item.empty()) << printed_items();

    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
    EXPECT_FALSE(has_tray(h));
    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
    EXPECT_TRUE(eventually([&] { return registered_items() == std::vector<std::string>{item}; })) << printed_items();
    EXPECT_TRUE(has_tray(h));
    // The quit item is there and acts.
    const std::string layout = call_item(item, ItemObject::kMenu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
    EXPECT_NE(layout.find("'label': <'Quit the test'>"), std::string::npos) << layout;
    call_item(item, ItemObject::kMenu, "com.canonical.dbusmenu.Event", {"1", "clicked", "<''>", "0"});
    EXPECT_TRUE(eventually([&] { return h.on_loop([&] { return h.menu_selections == std::vector<std::string>{"quit"}; }); }));
    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
  });
}

// Once an icon was shown, a tray that refuses another refuses the caller,
// in the watcher's own words.
TEST(TrayHosts, AWatcherThatRefusesAnItemIsTheCallersErrorWithItsReason) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
    { TestIcon shown(h, "shown"); }
    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier, {"--refuse"}));
    const std::string error = h.on_loop([] {
      trellis::backend::TraySpec blueprint{"2", nullptr, std::nullopt, std::nullopt, nullptr};
      auto made = g_backend->create_tray_icon(blueprint);
      return made ? std::string("made") : made.error().message;
    });
    EXPECT_NE(error.find("the StatusNotifierWatcher refused the item: "), std::string::npos) << error;
    EXPECT_NE(error.find("no items today"), std::string::npos) << error;
    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
  });
}

// Page-made icons cost no connection each: however many, the process holds
// one, and each icon is an item of its own.
TEST(TrayHosts, StatusNotifierItemsShareOneBusConnection) {
  FakeHost host(*g_backend);
  host.run([&](FakeHost& h) {
    ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
    std::vector<std::unique_ptr<TestIcon>> icons;
    for (int i = 0; i < 12; ++i) icons.push_back(std::make_unique<TestIcon>(h, "icon " + std::to_string(i)));
    const auto items = registered_items();
    ASSERT_EQ(items.size(), icons.size()) << printed_items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(item_property(items[i], "ToolTip"), "(<('', @a(iiay) [], 'icon " + std::to_string(i) + "', '')>,)");
    }
    EXPECT_EQ(bus_connections_of(getpid()), 1u);
    icons.clear();
    ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
  });
}

// --- The product -------------------------------------------------------------

const std::vector<std::string> kMainPage{"QUILLMOOR_TEST_MAIN_URL=app:desktop-test/main.html"};

// Window "main" of a product that found no tray and said so; empty when
// either did not happen.
std::string main_window_without_tray(const ProductProcess& product) {
  const std::string id = main_window();
  const bool said = eventually([&] { return product.err().find("no system tray") != std::string::npos; });
  return said ? id : "";
}

// Closing window "main" while a tray shows the icon minimises it and the
// program runs on.
void expect_close_minimises(ProductProcess& product, const std::string& id) {
  run_command({"wmctrl", "-i", "-c", id});
  EXPECT_TRUE(eventually([&] { return minimised(id); })) << product.err();
  EXPECT_TRUE(product.running());
}

TEST(Product, WithoutATrayAtStartTheIconDocksWhenATrayStartsAndCloseThenMinimises) {
  ProductProcess product(g_program, kMainPage);
  const std::string id = main_window_without_tray(product);
  ASSERT_FALSE(id.empty()) << product.err();
  ASSERT_TRUE(session().start_tray_host(TrayHost::kXEmbed));
  // Docked: the icon is a window of the product's own inside the tray.
  EXPECT_TRUE(eventually([] {
    const auto found = run_command({"xdotool", "search", "--onlyvisible", "--class", "quillmoor_desktop"}).out;
    return std::count(found.begin(), found.end(), '\n') >= 2;
  }));
  run_command({"import", "-window", "root", (artefact_folder() / "tray-hosts-product-late-xembed.png").string()});
  expect_close_minimises(product, id);
  product.signal(SIGTERM);
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
  ASSERT_TRUE(session().stop_tray_host(TrayHost::kXEmbed));
}

TEST(Product, WithAWatcherButNoHostACloseRequestEndsTheProgramWithZero) {
  ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier, {"--no-host"}));
  ProductProcess product(g_program, kMainPage);
  const std::string id = main_window_without_tray(product);
  ASSERT_FALSE(id.empty()) << product.err();
  run_command({"wmctrl", "-i", "-c", id});
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
  ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
}

// A watcher that starts late gets the item, one that restarts gets it
// again with its quit item, and closing minimises throughout.
TEST(Product, TheItemFollowsAWatcherThatStartsLateAndRestarts) {
  ProductProcess product(g_program, kMainPage);
  const std::string id = main_window_without_tray(product);
  ASSERT_FALSE(id.empty()) << product.err();
  ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
  std::string item;
  EXPECT_TRUE(eventually([&] { return !(item = registered_service()).empty(); })) << printed_items();
  expect_close_minimises(product, id);

  ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
  ASSERT_TRUE(session().start_tray_host(TrayHost::kStatusNotifier));
  EXPECT_TRUE(eventually([&] { return registered_items() == std::vector<std::string>{item}; })) << printed_items();
  run_command({"wmctrl", "-i", "-a", id});
  EXPECT_TRUE(eventually([&] { return !minimised(id); }));
  expect_close_minimises(product, id);
  const std::string layout = call_item(item, ItemObject::kMenu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
  EXPECT_NE(layout.find("退出Quillmoor"), std::string::npos) << layout;
  call_item(item, ItemObject::kMenu, "com.canonical.dbusmenu.Event", {"1", "clicked", "<''>", "0"});
  EXPECT_TRUE(product.wait_for_output("quit menu item was clicked\n")) << product.out();
  EXPECT_EQ(product.wait_exit(), 0) << product.err();
  ASSERT_TRUE(session().stop_tray_host(TrayHost::kStatusNotifier));
}

}  // namespace
}  // namespace quillmoor::desktop_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  quillmoor::desktop_test::g_program = quillmoor::desktop_test::argument_value(argc, argv, "program");
  return quillmoor::desktop_test::run_with_backend(
      argc, argv, [](const quillmoor::desktop_test::SessionOptions&, trellis::backend::Backend& backend) {
        quillmoor::desktop_test::g_backend = &backend;
        return RUN_ALL_TESTS();
      });
}
