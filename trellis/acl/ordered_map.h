#pragma once
// A map from text keys ordered byte by byte, the shorter key first when one
// is a prefix of the other, with exact lookup. Inserting under a key already
// present keeps the stored key text, replaces the value and gives the old
// value back (released at once when the caller drops it).
//
//   OrderedMap<int> m;
//   m.insert("core:app", 1);
//   auto old = m.insert("core:app", 2);   // old == 1, m holds one entry
//   const int* v = m.find("Core:app");     // nullptr: lookup is exact

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trellis::acl {

template <class V>
class OrderedMap {
  // std::char_traits<char> compares as unsigned char, so std::less<> over
  // std::string is the byte-wise order with the shorter prefix first.
  using Storage = std::map<std::string, V, std::less<>>;

 public:
  using value_type = typename Storage::value_type;
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;

  // Stores `value` under `key`; gives back the value stored there before.
  std::optional<V> insert(std::string key, V value) {
    // try_emplace leaves both arguments untouched when the key is present.
    auto [it, inserted] = entries_.try_emplace(std::move(key), std::move(value));
    if (inserted) return std::nullopt;
    std::optional<V> replaced(std::in_place, std::move(it->second));
    it->second = std::move(value);
    return replaced;
  }

  const V* find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  V* find(std::string_view key) {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

  friend bool operator==(const OrderedMap&, const OrderedMap&) = default;

 private:
  Storage entries_;
};

}  // namespace trellis::acl
