/*
 * Gives each resource a fresh id from a counter and keeps two maps in step under one mutex: id to
 * resource and address to id. take removes an entry from both maps. clear empties both and, after
 * the lock is released, runs the registered releasers and only then drops the resources.
 */
#include "trellis/app/resource_table.h"

#include <limits>
#include <utility>

namespace trellis::app {
namespace {

ResourceError not_found(ResourceTable::Id id) { return {"resource id " + std::to_string(id) + " not found"}; }

}  // namespace

Result<ResourceTable::Id, ResourceError> ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard<std::mutex> hold(lock_);
  // Ids are never reused within a run: a page holding a closed id must not
  // reach a newer resource through it. So the last id ends the giving.
  if (exhausted_) return Err(ResourceError{"every resource id of this application has been given out"});
  // The address map is what refuses a second add of the same object.
  if (ids_.contains(resource.get())) return Err(ResourceError{"the resource already has an id"});
  Id id = next_id_;
  // Example: with a table built at max minus 1, adds give max minus 1 and then max, which sets
  // exhausted_; the third add fails instead of wrapping to 0.
  if (next_id_ == std::numeric_limits<Id>::max()) {
    exhausted_ = true;
  } else {
    ++next_id_;
  }
  ids_.emplace(resource.get(), id);
  resources_.emplace(id, std::move(resource));
  return id;
}

Result<std::shared_ptr<Resource>, ResourceError> ResourceTable::find(Id id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = resources_.find(id);
  if (found == resources_.end()) return Err(not_found(id));
  return found->second;
}

Result<std::shared_ptr<Resource>, ResourceError> ResourceTable::take(Id id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = resources_.find(id);
  if (found == resources_.end()) return Err(not_found(id));
  std::shared_ptr<Resource> taken = std::move(found->second);
  resources_.erase(found);
  ids_.erase(taken.get());
  return taken;
}

ResourceTable::Id ResourceTable::id_of(const Resource* resource) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = ids_.find(resource);
  // 0 means not found; with the default first id of 1, no resource is ever given 0.
  return found == ids_.end() ? 0 : found->second;
}

void ResourceTable::on_clear(std::function<void()> release) {
  std::lock_guard<std::mutex> hold(lock_);
  releasers_.push_back(std::move(release));
}

void ResourceTable::clear() {
  std::map<Id, std::shared_ptr<Resource>> released;
  std::vector<std::function<void()>> releasers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapping under the lock empties the table at once, so releasers and resource destructors can
    // call back into it without deadlocking.
    released.swap(resources_);
    ids_.clear();
    releasers.swap(releasers_);
  }
  for (auto& release : releasers) release();
  // The resources are destroyed only after every releaser has run.
  released.clear();
}

std::size_t ResourceTable::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return resources_.size();
}

}  // namespace trellis::app
