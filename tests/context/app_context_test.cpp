// The facts of Quillmoor's context that the rest of the program relies on,
// checked on one context built the way the start-up sequence builds it.

#include <gtest/gtest.h>

#include <type_traits>

#include "context/context_thread.h"
#include "context/default_window_icon.h"
#include "context/hosts.h"
#include "trellis/assets/embedded_asset_store.h"
#include "trellis/base/thread.h"
#include "trellis/js/plugin_api_scripts.h"

namespace quillmoor {
namespace {

using namespace trellis::app;

// A copy of the context does not compile, and its move constructor is noexcept, so the suite's
// set-up can move the built record out of the thread's result with no throwing path.
static_assert(!std::is_copy_constructible_v<AppContext>, "the context is moved, never copied");
static_assert(std::is_nothrow_move_constructible_v<AppContext>);

// One AppContext is built for the whole suite and shared by every test, which read it only through
// the two const accessors.
class AppContextTest : public testing::Test {
 protected:
  // Builds the context as the start-up sequence does: same entry function, on a thread spawned
  // with the same name and stack size constants, then joined, so anything that depends on the
  // thread shows here too.
  static void SetUpTestSuite() {
    auto handle = trellis::spawn_named_thread(std::string(kContextThreadName), kContextThreadStackSize,
                                              build_context_on_thread);
    ASSERT_TRUE(handle);
    auto outcome = trellis::join_thread(std::move(handle).value());
    // On failure the error's payload, the text the thread ended with, is put into the failure
    // message.
    ASSERT_TRUE(outcome) << outcome.error().payload;
    // The joined result is moved out as an rvalue into a heap object that lives until
    // TearDownTestSuite.
    context_ = new AppContext(std::move(outcome).value());
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static const AppContext& context() { return *context_; }
  // at(0) rather than [0]: with no window definitions it throws std::out_of_range instead of
  // reading past the vector.
  static const WindowConfig& main_window() { return context_->configuration.app_options.window_definitions.at(0); }

 private:
  // Static, so the context is built once per suite rather than once per test.
  static AppContext* context_;
};
AppContext* AppContextTest::context_ = nullptr;

TEST_F(AppContextTest, ConfigurationNamesTheProduct) {
  const auto& configuration = context().configuration;
  EXPECT_EQ(configuration.product_name, "Quillmoor");
  EXPECT_EQ(configuration.version_text, "1.0.0");
  EXPECT_EQ(configuration.app_identifier, "com.norvale.quillmoor");
  // No plugin has settings, and asking for one that has none yields the JSON text "null", not an
  // empty string.
  EXPECT_TRUE(configuration.plugin_settings.empty());
  EXPECT_EQ(configuration.plugin_settings.json_text("shell"), "null");
}

// The expected window is a default-constructed WindowConfig with nine fields set; since the whole
// configs must compare equal, every other field, label and create included, has to keep its
// default.
TEST_F(AppContextTest, TheOneWindowDepartsFromTheDefaultsInNineKeys) {
  ASSERT_EQ(context().configuration.app_options.window_definitions.size(), 1u);
  WindowConfig expected;
  // The expected URL goes through the same parser, so the equality compares parsed addresses, not
  // spellings.
  expected.url = ExternalUrl{trellis::url::parse_url_text("https://www.quillmoor.example/org/index").value()};
  expected.title = "Quillmoor";
  expected.width = 1200.0;
  expected.height = 760.0;
  expected.min_width = 800.0;
  expected.min_height = 600.0;
  expected.drag_drop_enabled = false;
  expected.hidden_title = true;
  expected.browser_extensions_enabled = true;
  EXPECT_EQ(main_window(), expected);
  EXPECT_EQ(main_window().label, "main");
  EXPECT_TRUE(main_window().create);
  // Ties the configured address to kMainHost, so the host constant and the window's URL cannot
  // drift apart.
  EXPECT_EQ(std::get<ExternalUrl>(main_window().url).address.href(),
            "https://" + std::string(kMainHost) + "/org/index");
}

TEST_F(AppContextTest, WindowTitleIsItsOwnCopyOfTheProductName) {
  const auto& product_name = *context().configuration.product_name;
  EXPECT_EQ(main_window().title, product_name);
  // Same contents but a different data pointer: the title owns its own buffer instead of viewing
  // the product name's storage.
  EXPECT_NE(main_window().title.data(), product_name.data());
  EXPECT_EQ(context().package_description.display_name, product_name);
  EXPECT_NE(context().package_description.display_name.data(), product_name.data());
}

TEST_F(AppContextTest, OptionsAndSecuritySettings) {
  const auto& options = context().configuration.app_options;
  EXPECT_TRUE(options.global_api_enabled);
  EXPECT_FALSE(options.tray_icon_definition);
  const auto& security = options.security_settings;
  ASSERT_EQ(security.capability_refs.size(), 1u);
  // The assertion on the alternative comes first, so a reference of another kind fails cleanly
  // instead of throwing from std::get.
  ASSERT_TRUE(std::holds_alternative<CapabilityReference>(security.capability_refs[0]));
  EXPECT_EQ(std::get<CapabilityReference>(security.capability_refs[0]).capability_id, "quill-capability");
  EXPECT_FALSE(security.content_security_policy.normal);
  EXPECT_FALSE(security.content_security_policy.development);
  EXPECT_EQ(security.csp_rewrite_opt_out, CspRewriteOptOut(false));
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(security.asset_protocol_scope));
  EXPECT_TRUE(std::get<std::vector<std::string>>(security.asset_protocol_scope).empty());
  EXPECT_FALSE(security.asset_protocol_enabled);
  EXPECT_TRUE(std::holds_alternative<PlainPattern>(security.isolation_pattern));
  EXPECT_FALSE(security.freeze_object_prototype);
}

TEST_F(AppContextTest, BuildSettings) {
  const auto& build = context().configuration.build_settings;
  ASSERT_TRUE(build.dev_server_url);
  // The parsed URL gains a trailing slash in its href; the host is compared against kLoopbackHost
  // rather than a literal.
  EXPECT_EQ(build.dev_server_url->href(), "http://localhost:3000/");
  EXPECT_EQ(build.dev_server_url->scheme(), "http");
  EXPECT_EQ(build.dev_server_url->hostname(), kLoopbackHost);
  EXPECT_EQ(build.dev_server_url->port(), "3000");
  EXPECT_EQ(build.dev_server_url->pathname(), "/");
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(build.frontend_directory));
  EXPECT_EQ(std::get<std::filesystem::path>(build.frontend_directory), "../build");
}

TEST_F(AppContextTest, BundleSettings) {
  const auto& bundle = context().configuration.bundle_settings;
  // The vector comparison goes element by element, so the same five paths in another order fail.
  EXPECT_EQ(bundle.icon_paths, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
  // Form 1, silent: the start-up sequence sets no runtime folder.
  EXPECT_EQ(bundle.webview_install_mode.index(), 1u);
  EXPECT_TRUE(std::get<DownloadBootstrapper>(bundle.webview_install_mode).silent);
  // fixed_runtime_folder yields nullopt for the download form, since no folder is set.
  EXPECT_EQ(fixed_runtime_folder(bundle.webview_install_mode), std::nullopt);
  EXPECT_EQ(bundle.linux_package.release, "1");
  EXPECT_EQ(bundle.linux_package.epoch, 0u);
  EXPECT_TRUE(bundle.linux_package.files.empty());
  EXPECT_EQ(bundle.macos.minimum_system_version, "10.13");
  // The disk image window is 660 by 400; the app and Applications-folder icons share the row y
  // 170, at x 180 and 480.
  EXPECT_EQ(bundle.macos.disk_image_window_size, (std::pair<std::uint32_t, std::uint32_t>{660, 400}));
  EXPECT_EQ(bundle.macos.disk_image_app_position, (std::pair<std::int32_t, std::int32_t>{180, 170}));
  EXPECT_EQ(bundle.macos.disk_image_applications_folder_position, (std::pair<std::int32_t, std::int32_t>{480, 170}));
  EXPECT_TRUE(bundle.macos.files.empty());
  EXPECT_EQ(bundle.ios.minimum_system_version, "13.0");
  EXPECT_EQ(bundle.android.min_sdk_version, 24u);
  EXPECT_EQ(bundle.android.version_code, std::nullopt);
}

TEST_F(AppContextTest, PackageDescription) {
  const auto& package = context().package_description;
  EXPECT_EQ(package.display_name, "Quillmoor");
  // Pre-release and build parts are empty, so display_form gives plain "1.0.0" with no '-' or '+'
  // part.
  EXPECT_EQ(package.semantic_version, (trellis::SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(trellis::display_form(package.semantic_version), "1.0.0");
  EXPECT_EQ(package.package_name, "Quillmoor");
  // One author: a name, then an e-mail address in angle brackets.
  const auto open = package.authors_text.find(" <");
  // The shape is checked without naming the author: " <" found at a position above zero means a
  // non-empty name comes first.
  ASSERT_NE(open, std::string_view::npos);
  EXPECT_GT(open, 0u);
  EXPECT_EQ(package.authors_text.back(), '>');
  // The '@' is searched from the bracket's position, so it must lie inside the brackets.
  EXPECT_NE(package.authors_text.find('@', open), std::string_view::npos);
  EXPECT_FALSE(package.description_text.empty());
}

TEST_F(AppContextTest, DefaultWindowIconIsTheBorrowedLogo) {
  ASSERT_TRUE(context().default_window_icon);
  const RgbaImage& icon = *context().default_window_icon;
  EXPECT_EQ(icon.width(), 128u);
  EXPECT_EQ(icon.height(), 128u);
  // 128 × 128 pixels at 4 bytes each is 65536 bytes; ASSERT, because the reads below index up to
  // the last byte.
  ASSERT_EQ(icon.pixels().size(), 65536u);
  EXPECT_TRUE(icon.is_borrowed());
  EXPECT_EQ(icon.pixels().data(), kDefaultWindowIconPixels.data());

  // Row-major RGBA: pixel (row, column) starts at byte (row × 128 + column) × 4, so the centre
  // (64, 64) is at (8192 + 64) × 4 = 33024.
  auto pixel = [&icon](std::size_t row, std::size_t column) {
    const std::uint8_t* p = icon.pixels().data() + (row * 128 + column) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(64, 64), (std::array<int, 4>{255, 202, 25, 255}));
  for (auto [row, column] : {std::pair{0, 0}, {0, 127}, {127, 0}, {127, 127}}) {
    EXPECT_EQ(pixel(row, column), (std::array<int, 4>{0, 0, 0, 0})) << row << "," << column;
  }
  // A transparent pixel carries no colour, and the rim is anti-aliased.
  bool has_partial_alpha = false;
  // Walks all 16384 pixels, splitting the index into row i / 128 and column i % 128.
  for (std::size_t i = 0; i < 128 * 128; ++i) {
    auto p = pixel(i / 128, i % 128);
    if (p[3] == 0) {
      EXPECT_EQ(p, (std::array<int, 4>{0, 0, 0, 0})) << "pixel " << i;
    }
    has_partial_alpha = has_partial_alpha || (p[3] > 0 && p[3] < 255);
  }
  EXPECT_TRUE(has_partial_alpha);
}

TEST_F(AppContextTest, AbsentIconsAndTheScriptList) {
  EXPECT_FALSE(context().app_icon_bytes);
  EXPECT_FALSE(context().tray_icon_image);
  ASSERT_TRUE(context().plugin_api_scripts);
  const auto& scripts = *context().plugin_api_scripts;
  ASSERT_EQ(scripts.size(), 3u);
  // log, notification, shell: the constant texts themselves, not copies.
  EXPECT_EQ(scripts[0].data(), trellis::js::kLogApiScript.data());
  EXPECT_EQ(scripts[1].data(), trellis::js::kNotificationApiScript.data());
  EXPECT_EQ(scripts[2].data(), trellis::js::kShellApiScript.data());
  EXPECT_NE(scripts[0].find("__TRELLIS_PLUGIN_LOG__"), std::string_view::npos);
  EXPECT_NE(scripts[1].find("__TRELLIS_PLUGIN_NOTIFICATION__"), std::string_view::npos);
  EXPECT_NE(scripts[2].find("__TRELLIS_PLUGIN_SHELL__"), std::string_view::npos);
}

TEST_F(AppContextTest, AssetProviderIsTheEmbeddedStore) {
  ASSERT_NE(context().asset_provider, nullptr);
  // dynamic_cast yields nullptr when the provider's dynamic type is any other class.
  EXPECT_NE(dynamic_cast<const trellis::assets::EmbeddedAssetStore*>(context().asset_provider.get()), nullptr);
}

}  // namespace
}  // namespace quillmoor
