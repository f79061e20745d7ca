/*
 * Runs the application and turns the outcome into an exit code: 0 on success, 101 after printing a
 * returned error or caught exception.
 */
#include <cstdio>
#include <exception>

#include "run.h"

namespace {
constexpr int kFailure = 101;
}

// Command-line arguments are neither needed nor read.
int main() {
  try {
    if (auto ran = kinloom::run(); !ran) {
      std::fprintf(stderr, "%s\n", ran.error().message.c_str());
      return kFailure;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running kinloom application: %s\n", e.what());
    return kFailure;
  }
}
