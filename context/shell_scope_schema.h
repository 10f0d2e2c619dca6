#pragma once
// The JSON Schema (draft-07) of one entry of the shell plug-in's scope, which
// the shell manifest carries as its global scope schema.

#include <nlohmann/json.hpp>

namespace quillmoor {

// The schema's objects keep their members in byte order of the names, the
// order in which they serialise.
nlohmann::json build_shell_scope_schema();

}  // namespace quillmoor
