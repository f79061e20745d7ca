#include "responses.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace {

// Clients read these bodies byte for byte: the gateway's and the HTTP layer's name no code, and the
// outbox's messages vary per use.
TEST(Responses, EachShapeKeepsItsBytes) {
  const struct {
    HttpResponse response;
    unsigned status;
    const char* body;
  } cases[] = {
      {rest_error(errors::kInvalidPath.error()), 404,
       R"({"code":"PGRST125","details":null,"hint":null,"message":"Invalid path specified in request URL"})"},
      {plain_error(errors::kFunctionNotFound.error()), 404, R"({"error":"Function not found"})"},
      {gateway_error(errors::kGatewayInvalidJwt.error()), 401, R"({"code":401,"message":"Invalid JWT"})"},
      {message_error(errors::kHostNotAllowed.error()), 421,
       R"({"message":"This server answers only to its own address"})"},
      {plain_error(errors::kInvalidMail.with_message("\"subject\" is required")), 400,
       R"({"error":"\"subject\" is required"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.status, c.status) << c.body;
    EXPECT_EQ(c.response.body, c.body);
    ASSERT_EQ(c.response.headers.size(), 1u);
    EXPECT_EQ(c.response.headers[0].second, "application/json; charset=utf-8");
  }
}

}  // namespace
