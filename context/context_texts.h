#pragma once
// The compiled-in texts from which the application context is built: the
// names, the version and the two addresses that are parsed at start-up.
// The product builds from kContextTexts only; tests build from other texts
// to see how a text that does not parse ends the construction.

#include <array>
#include <cstddef>
#include <string_view>

#include "context/hosts.h"

namespace quillmoor {

// Views of the texts. The context copies whatever it keeps, so the texts
// need only last until generate_app_context returns.
struct ContextTexts {
  std::string_view product_name;
  std::string_view version_text;
  std::string_view app_identifier;
  std::string_view main_window_url;
  std::string_view dev_server_url;
  std::string_view frontend_directory;
};

namespace detail {

// The concatenation of constant texts as one constant text, so that the
// addresses follow hosts.h without any work at start-up.
template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr auto storage = [] {
    std::array<char, (Parts.size() + ... + 0)> joined{};
    std::size_t at = 0;
    ((Parts.copy(joined.data() + at, Parts.size()), at += Parts.size()), ...);
    return joined;
  }();
  static constexpr std::string_view value{storage.data(), storage.size()};
};

inline constexpr std::string_view kHttps = "https://";
inline constexpr std::string_view kHttp = "http://";
inline constexpr std::string_view kOrganisationIndexPath = "/org/index";
inline constexpr std::string_view kDevServerPortAndPath = ":3000/";

}  // namespace detail

inline constexpr ContextTexts kContextTexts{
    .product_name = "Quillmoor",
    .version_text = "1.0.0",
    .app_identifier = "com.norvale.quillmoor",
    .main_window_url = detail::JoinedText<detail::kHttps, kMainHost, detail::kOrganisationIndexPath>::value,
    .dev_server_url = detail::JoinedText<detail::kHttp, kLoopbackHost, detail::kDevServerPortAndPath>::value,
    .frontend_directory = "../build",
};

}  // namespace quillmoor
