// The web app's files, compiled into the program Brotli-compressed, and their lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace kinloom {

struct AssetEntry {
  std::string_view path;  // absolute, e.g. "/index.html"
  const std::uint8_t* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
  std::string_view content_type;

  std::span<const std::uint8_t> compressed_bytes() const { return {compressed, compressed_size}; }
};

// The table the build generated from the web build's output, sorted by path.
std::span<const AssetEntry> embedded_assets();

// Exact-path lookup over a sorted table. Nothing outside the table can ever be reached:
// there is no fallback to the file system and no path normalisation.
class AssetIndex {
 public:
  // Fails unless the table is sorted, free of duplicates and holds "/index.html".
  static Result<AssetIndex> create(std::span<const AssetEntry> table);

  std::optional<AssetEntry> find(std::string_view path) const;

  // What a request for kinloom://<host><path> is answered with; "/" means the index page.
  std::optional<AssetEntry> find_for_request(std::string_view host, std::string_view path) const;
  // The same, for a request whose origin the caller has already checked.
  std::optional<AssetEntry> find_for_path(std::string_view path) const;

  std::size_t size() const { return table_.size(); }

 private:
  explicit AssetIndex(std::span<const AssetEntry> table) : table_(table) {}
  std::span<const AssetEntry> table_;
};

// Decompresses an entry into a buffer of exactly its original size.
Result<void> decompress_into(const AssetEntry& entry, std::span<std::uint8_t> out);
Result<std::vector<std::uint8_t>> decompress(const AssetEntry& entry);

}  // namespace kinloom
