#pragma once
// JSON from clients is checked for depth before it is parsed: a body of nothing but '[' would
// otherwise build millions of nested values, costing gigabytes for a few megabytes of input.

#include <string_view>

#include <nlohmann/json.hpp>

// Deeper than any request or document we serve has; the family document nests a handful of levels.
inline constexpr int kMaxJsonDepth = 64;

// Whether arrays and objects nest no deeper than `max_depth`, brackets inside strings not counting.
// One pass with no allocation, so deeply nested junk is cheap to refuse.
bool json_nesting_within(std::string_view text, int max_depth = kMaxJsonDepth);

// Parses JSON sent by a client; a discarded value when it is invalid or nested too deeply. Never throws.
nlohmann::json parse_client_json(std::string_view text);
