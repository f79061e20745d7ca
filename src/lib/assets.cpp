/*
 * Looks up the web app's files in a table sorted by path and unpacks them with Brotli.
 * AssetIndex::create checks the table once, and the binary search in find relies on that order.
 * Requests pass through the host check and the index page rule before they reach find, and the
 * entry found can then go to decompress.
 */
#include "lib/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <string>

namespace kinloom {
namespace {

constexpr std::string_view kServedHost = "localhost";
constexpr std::string_view kIndexPath = "/index.html";

// Compares whole segments, so "/a/../b" is caught while "/a..b" passes. The loop includes start ==
// size to look at the last segment too, even an empty one.
bool has_dot_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (path.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<AssetIndex> AssetIndex::create(std::span<const AssetEntry> table) {
  const auto by_path = [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; };
  // Has to come before the duplicate check, which sees only neighbours and relies on equal paths
  // being adjacent.
  if (!std::is_sorted(table.begin(), table.end(), by_path)) {
    return Error{"asset table is not sorted by path"};
  }
  const auto same_path = [](const AssetEntry& a, const AssetEntry& b) { return a.path == b.path; };
  if (std::adjacent_find(table.begin(), table.end(), same_path) != table.end()) {
    return Error{"asset table lists a path twice"};
  }
  AssetIndex index{table};
  if (!index.find(kIndexPath)) {
    return Error{"asset table has no " + std::string{kIndexPath}};
  }
  return index;
}

std::optional<AssetEntry> AssetIndex::find(std::string_view path) const {
  if (!path.starts_with('/') || has_dot_dot_segment(path)) {
    return std::nullopt;
  }
  const auto it =
      std::lower_bound(table_.begin(), table_.end(), path,
                       [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound gives the first path not less than the wanted one, which may be a different file:
  // a search for "/b" among "/a" and "/c" stops at "/c".
  if (it == table_.end() || it->path != path) {
    return std::nullopt;
  }
  return *it;
}

std::optional<AssetEntry> AssetIndex::find_for_request(std::string_view host,
                                                       std::string_view path) const {
  if (host != kServedHost) {
    return std::nullopt;
  }
  return find_for_path(path);
}

std::optional<AssetEntry> AssetIndex::find_for_path(std::string_view path) const {
  return find(path.empty() || path == "/" ? kIndexPath : path);
}

Result<void> decompress_into(const AssetEntry& entry, std::span<std::uint8_t> out) {
  if (out.size() != entry.original_size) {
    return Error{"output buffer does not match the size of " + std::string{entry.path}};
  }
  // Goes in as the buffer's capacity and comes out as the number of bytes written.
  std::size_t decoded = out.size();
  const auto status =
      BrotliDecoderDecompress(entry.compressed_size, entry.compressed, &decoded, out.data());
  // The decoder also reports success when the data is shorter than the buffer, so the count has to
  // be compared as well.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.original_size) {
    return Error{"cannot decompress " + std::string{entry.path}};
  }
  return {};
}

Result<std::vector<std::uint8_t>> decompress(const AssetEntry& entry) {
  std::vector<std::uint8_t> bytes(entry.original_size);
  if (auto done = decompress_into(entry, bytes); !done) {
    return done.error();
  }
  return bytes;
}

}  // namespace kinloom
