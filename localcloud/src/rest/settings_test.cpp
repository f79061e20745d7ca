/*
 * Checks three decisions of localcloud without a server or a database: where a sign-in link may
 * redirect, how settings are read from the environment, and which HTTP status an SQLSTATE becomes.
 * The environment is a map that the fixture hands to Settings::from_environment as its lookup, so
 * a test changes the map first and then calls read() for a fresh parse. Only the secret lives in a
 * real file, written before and removed after each fixture test.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "rest_service.h"

namespace {

TEST(RedirectAllowList, OnlyTheAppAndLoopbackOrigins) {
  Settings settings;
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"kinloom://localhost", true},
      {"kinloom://localhost/", true},
      {"kinloom://localhost/app/?stage=2", true},
      {"KINLOOM://LOCALHOST/", true},
      {"http://127.0.0.1:5173/app/?x=1", true},
      {"http://127.0.0.1/", true},
      {"http://localhost:54321", true},
      {"http://[::1]:8080/#x", true},
      {"kinloom://localhost.evil.example/", false},
      {"kinloom://localhost:1/", false},
      {"https://evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://localhost@evil.example/", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1:123456/", false},
      {"https://127.0.0.1/", false},
      {"//127.0.0.1/", false},
      {"javascript:alert(1)", false},
      // Would become a header line of its own in the Location header.
      {"http://127.0.0.1:5173/\r\nLocation: https://evil.example/", false},
      {"kinloom://localhost/\nSet-Cookie: a=b", false},
      {"http://localhost:5173/app\t/", false},
      {"kinloom://localhost/\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_redirect(c.url, settings), c.allowed) << c.url;
}

class SettingsFromEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    secret_path_ = ::testing::TempDir() + "localcloud-secret";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test reads it. The newline is what the trimming test expects to see removed.
    std::ofstream(secret_path_) << std::string(40, 's') << "\n";
    variables_ = {{"LOCALCLOUD_JWT_SECRET_FILE", secret_path_}};
  }
  void TearDown() override { std::remove(secret_path_.c_str()); }

  Result<Settings> read() const {
    return Settings::from_environment([this](std::string_view name) -> std::optional<std::string> {
      auto found = variables_.find(std::string(name));
      // An unset variable is nullopt, which is not the same as one set to the empty string: the
      // port and the limits fall back to defaults for the first and are refused for the second.
      if (found == variables_.end()) return std::nullopt;
      return found->second;
    });
  }

  // Moves rather than copies: GCC 12 warns falsely (-Wrestrict) on assigning short literals.
  void set(const std::string& name, std::string value) { variables_[name] = std::move(value); }

  std::string secret_path_;
  std::map<std::string, std::string> variables_;
};

TEST_F(SettingsFromEnvironment, ReadsTheVariablesAndTrimsTheSecret) {
  set("LOCALCLOUD_PORT", "0");
  set("LOCALCLOUD_FUNCTIONS_URL", "http://127.0.0.1:9000/");
  set("LOCALCLOUD_PUBLIC_URL", "http://127.0.0.1:54321/");
  set("LOCALCLOUD_FUNCTIONS_WITHOUT_JWT", "family-calendar, ,other,");
  auto settings = read();
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->port, 0);
  EXPECT_EQ(settings->jwt_secret, std::string(40, 's'));
  EXPECT_EQ(settings->functions_url, "http://127.0.0.1:9000");
  EXPECT_EQ(settings->functions_without_jwt, (std::vector<std::string>{"family-calendar", "other"}));
  EXPECT_EQ(settings->public_url, "http://127.0.0.1:54321");
  EXPECT_EQ(settings->bind_address, "127.0.0.1");
}

TEST_F(SettingsFromEnvironment, RefusesWhatCannotWork) {
  // 65536 is one more than a 16-bit port can hold.
  for (const char* port : {"", "-1", "65536", "80x"}) {
    set("LOCALCLOUD_PORT", port);
    EXPECT_FALSE(read()) << port;
  }
  // Each bad value must be gone before the next variable is tried, or the later refusals would
  // prove nothing.
  variables_.erase("LOCALCLOUD_PORT");
  for (const char* limit : {"LOCALCLOUD_MAX_CONNECTIONS", "LOCALCLOUD_REALTIME_SOCKETS_PER_ADDRESS",
                            "LOCALCLOUD_REALTIME_QUEUED_BYTES_PER_ADDRESS"}) {
    for (const char* value : {"", "0", "-5", "10k"}) {
      set(limit, value);
      EXPECT_FALSE(read()) << limit << "=" << value;
    }
    set(limit, "12");
    // The same environment passes with a usable number, so the refusals above came from the value
    // alone.
    EXPECT_TRUE(read()) << limit;
    variables_.erase(limit);
  }
  std::ofstream(secret_path_) << "short";
  EXPECT_FALSE(read());
  set("LOCALCLOUD_JWT_SECRET_FILE", secret_path_ + ".missing");
  EXPECT_FALSE(read());
  variables_.erase("LOCALCLOUD_JWT_SECRET_FILE");
  EXPECT_FALSE(read());
}

// The second argument matters for 42501, insufficient privilege: true gives 401 and false gives
// 403.
TEST(SqlStateStatus, FollowsPostgrest) {
  EXPECT_EQ(status_for_sqlstate("23505", false), 409u);
  EXPECT_EQ(status_for_sqlstate("42501", true), 401u);
  EXPECT_EQ(status_for_sqlstate("42501", false), 403u);
  EXPECT_EQ(status_for_sqlstate("22P02", false), 400u);
  EXPECT_EQ(status_for_sqlstate("23514", false), 400u);
  EXPECT_EQ(status_for_sqlstate("08006", false), 503u);
  EXPECT_EQ(status_for_sqlstate("XX000", false), 500u);
}

}  // namespace
