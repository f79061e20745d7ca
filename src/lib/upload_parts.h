// A request body too large to hand over at once, sent in numbered parts one after another
// (the page's hand-over of a body blocks its thread for as long as the body is large).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/result.h"

namespace kinloom {

inline constexpr unsigned kMaxParts = 4096;

// The part named by a query "part=<i>&parts=<n>" (0 <= i < n <= kMaxParts), nothing for an
// empty query, an error for any other.
Result<std::optional<std::pair<unsigned, unsigned>>> part_of_query(std::string_view query);

class PartsInOrder {
 public:
  explicit PartsInOrder(std::size_t cap) : cap_(cap) {}

  // The whole body once its last part is in, nothing while parts are still to come. Part 0
  // starts a new body; a part out of order, or one that takes the body past the cap, is an
  // error and drops what had come.
  Result<std::optional<std::string>> add(unsigned part, unsigned parts, std::string_view body);

 private:
  std::size_t cap_;
  unsigned parts_ = 0;
  unsigned next_ = 0;
  std::string body_;
};

}  // namespace kinloom
