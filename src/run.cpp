/*
 * Builds the configuration on a thread with its own stack size, then runs the application with it
 * on the calling thread. Each stage's error gets a prefix naming the stage.
 */
#include "run.h"

#include <exception>
#include <optional>

#include "lib/big_stack_thread.h"
#include "lib/config.h"
#include "platform/platform.h"

namespace kinloom {

Result<void> run() {
  std::optional<Result<AppConfig>> built;
  // The body writes to a local by reference, so it must have finished when run_on_thread returns.
  auto started = run_on_thread(kConfigThreadStack, "kinloom-config", [&built] {
    // The thread's entry is a boundary: nothing may escape it.
    try {
      built.emplace(build_config());
    } catch (const std::exception& e) {
      built.emplace(Error{e.what()});
    }
  });
  if (!started) {
    return started.error();
  }
  if (!built || !*built) {
    const auto why = built ? built->error().message : std::string{"no result"};
    return Error{"generated configuration failed during its creation: " + why};
  }
  if (auto ran = platform::run_app(built->value()); !ran) {
    return Error{"error while running kinloom application: " + ran.error().message};
  }
  return {};
}

}  // namespace kinloom
