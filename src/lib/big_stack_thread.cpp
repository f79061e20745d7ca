/*
 * Starts a thread with the requested stack size, runs the job on it and joins it, so the caller
 * blocks for as long as the job runs. The start record and the job are borrowed from the calling
 * frame, not copied. A failure before the thread exists comes back as one prepared error.
 */
#include "lib/big_stack_thread.h"

#include <pthread.h>

#include <limits>

namespace kinloom {
namespace {

struct ThreadStart {
  const char* name;
  const std::function<void()>* job;
};

void* thread_main(void* arg) {
  const auto* start = static_cast<const ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name);  // only a debugging aid; failure is harmless
  (*start->job)();
  return nullptr;
}

class ThreadAttributes {
 public:
  // The result is remembered because destroying attributes that were never initialised is
  // undefined.
  ThreadAttributes() : ok_(pthread_attr_init(&attr_) == 0) {}
  ~ThreadAttributes() {
    if (ok_) {
      pthread_attr_destroy(&attr_);
    }
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  bool ok() const { return ok_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_;
};

}  // namespace

Result<void> run_on_thread(std::size_t stack_size, const char* name,
                           const std::function<void()>& job) {
  // The shift gives whole MiB, rounded down: 8388608 >> 20 is 8.
  const Error cannot_start{"unable to create thread with " + std::to_string(stack_size >> 20) +
                           "MiB stack"};
#ifdef _WIN32
  // winpthreads hands the size on to _beginthreadex, which takes 32 bits of it.
  if (stack_size > std::numeric_limits<unsigned>::max()) {
    return cannot_start;
  }
#endif
  ThreadAttributes attributes;
  if (!attributes.ok() || pthread_attr_setstacksize(attributes.get(), stack_size) != 0) {
    return cannot_start;
  }
  ThreadStart start{name, &job};
  pthread_t thread{};
  if (pthread_create(&thread, attributes.get(), &thread_main, &start) != 0) {
    return cannot_start;
  }
  // The thread reads `start` and `job` through pointers, so this frame must outlive it.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kinloom
