#pragma once
// The href that a whole-URL parse writes. Internal to trellis/url.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace trellis::url::parser {

// The href that a parse writes. It is written straight into the URL's inline
// buffer, which holds the href of most URLs, and moves to a heap buffer when
// it outgrows it, which the URL then adopts: the parse ends without a copy.
class HrefWriter {
 public:
  HrefWriter(char* inline_buffer, std::size_t inline_capacity)
      : data_(inline_buffer), capacity_(inline_capacity) {}
  HrefWriter(const HrefWriter&) = delete;
  HrefWriter& operator=(const HrefWriter&) = delete;

  std::size_t size() const { return length_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  char& operator[](std::size_t at) { return data_[at]; }
  std::string_view view() const { return std::string_view(data_, length_); }
  // The heap buffer the href moved to, null while it is in the inline one.
  std::unique_ptr<char[]> take_heap() { return std::move(heap_); }

  void push_back(char c) {
    if (length_ == capacity_) grow(1);
    data_[length_++] = c;
  }
  void append(const char* text, std::size_t count) {
    if (count > capacity_ - length_) grow(count);
    copy(data_ + length_, text, count);
    length_ += count;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void pop_back() { --length_; }
  // Only ever shortens.
  void resize(std::size_t length) { length_ = length; }
  void insert(std::size_t at, std::string_view text) {
    const std::size_t old_length = length_;
    append(text);  // makes the room
    std::memmove(data_ + at + text.size(), data_ + at, old_length - at);
    std::memcpy(data_ + at, text.data(), text.size());
  }

 private:
  // Most copies are a few bytes: two overlapping fixed-size moves copy them
  // without a call.
  static void copy(char* to, const char* from, std::size_t count) {
    if (count >= 8 && count <= 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4 && count < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + count - 4, &tail, 4);
    } else if (count != 0 && count < 4) {
      // 1 to 3 bytes: the first, the middle and the last.
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    } else if (count != 0) {
      std::memcpy(to, from, count);
    }
  }

  // Rare, so kept out of line, away from the writes.
  [[gnu::noinline, gnu::cold]] void grow(std::size_t count) {
    const std::size_t capacity = std::max(std::max<std::size_t>(capacity_ * 2, 256), length_ + count);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(bigger.get(), data_, length_);
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> heap_;
  char* data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

}  // namespace trellis::url::parser
