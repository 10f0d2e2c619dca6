// The resource table: ids are never given twice, and the last one ends the
// giving with an error instead of wrapping round to ids pages still hold.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "trellis/app/resource_table.h"

namespace trellis::app {
namespace {

class Thing final : public Resource {
 public:
  std::string_view kind() const override { return "thing"; }
};

TEST(ResourceTable, IdsAreNeverReusedAndEndWithAnError) {
  constexpr ResourceTable::Id kLast = std::numeric_limits<ResourceTable::Id>::max();
  ResourceTable table(kLast - 1);
  auto first = std::make_shared<Thing>();
  auto second = std::make_shared<Thing>();
  ASSERT_EQ(table.add(first).value(), kLast - 1);
  ASSERT_TRUE(table.take(kLast - 1));
  EXPECT_EQ(table.id_of(first.get()), 0u);
  ASSERT_EQ(table.add(second).value(), kLast);
  EXPECT_EQ(table.id_of(second.get()), kLast);
  // Closing ids frees none of them for reuse.
  ASSERT_TRUE(table.take(kLast));
  for (const auto& again : {first, second, std::make_shared<Thing>()}) {
    auto refused = table.add(again);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "every resource id of this application has been given out");
  }
  EXPECT_EQ(table.size(), 0u);
}

TEST(ResourceTable, AResourceHoldsOneIdAtATime) {
  ResourceTable table;
  auto thing = std::make_shared<Thing>();
  ASSERT_EQ(table.add(thing).value(), 1u);
  EXPECT_EQ(table.add(thing).error().message, "the resource already has an id");
  ASSERT_TRUE(table.take(1));
  // Back in after its id was closed, under a new one.
  EXPECT_EQ(table.add(thing).value(), 2u);
  EXPECT_EQ(table.id_of(thing.get()), 2u);
  table.clear();
  EXPECT_EQ(table.id_of(thing.get()), 0u);
  EXPECT_EQ(table.add(thing).value(), 3u);
}

}  // namespace
}  // namespace trellis::app
