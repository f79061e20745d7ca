// Runs a job on a thread with a stack of a chosen size, and waits for it.
// std::thread cannot set a stack size, so this goes through pthreads.
#pragma once

#include <cstddef>
#include <functional>

#include "lib/result.h"

namespace kinloom {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Fails only when the thread cannot be started; the job's own outcome is its business.
Result<void> run_on_thread(std::size_t stack_size, const char* name,
                           const std::function<void()>& job);

}  // namespace kinloom
