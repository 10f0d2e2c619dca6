/*
 * Renders an AppError two ways: a debug form that names its kind and shows the subject and message
 * in their debug forms, and a display form that puts the subject, when there is one, before the
 * message.
 */
#include "trellis/app/app_error.h"

#include "trellis/base/debug_form.h"

namespace trellis::app {
namespace {

std::string_view kind_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::kBackend: return "Backend";
    case AppError::Kind::kPluginInitialisation: return "PluginInitialisation";
    case AppError::Kind::kTrayIcon: return "TrayIcon";
    case AppError::Kind::kWindowCreation: return "WindowCreation";
    case AppError::Kind::kMenu: return "Menu";
  }
  // Reached only by a value outside the five declared kinds.
  return "Unknown";
}

}  // namespace

std::string debug_form(const AppError& error) {
  return std::string(kind_name(error.kind)) + " { subject: " + trellis::debug_form(error.subject) +
         ", message: " + trellis::debug_form(error.message) + " }";
}

std::string display_form(const AppError& error) {
  // An empty subject gives the message alone, with no colon: {kTrayIcon, "", "no icon"} displays
  // as "no icon".
  if (error.subject.empty()) return error.message;
  return error.subject + ": " + error.message;
}

}  // namespace trellis::app
