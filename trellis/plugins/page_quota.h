#pragma once
// A per-application bound on what pages may hold of one kind (tray icons,
// menus, menu items, pictures and their bytes). Each object a page makes
// holds a share; the share goes back when the object goes, wherever it was
// last held (a closed item may live on in a menu, and still counts).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "trellis/base/result.h"
#include "trellis/plugins/command_plugin.h"

namespace trellis::plugins {

class PageQuota;

// Move-only; an empty share holds nothing (objects the pages did not make).
class QuotaShare {
 public:
  QuotaShare() = default;
  QuotaShare(QuotaShare&& other) noexcept;
  QuotaShare& operator=(QuotaShare&& other) noexcept;
  QuotaShare(const QuotaShare&) = delete;
  QuotaShare& operator=(const QuotaShare&) = delete;
  ~QuotaShare();

 private:
  friend class PageQuota;
  QuotaShare(std::shared_ptr<PageQuota> quota, std::uint64_t amount) : quota_(std::move(quota)), amount_(amount) {}
  void give_back();

  std::shared_ptr<PageQuota> quota_;
  std::uint64_t amount_ = 0;
};

class PageQuota : public std::enable_shared_from_this<PageQuota> {
 public:
  // `refusal` is the whole error text a page gets once the bound is met.
  static std::shared_ptr<PageQuota> make(std::uint64_t limit, std::string refusal);

  Result<QuotaShare, CommandError> take(std::uint64_t amount = 1);
  std::uint64_t in_use() const { return used_.load(); }

  PageQuota(std::uint64_t limit, std::string refusal) : limit_(limit), refusal_(std::move(refusal)) {}

 private:
  friend class QuotaShare;
  const std::uint64_t limit_;
  const std::string refusal_;
  // Shares may go back on any thread that drops the last reference.
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace trellis::plugins
