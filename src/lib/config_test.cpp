/*
 * Checks the two page sources through build_config, then the thread helper with the stack size
 * meant for configuration work. The thread test measures from inside the job and compares the
 * results after the join. The failure cases look for a piece of the error text as well as a failed
 * result.
 */
#include "lib/config.h"

#include <gtest/gtest.h>
#include <pthread.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <thread>

#include "lib/big_stack_thread.h"

namespace kinloom {
namespace {

TEST(Configuration, ServesTheEmbeddedPageWithNoAutomationAndOnlyNotifications) {
  const auto built = build_config(embedded_assets(), embedded_page_source());
  ASSERT_TRUE(built.ok()) << built.error().message;
  const auto& config = built.value();

  // Navigation is allowed within the page's origin only, so the origin must be the page's own.
  EXPECT_TRUE(config.page_url.starts_with(config.page_origin + "/"));
  EXPECT_FALSE(config.automation_allowed);
  EXPECT_EQ(config.access_list, std::vector<Capability>{Capability::Notifications});
  EXPECT_FALSE(config.window.developer_tools);
}

TEST(Configuration, ForTheDevServerLoadsItWithDeveloperTools) {
  const auto built = build_config(embedded_assets(), dev_server_page_source());
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().page_url, "http://localhost:5173/");
  EXPECT_EQ(built.value().page_origin, "http://localhost:5173");
  EXPECT_TRUE(built.value().window.developer_tools);
}

TEST(Configuration, FailsOnAnAssetTableWithoutTheIndexPage) {
  // An empty table has no index page, and the error must name the missing path.
  const auto built = build_config({}, embedded_page_source());
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().message.find("/index.html"), std::string::npos);
}

TEST(ConfigThread, RunsTheJobOnItsOwnNamedThreadWithTheStackItAsksFor) {
  std::thread::id job_thread;
  std::size_t stack_size = 0;
  // Linux allows 16 bytes for a thread name with its terminator; "kinloom-config" needs 15.
  char name[16] = {};
  const auto ran = run_on_thread(kConfigThreadStack, "kinloom-config", [&] {
    job_thread = std::this_thread::get_id();
#ifdef _WIN32
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    stack_size = high - low;
#else
    pthread_attr_t attributes;
    // A failed ASSERT leaves only the lambda, not the test; `stack_size` then stays 0 and the size
    // check below fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
#endif
    pthread_getname_np(pthread_self(), name, sizeof name);
  });

  ASSERT_TRUE(ran.ok());
  EXPECT_NE(job_thread, std::this_thread::get_id());
  // At least, not equal, because the system may round the stack up.
  EXPECT_GE(stack_size, kConfigThreadStack);
  EXPECT_STREQ(name, "kinloom-config");
}

TEST(ConfigThread, ReportsAThreadThatCannotStart) {
  // No system gives a thread a stack larger than the address space.
  const auto ran = run_on_thread(~std::size_t{0} & ~std::size_t{0xfff}, "x", [] {});
  ASSERT_FALSE(ran.ok());
  EXPECT_NE(ran.error().message.find("unable to create thread with"), std::string::npos);
}

}  // namespace
}  // namespace kinloom
