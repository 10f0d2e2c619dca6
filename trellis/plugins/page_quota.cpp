/*
 * Implements a bounded counter without locks: take reserves an amount with a compare-exchange loop
 * and returns a QuotaShare, which subtracts that amount when it is destroyed or assigned over.
 */
#include "trellis/plugins/page_quota.h"

#include <utility>

namespace trellis::plugins {

std::shared_ptr<PageQuota> PageQuota::make(std::uint64_t limit, std::string refusal) {
  return std::make_shared<PageQuota>(limit, std::move(refusal));
}

Result<QuotaShare, CommandError> PageQuota::take(std::uint64_t amount) {
  std::uint64_t used = used_.load();
  do {
    // The test avoids overflow by comparing used against limit − amount: with limit 10, used 8 and
    // amount 3, 8 > 7 refuses.
    if (amount > limit_ || used > limit_ - amount) return Err(command_error(refusal_));
  } while (!used_.compare_exchange_weak(used, used + amount));
  return QuotaShare(shared_from_this(), amount);
}

QuotaShare::QuotaShare(QuotaShare&& other) noexcept
    : quota_(std::move(other.quota_)), amount_(std::exchange(other.amount_, 0)) {}

QuotaShare& QuotaShare::operator=(QuotaShare&& other) noexcept {
  if (this != &other) {
    // The current share goes back before this takes over the other's.
    give_back();
    quota_ = std::move(other.quota_);
    amount_ = std::exchange(other.amount_, 0);
  }
  return *this;
}

QuotaShare::~QuotaShare() { give_back(); }

void QuotaShare::give_back() {
  if (quota_) quota_->used_.fetch_sub(amount_);
  quota_.reset();
  amount_ = 0;
}

}  // namespace trellis::plugins
