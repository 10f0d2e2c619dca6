#pragma once
// The per-run key that pages present with every command call: drawn once from
// the operating system's random source, so that only scripts we injected can
// call in.

#include <string>
#include <string_view>

namespace trellis::app {

// 32 lowercase hexadecimal digits from getrandom. Panics when the random
// source fails: a predictable key would admit any script.
std::string draw_invoke_key();

// Equal keys, compared in time that depends only on the lengths.
bool invoke_keys_match(std::string_view presented, std::string_view expected);

}  // namespace trellis::app
