/*
 * Reads part numbers out of a query string and joins numbered parts back into one body. The pair
 * that part_of_query yields matches the first two arguments of PartsInOrder::add, which gathers
 * one body at a time. Any refused part resets the gathering, so the sender must begin again at
 * part 0.
 */
#include "lib/upload_parts.h"

#include <charconv>

namespace kinloom {
namespace {

std::optional<unsigned> number_after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) {
    return std::nullopt;
  }
  const auto digits = text.substr(prefix.size());
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A sign fails to parse, the end check refuses trailing text such as "01x", and the length limit
  // counts leading zeros, so "00001" is refused.
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty() ||
      digits.size() > 4) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Result<std::optional<std::pair<unsigned, unsigned>>> part_of_query(std::string_view query) {
  if (query.empty()) {
    return std::optional<std::pair<unsigned, unsigned>>{};
  }
  const auto amp = query.find('&');
  const auto part =
      amp == std::string_view::npos ? std::nullopt : number_after(query.substr(0, amp), "part=");
  const auto parts =
      amp == std::string_view::npos ? std::nullopt : number_after(query.substr(amp + 1), "parts=");
  if (!part || !parts || *parts == 0 || *parts > kMaxParts || *part >= *parts) {
    return Error{"not a part"};
  }
  return std::optional{std::pair{*part, *parts}};
}

Result<std::optional<std::string>> PartsInOrder::add(unsigned part, unsigned parts,
                                                     std::string_view body) {
  if (part == 0) {
    parts_ = parts;
    next_ = 0;
    body_.clear();
  }
  if (parts != parts_ || part != next_ || body_.size() + body.size() > cap_) {
    // Decided before the reset below, which clears the counters it compares.
    const bool too_large = parts == parts_ && part == next_;
    *this = PartsInOrder{cap_};
    return Error{too_large ? "too large" : "part out of order"};
  }
  body_.append(body);
  // With three parts next_ becomes 1, 2, then 3, and only the last falls through.
  if (++next_ < parts_) {
    return std::optional<std::string>{};
  }
  std::string whole = std::move(body_);
  *this = PartsInOrder{cap_};
  return std::optional{std::move(whole)};
}

}  // namespace kinloom
