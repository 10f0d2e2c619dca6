// The event loop's small parts: the message queue, the invoke key, the reply
// cell, the builder and the plug-in store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "trellis/app/app_builder.h"
#include "trellis/app/application_handle.h"
#include "trellis/app/command_reply.h"
#include "trellis/app/invoke_key.h"
#include "trellis/app/message_queue.h"
#include "trellis/app/plugin_store.h"
#include "trellis/base/panic.h"

namespace trellis::app {
namespace {

// The wake callback runs only when a post finds the queue asleep, so three posts in a row cost one
// wake.
TEST(MessageQueue, RunsInPostOrderAndWakesOncePerSleep) {
  int wakes = 0;
  MessageQueue queue([&] { ++wakes; });
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.post([&seen, i] { seen.push_back(i); }));
  EXPECT_EQ(wakes, 1);
  std::deque<LoopMessage> batch;
  queue.take_all(batch);
  for (auto& message : batch) message();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  // Still draining: a post now needs no wake; finding the queue empty does.
  EXPECT_TRUE(queue.post([] {}));
  EXPECT_EQ(wakes, 1);
  batch.clear();
  // This take_all collects the message posted while draining. The next finds the queue empty,
  // which puts it back to sleep, so the post after that wakes it again.
  queue.take_all(batch);
  batch.clear();
  queue.take_all(batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_TRUE(queue.post([] {}));
  EXPECT_EQ(wakes, 2);
}

// After close, take_all yields nothing, even the message posted before close, and further posts
// return false.
TEST(MessageQueue, RefusesPostsOnceClosed) {
  MessageQueue queue([] {});
  EXPECT_TRUE(queue.post([] {}));
  queue.close();
  EXPECT_TRUE(queue.is_closed());
  EXPECT_FALSE(queue.post([] {}));
  std::deque<LoopMessage> batch;
  queue.take_all(batch);
  EXPECT_TRUE(batch.empty());
}

// The loop's owner closes the queue and then lets the woken backend go.
TEST(MessageQueue, CloseReturnsOnlyAfterAWakeUnderWay) {
  std::atomic<bool> waking{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> woke_after_close{false};
  // The wake sleeps 50 ms and then checks whether close has already returned. woke_after_close
  // stays false only if close blocked until this callback finished.
  MessageQueue queue([&] {
    waking = true;
    // Time enough for close() to return, had it not waited for this call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (closed) woke_after_close = true;
  });
  std::thread poster([&] { EXPECT_TRUE(queue.post([] {})); });
  while (!waking) std::this_thread::yield();
  queue.close();
  closed = true;
  poster.join();
  EXPECT_FALSE(woke_after_close);
  EXPECT_FALSE(queue.post([] {}));
}

// Only each producer's own order is checked; posts from different threads may interleave. seen
// needs no lock because every message runs on this thread after all producers are joined.
TEST(MessageQueue, KeepsEachProducersOrderAcrossThreads) {
  std::atomic<int> wakes{0};
  MessageQueue queue([&] { ++wakes; });
  std::vector<std::pair<int, int>> seen;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.post([&seen, p, i] { seen.emplace_back(p, i); }));
    });
  }
  for (auto& producer : producers) producer.join();
  std::deque<LoopMessage> batch;
  queue.take_all(batch);
  for (auto& message : batch) message();
  ASSERT_EQ(seen.size(), 4000u);
  int next[4] = {0, 0, 0, 0};
  // next[p] holds the index expected from producer p, so any reordering or loss within one
  // producer fails here.
  for (auto [p, i] : seen) EXPECT_EQ(i, next[p]++);
}

TEST(InvokeKey, IsFreshHexadecimalAndComparedExactly) {
  // A key is 32 lowercase hexadecimal characters, and two draws differ.
  std::string key = draw_invoke_key();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(draw_invoke_key(), key);
  EXPECT_TRUE(invoke_keys_match(key, key));
  std::string last_changed = key;
  // Flipping only the last character checks that matching reads the whole string, not a prefix.
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  for (const std::string& other : {std::string(), key.substr(1), key + "0", last_changed}) {
    EXPECT_FALSE(invoke_keys_match(other, key)) << other;
  }
}

class RecordingSink : public backend::ReplySink {
 public:
  // The sink keeps a reference, so the vector must outlive every cell holding the sink.
  explicit RecordingSink(std::vector<backend::CommandReply>& replies) : replies_(replies) {}
  void deliver(const backend::CommandReply& reply) override { replies_.push_back(reply); }

 private:
  std::vector<backend::CommandReply>& replies_;
};

TEST(ReplyCell, AnswersOnceAndAnswersADroppedCall) {
  std::vector<backend::CommandReply> replies;
  {
    // Copies of a Responder share one ReplyCell, and only the first answer is delivered. Here an
    // empty result is sent as "null", and the later rejection is dropped.
    Responder responder{std::make_shared<ReplyCell>(std::make_unique<RecordingSink>(replies), "c"), 1, 2};
    Responder second = responder;
    resolve_command(std::move(responder), "");
    reject_command(std::move(second), "late");
  }
  EXPECT_EQ(replies, (std::vector<backend::CommandReply>{{true, "null"}}));
  replies.clear();
  {
    // When the last Responder goes without an answer, the cell sends a rejection naming the
    // command, with the name escaped as a JSON string.
    Responder dropped{std::make_shared<ReplyCell>(std::make_unique<RecordingSink>(replies), "x\"y"), 1, 2};
  }
  EXPECT_EQ(replies,
            (std::vector<backend::CommandReply>{{false, "\"Command x\\\"y was dropped without an answer\""}}));
}

TEST(JsonString, EscapesAsJsonDoesAndReplacesInvalidUtf8) {
  // Valid texts: the same form as the JSON library's.
  for (std::string_view text : std::initializer_list<std::string_view>{"", "plain", "a\"b\\c", "\b\f\n\r\t", std::string_view("\0\x01\x1f\x7f", 4),
                                "退出Quillmoor", "\xf0\x9f\x98\x80 \u2028"}) {
    // For valid UTF-8 the output matches nlohmann's dump byte for byte, including DEL and U+2028
    // left unescaped.
    EXPECT_EQ(json_string(text), nlohmann::json(std::string(text)).dump()) << text;
  }
  // An invalid byte becomes U+FFFD, encoded EF BF BD. The encoded surrogate ED A0 80 is refused as
  // a whole, so each of its three bytes is replaced.
  const std::pair<std::string_view, std::string_view> replaced[] = {
      {"\xff", "\"\xef\xbf\xbd\""},
      {"a\xc3", "\"a\xef\xbf\xbd\""},
      {"\xed\xa0\x80x", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\""},  // a surrogate: each byte replaced
  };
  for (const auto& [text, json] : replaced) EXPECT_EQ(json_string(text), json);
}

// A plug-in that counts its set-ups and initialisations.
class CountingPlugin : public Plugin {
 public:
  // set_ups points to a counter shared by several plug-ins and must outlive them. fail_init makes
  // init return an error, and panic_init makes it panic.
  CountingPlugin(std::string name, int* set_ups, bool fail_init = false, bool panic_init = false)
      : name_(std::move(name)), set_ups_(set_ups), fail_init_(fail_init), panic_init_(panic_init) {}
  std::string_view name() const override { return name_; }
  void handle_call(ApplicationHandle&, PluginCall) override {}
  std::string last_settings;

 protected:
  Result<void, PluginError> set_up(ApplicationHandle&) override {
    ++*set_ups_;
    return {};
  }
  Result<void, PluginError> init(ApplicationHandle&, std::string_view settings) override {
    if (panic_init_) panic("init failed hard");
    if (fail_init_) return Err(PluginError{"bad settings"});
    last_settings = std::string(settings);
    return {};
  }

 private:
  std::string name_;
  int* set_ups_;
  bool fail_init_;
  bool panic_init_;
};

TEST(AppBuilder, DefaultsHandleNothingAndReplacingDropsTheOldEntry) {
  // A fresh builder has a 32-character key, a command table that handles no request, and a setup
  // step that succeeds even with a null handle.
  AppBuilder builder = new_app_builder();
  EXPECT_EQ(builder.invoke_key.size(), 32u);
  EXPECT_FALSE(builder.command_table(CommandRequest{}));
  ApplicationHandle handle(nullptr);
  EXPECT_TRUE(builder.setup_step(handle));
  int set_ups = 0;
  EXPECT_FALSE(add_builder_plugin(builder.plugin_list, std::make_unique<CountingPlugin>("a", &set_ups)));
  EXPECT_FALSE(add_builder_plugin(builder.plugin_list, std::make_unique<CountingPlugin>("b", &set_ups)));
  // Adding a name already present returns true. The old entry is removed and the new one appended,
  // which leaves the order b, a.
  EXPECT_TRUE(add_builder_plugin(builder.plugin_list, std::make_unique<CountingPlugin>("a", &set_ups)));
  ASSERT_EQ(builder.plugin_list.size(), 2u);
  EXPECT_EQ(builder.plugin_list[0]->name(), "b");
  EXPECT_EQ(builder.plugin_list[1]->name(), "a");
}

TEST(PluginStore, SetsUpOnceReplacesByNameAndDropsAFailedPlugin) {
  PluginStore store;
  ApplicationHandle handle(nullptr);
  int set_ups = 0;
  auto first = std::make_unique<CountingPlugin>("a", &set_ups);
  CountingPlugin* plugin = first.get();
  store.adopt(std::move(first));
  auto settings = [](std::string_view) { return std::string("{\"k\":1}"); };
  EXPECT_TRUE(store.initialise_all(handle, settings));
  // A second initialise_all does not repeat set_up; the counter stays at 1.
  EXPECT_TRUE(store.initialise_all(handle, settings));
  EXPECT_EQ(set_ups, 1);
  EXPECT_EQ(plugin->last_settings, "{\"k\":1}");

  EXPECT_TRUE(store.register_plugin(handle, std::make_unique<CountingPlugin>("b", &set_ups), "null"));
  EXPECT_TRUE(store.register_plugin(handle, std::make_unique<CountingPlugin>("a", &set_ups), "null"));
  EXPECT_EQ(store.names(), (std::vector<std::string>{"a", "b"}));
  // Registering "a" again replaces the stored object, so lookup no longer returns the first
  // plug-in.
  EXPECT_NE(store.find("a").get(), plugin);

  // When init fails, register_plugin returns the plug-in's own error, and the plug-in is not kept.
  auto failed = store.register_plugin(handle, std::make_unique<CountingPlugin>("c", &set_ups, true), "null");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "bad settings");
  EXPECT_EQ(store.find("c"), nullptr);
}

TEST(PluginStore, APanicWhileHeldPoisonsIt) {
  PluginStore store;
  ApplicationHandle handle(nullptr);
  int set_ups = 0;
  // Stderr is captured so that output produced during the panic stays out of the test log.
  testing::internal::CaptureStderr();
  // A panic inside init passes out of register_plugin as a Panic. The store is left poisoned, so
  // every later access, names() included, panics with "poisoned plugin store".
  EXPECT_THROW((void)store.register_plugin(handle, std::make_unique<CountingPlugin>("p", &set_ups, false, true),
                                           "null"),
               Panic);
  try {
    (void)store.names();
    ADD_FAILURE() << "no panic";
  } catch (const Panic& poisoned) {
    EXPECT_EQ(poisoned.message(), "poisoned plugin store");
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace trellis::app
