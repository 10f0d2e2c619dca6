#pragma once
// The service's hosts. A deployment against the real service sets its own
// names here; everything else derives from these.

#include <string_view>

namespace quillmoor {

inline constexpr std::string_view kServiceDomain = "quillmoor.example";
inline constexpr std::string_view kMainHost = "www.quillmoor.example";
inline constexpr std::string_view kDevelopmentHost = "dev.quillmoor.example";
inline constexpr std::string_view kQaHost = "qa.quillmoor.example";
inline constexpr std::string_view kLoopbackHost = "localhost";

}  // namespace quillmoor
