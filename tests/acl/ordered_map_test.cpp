#include "trellis/acl/ordered_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trellis::acl {
namespace {

std::vector<std::string> keys_of(const OrderedMap<int>& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(OrderedMapTest, OrdersKeysByteByByteWithTheShorterPrefixFirst) {
  OrderedMap<int> map;
  // Inserted out of order; "\xc3\xa9" (é) is above every ASCII byte, and
  // "-" and "_" are below every lower-case letter.
  for (const char* key : {"core:window", "\xc3\xa9", "core:webview", "allow-emit-to", "core",
                          "Core", "allow-emit", "core:app", "allow-set-max-size",
                          "allow-set-maximizable", "set_min_size", "set_minimizable", ""}) {
    (void)map.insert(key, 0);
  }
  EXPECT_EQ(keys_of(map),
            (std::vector<std::string>{"", "Core", "allow-emit", "allow-emit-to",
                                      "allow-set-max-size", "allow-set-maximizable", "core",
                                      "core:app", "core:webview", "core:window", "set_min_size",
                                      "set_minimizable", "\xc3\xa9"}));
}

TEST(OrderedMapTest, InsertUnderAPresentKeyReplacesAndGivesTheOldValueBack) {
  OrderedMap<std::shared_ptr<int>> map;
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> first_watch = first;
  EXPECT_FALSE(map.insert("core:app", std::move(first)).has_value());

  auto replaced = map.insert("core:app", std::make_shared<int>(2));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(**replaced, 1);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(**map.find("core:app"), 2);

  // Dropping what came back releases the old value at once.
  replaced.reset();
  EXPECT_TRUE(first_watch.expired());
}

TEST(OrderedMapTest, FindIsExact) {
  OrderedMap<int> map;
  (void)map.insert("core:app", 7);
  for (const char* miss : {"Core:app", "core:app ", " core:app", "app", "core:ap", "core:appx", ""}) {
    EXPECT_EQ(map.find(miss), nullptr) << '"' << miss << '"';
    EXPECT_FALSE(map.contains(miss)) << '"' << miss << '"';
  }
  ASSERT_NE(map.find("core:app"), nullptr);
  EXPECT_EQ(*map.find("core:app"), 7);
}

}  // namespace
}  // namespace trellis::acl
