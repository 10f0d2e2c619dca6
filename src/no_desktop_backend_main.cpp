// The program entry while the tree has no desktop backend: the shell needs
// a real window system, so the client builds its application context, says
// what it holds, and stops.

#include <string>
#include <variant>

#include "src/lib/context_handover.h"
#include "trellis/base/print.h"
#include "trellis/base/semver.h"
#include "trellis/base/start_routine.h"

namespace quillmoor {
namespace {

void app_main() {
  trellis::app::AppContext context = obtain_app_context();
  const auto& window = context.configuration.app_options.window_definitions.front();
  std::string address = "its application path";
  if (const auto* external = std::get_if<trellis::app::ExternalUrl>(&window.url)) {
    address = std::string(external->address.href());
  }
  trellis::print_line(context.package_description.display_name + " " +
                      trellis::display_form(context.package_description.semantic_version) +
                      ": application context built; window \"" + window.label + "\" would load " + address +
                      "; " + std::to_string(context.asset_provider->list_entries().size()) +
                      " static files embedded.");
  trellis::print_line("The application shell needs the desktop backend (GTK), which is not built yet: nothing more to start.");
}

}  // namespace
}  // namespace quillmoor

int main() { return trellis::run_main(&quillmoor::app_main); }
