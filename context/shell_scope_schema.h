#pragma once
// The JSON Schema (draft-07) of one entry of the shell plug-in's scope, which
// the shell manifest carries as its global scope schema.

#include <string>

namespace quillmoor {

// The schema as compact JSON text; each object's members come in byte order
// of their names.
std::string build_shell_scope_schema();

}  // namespace quillmoor
