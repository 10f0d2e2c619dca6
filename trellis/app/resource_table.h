#pragma once
// What pages were given: images, menus, menu items and tray icons, each under
// a resource id (from 1, per application; never reused). A resource lives
// until a page closes it or the application ends; every operation takes the
// one lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trellis/base/result.h"

namespace trellis::app {

class Resource {
 public:
  virtual ~Resource() = default;
  // "image", "menu", "submenu", "item", "check", "icon", "predefined", "tray".
  virtual std::string_view kind() const = 0;
};

struct ResourceError {
  std::string message;
};

class ResourceTable {
 public:
  using Id = std::uint32_t;

  // `first` is the first id given; tests start near the end of the range.
  explicit ResourceTable(Id first = 1) : next_id_(first) {}

  // The resource's new id; an error once every id has been given out (or
  // when `resource` is already in the table).
  Result<Id, ResourceError> add(std::shared_ptr<Resource> resource);
  Result<std::shared_ptr<Resource>, ResourceError> find(Id id) const;
  // The resource as a T; an error names the id and, for a resource of
  // another kind, both kinds.
  template <class T>
  Result<std::shared_ptr<T>, ResourceError> get(Id id, std::string_view wanted) const {
    auto found = find(id);
    if (!found) return Err(std::move(found).error());
    auto typed = std::dynamic_pointer_cast<T>(found.value());
    if (!typed) {
      return Err(ResourceError{"resource id " + std::to_string(id) + " is a " + std::string(found.value()->kind()) +
                               ", not " + std::string(wanted)});
    }
    return typed;
  }
  // Takes the resource out; the caller's reference is the last the table gave.
  Result<std::shared_ptr<Resource>, ResourceError> take(Id id);
  // The id of `resource`, 0 when it is not in the table.
  Id id_of(const Resource* resource) const;
  // Runs `release` at the next clear(): for native things made for pages
  // that have no id of their own (window menu bars, open popups).
  void on_clear(std::function<void()> release);
  // Releases every resource, outside the lock (a release may use the table).
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<Id, std::shared_ptr<Resource>> resources_;
  std::unordered_map<const Resource*, Id> ids_;
  std::vector<std::function<void()>> releasers_;
  Id next_id_;
  bool exhausted_ = false;
};

}  // namespace trellis::app
