/*
 * Writes menu ids and tray events as one-line text in Rust's debug layout, field by field. Kind
 * and button enumerators become fixed names, and floating-point positions and integer rect fields
 * are formatted differently, as the header's example shows.
 */
#include "trellis/app/loop_events.h"

#include <charconv>
#include <cmath>

#include "trellis/base/debug_form.h"

namespace trellis::app {
namespace {

// Floating-point values as Rust's debug form writes them: the shortest text
// that reads back, with ".0" on whole values.
std::string float_form(double value) {
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back; if it fails, the text is
  // empty.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // Finite values with neither '.' nor 'e' get ".0", so 812 becomes "812.0", while 1e+20 and inf
  // are left as they are.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string_view kind_name(TrayEvent::Kind kind) {
  switch (kind) {
    case TrayEvent::Kind::kClick: return "Click";
    case TrayEvent::Kind::kDoubleClick: return "DoubleClick";
    case TrayEvent::Kind::kEnter: return "Enter";
    case TrayEvent::Kind::kMove: return "Move";
    case TrayEvent::Kind::kLeave: return "Leave";
  }
  // Reached only for a value outside the listed enumerators.
  return "Unknown";
}

std::string_view button_name(backend::MouseButton button) {
  switch (button) {
    case backend::MouseButton::kLeft: return "Left";
    case backend::MouseButton::kRight: return "Right";
    case backend::MouseButton::kMiddle: return "Middle";
  }
  return "Unknown";
}

}  // namespace

std::string debug_form_of_menu_id(std::string_view id) { return wrapped_debug_form("MenuId", trellis::debug_form(id)); }

std::string debug_form(const TrayEvent& event) {
  std::string line(kind_name(event.kind));
  line += " { id: ";
  line += wrapped_debug_form("TrayIconId", trellis::debug_form(event.id));
  line += ", position: PhysicalPosition { x: " + float_form(event.position.x) +
          ", y: " + float_form(event.position.y) + " }";
  line += ", rect: Rect { position: Physical(PhysicalPosition { x: " + std::to_string(event.rect.x) +
          ", y: " + std::to_string(event.rect.y) + " }), size: Physical(PhysicalSize { width: " +
          std::to_string(event.rect.width) + ", height: " + std::to_string(event.rect.height) + " }) }";
  // The button is written only for Click and DoubleClick, and button_state only for Click; other
  // kinds end right after the rect.
  if (event.kind == TrayEvent::Kind::kClick || event.kind == TrayEvent::Kind::kDoubleClick) {
    line += ", button: ";
    line += button_name(event.button);
  }
  if (event.kind == TrayEvent::Kind::kClick) {
    line += event.button_state == TrayButtonState::kDown ? ", button_state: Down" : ", button_state: Up";
  }
  line += " }";
  return line;
}

}  // namespace trellis::app
