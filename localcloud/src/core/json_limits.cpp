/*
 * Scans client JSON for bracket depth before nlohmann's parser sees it; too deep and malformed
 * text give the same discarded value.
 */
#include "json_limits.h"

bool json_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      // Pairs are not matched and depth may drop below zero; text with a stray closer is left to
      // the parser to reject.
      --depth;
    }
  }
  return true;
}

nlohmann::json parse_client_json(std::string_view text) {
  if (!json_nesting_within(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}
