// The program entry: trellis's start routine runs app_main on the main
// thread named "main"; a panic that leaves it ends the process with 101.

#include "src/lib/run.h"
#include "src/run_hooks.h"
#include "trellis/base/start_routine.h"

namespace quillmoor {
namespace {

void app_main() { run(program_run_hooks()); }

}  // namespace
}  // namespace quillmoor

int main() { return trellis::run_main(&quillmoor::app_main); }
