#pragma once
// A URL the test knows to be valid; a parse failure fails the test that
// named it, and the empty record stands in.

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "trellis/url/url.h"

namespace trellis::acl {

inline url::Url parsed(std::string_view text) {
  auto url = url::parse_url(text);
  EXPECT_TRUE(url) << text;
  return url ? std::move(url).value() : url::Url();
}

}  // namespace trellis::acl
