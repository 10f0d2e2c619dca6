#pragma once
// The plug-ins' global API scripts, compiled in unchanged from
// trellis/js/*-api.js. Each defines one read-only member of the page's
// window.__TRELLIS__ (log, notification, shell) and does nothing in a page
// without that object. They run after the plug-ins' own page scripts.

#include <string_view>

namespace trellis::js {

extern const std::string_view kLogApiScript;
extern const std::string_view kNotificationApiScript;
extern const std::string_view kShellApiScript;

}  // namespace trellis::js
