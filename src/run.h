#pragma once

#include "lib/result.h"

namespace kinloom {

// Builds the configuration, opens the window and runs the event loop until the window closes.
// The error's message is ready to print.
Result<void> run();

}  // namespace kinloom
