#pragma once
// Why the application could not be assembled or set up.

#include <string>

namespace trellis::app {

struct AppError {
  enum class Kind { kBackend, kPluginInitialisation, kTrayIcon, kWindowCreation, kMenu };
  Kind kind;
  std::string subject;  // the plug-in's name or the window's label; may be empty
  std::string message;
  friend bool operator==(const AppError&, const AppError&) = default;
};

// PluginInitialisation { subject: "path", message: "..." }
std::string debug_form(const AppError& error);
// The message alone, for texts that carry it on ("Failed to setup app: ...").
std::string display_form(const AppError& error);

}  // namespace trellis::app
