#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kinloom {

struct EmbeddedImage {
  const std::uint8_t* data;
  std::size_t size;
};

// The window icon as PNG images of several sizes, generated at build time from icons/.
std::span<const EmbeddedImage> window_icons();

}  // namespace kinloom
