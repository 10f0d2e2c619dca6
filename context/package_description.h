#pragma once
// Quillmoor's package description: what the platform reports as the
// application's name and version.

#include "context/context_texts.h"
#include "trellis/app/package_description.h"

namespace quillmoor {

inline constexpr std::string_view kPackageAuthors = "Lena Hart <lena@quillmoor.example>";
inline constexpr std::string_view kPackageDescription = "A Trellis App";

// A version text that does not parse is a fatal error attributed to
// kContextLocation.
trellis::app::PackageDescription build_package_description(const ContextTexts& texts);

}  // namespace quillmoor
