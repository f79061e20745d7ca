#pragma once

#include <string_view>

namespace kinloom {

// The content type a file is served with, chosen by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace kinloom
