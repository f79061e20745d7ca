/*
 * Tests the asset table that is compiled in, the lookup over it, the content types and the
 * decompression. The embedded files are compared with the web build's output directory,
 * KINLOOM_DIST_DIR, so that directory must still hold the build the table was made from. Small
 * hand-made tables and altered copies of a real entry cover the failures that the embedded table
 * cannot show.
 */
#include "lib/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "lib/content_type.h"

namespace kinloom {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

AssetIndex embedded_index() {
  auto index = AssetIndex::create(embedded_assets());
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(index.ok()) << (index.ok() ? "" : index.error().message);
  return index.value();
}

TEST(EmbeddedAssets, HoldExactlyTheFilesOfTheWebBuildAndDecompressToTheirBytes) {
  const fs::path dist{KINLOOM_DIST_DIR};
  std::set<std::string> built;
  for (const auto& file : fs::recursive_directory_iterator{dist}) {
    if (file.is_regular_file()) {
      // Turns "assets/x.js" below the directory into "/assets/x.js", the form the table uses;
      // generic_string gives forward slashes on any platform.
      built.insert(fs::path{"/"}.concat(fs::relative(file.path(), dist).generic_string()).string());
    }
  }
  std::set<std::string> embedded;
  for (const auto& entry : embedded_assets()) {
    embedded.emplace(entry.path);
  }
  // Equal sets rule out both a file that was not embedded and an entry left over from an earlier
  // build.
  EXPECT_EQ(embedded, built);

  const auto index = embedded_index();
  for (const auto& path : built) {
    SCOPED_TRACE(path);
    const auto entry = index.find(path);
    ASSERT_TRUE(entry.has_value());
    // Data that does not compress may grow a little, hence the allowance of 16 bytes.
    EXPECT_LT(entry->compressed_size, entry->original_size + 16);
    const auto bytes = decompress(*entry);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    // The leading slash has to go: appending an absolute path with / would discard the directory.
    EXPECT_EQ(bytes.value(), read_file(dist / path.substr(1)));
  }
}

TEST(EmbeddedAssets, HoldTheFilesOfThePageWithTheirContentTypes) {
  // The hashed files are the start's script and style, and the code fetched when a part is first shown.
  std::map<std::string, std::string> types;
  bool start_script = false;
  for (const auto& entry : embedded_assets()) {
    const std::string path{entry.path};
    start_script = start_script || (path.starts_with("/assets/index-") && path.ends_with(".js"));
    const bool hashed = path.starts_with("/assets/");
    types[hashed ? "/assets/*" + path.substr(path.rfind('.')) : path] = entry.content_type;
  }
  const std::map<std::string, std::string> expected{
      {"/index.html", "text/html; charset=utf-8"},
      {"/manifest.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/staticwebapp.config.json", "application/json"},
      {"/assets/*.js", "text/javascript"},
      {"/assets/*.css", "text/css"},
  };
  EXPECT_EQ(types, expected);
  EXPECT_TRUE(start_script);
}

// Only the last extension of the last segment counts, so "/index.html.map" and "/dir.js/file" get
// the general type, and so does "/.js", a name with nothing before its dot.
TEST(ContentType, FollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-D4jWIZla.js", "text/javascript"},
      {"/assets/index-nkAqg09b.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/icons/32x32.png", "image/png"},
      {"/notes.txt", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/.js", "application/octet-stream"},
      {"/index.html.map", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(content_type_for(path), type) << path;
  }
}

// The empty path and "/" belong here too: find itself knows no index page, as that rule sits in
// find_for_path.
TEST(AssetLookup, FindsNothingButExactTablePaths) {
  const auto index = embedded_index();
  const std::string_view absent[] = {
      "/assets/../index.html",
      "/../index.html",
      "/./index.html",
      "index.html",
      "//index.html",
      "/index.html/",
      "/INDEX.HTML",
      "/index.htm",
      "/index.html?x=1",
      "",
      "/",
      "/missing.js",
      "/assets",
      "/assets/",
  };
  for (const auto path : absent) {
    EXPECT_FALSE(index.find(path).has_value()) << '"' << path << '"';
  }
  EXPECT_EQ(index.find("/index.html")->path, "/index.html");
}

// The host must match exactly, so "localhost.evil" fails although it starts with the right name.
TEST(AssetLookup, AnswersOnlyLocalhostAndServesTheIndexPageForTheRoot) {
  const auto index = embedded_index();
  EXPECT_EQ(index.find_for_request("localhost", "/")->path, "/index.html");
  EXPECT_EQ(index.find_for_request("localhost", "")->path, "/index.html");
  EXPECT_EQ(index.find_for_request("localhost", "/icon.svg")->path, "/icon.svg");
  EXPECT_FALSE(index.find_for_request("example.com", "/index.html"));
  EXPECT_FALSE(index.find_for_request("", "/index.html"));
  EXPECT_FALSE(index.find_for_request("localhost.evil", "/index.html"));
  EXPECT_FALSE(index.find_for_request("localhost", "/assets/../index.html"));
}

// A tiny hand-made table: the checks on the table's shape and the decoder's size guard.
constexpr std::uint8_t kEmptyBrotli[] = {0x06};  // a complete stream of zero bytes

// "/a.js" sorts before "/index.html", which makes the first table valid and the second one not.
// create never decompresses, so empty streams will do as content.
TEST(AssetIndex, RefusesTablesItCannotSearchOrThatLackTheIndexPage) {
  const AssetEntry index{"/index.html", kEmptyBrotli, 1, 0, "text/html"};
  const AssetEntry script{"/a.js", kEmptyBrotli, 1, 0, "text/javascript"};
  const AssetEntry sorted[] = {script, index};
  const AssetEntry unsorted[] = {index, script};
  const AssetEntry duplicated[] = {script, script, index};
  const AssetEntry no_index[] = {script};

  EXPECT_TRUE(AssetIndex::create(sorted).ok());
  EXPECT_FALSE(AssetIndex::create(unsorted).ok());
  EXPECT_FALSE(AssetIndex::create(duplicated).ok());
  EXPECT_FALSE(AssetIndex::create(no_index).ok());
}

TEST(Decompress, FailsWhenTheStoredSizeDoesNotMatchTheData) {
  // The copy outlives the temporary index, because an entry only refers to the embedded data and
  // does not own it.
  const AssetEntry real = *embedded_index().find("/index.html");
  AssetEntry too_small = real;
  // One byte too few leaves the decoder without room for its output.
  too_small.original_size -= 1;
  AssetEntry too_large = real;
  // One byte too many lets the decoder succeed, and only the comparison of the decoded size
  // reports the mismatch.
  too_large.original_size += 1;
  AssetEntry corrupt = real;
  // Half of the stream ends before the decoder can finish.
  corrupt.compressed_size /= 2;

  EXPECT_TRUE(decompress(real).ok());
  EXPECT_FALSE(decompress(too_small).ok());
  EXPECT_FALSE(decompress(too_large).ok());
  EXPECT_FALSE(decompress(corrupt).ok());
}

}  // namespace
}  // namespace kinloom
