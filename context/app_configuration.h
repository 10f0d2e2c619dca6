#pragma once
// Quillmoor's compiled-in configuration.

#include "context/context_texts.h"
#include "trellis/app/app_configuration.h"

namespace quillmoor {

// The capability the configuration refers to.
inline constexpr std::string_view kCapabilityId = "quill-capability";

// Builds the configuration from `texts`; a URL text that does not parse is a
// fatal error attributed to kContextLocation.
trellis::app::AppConfiguration build_app_configuration(const ContextTexts& texts);

}  // namespace quillmoor
