#pragma once
// Every error code localcloud answers with: its HTTP status and its message. Clients (supabase-js
// above all) read the code, the message and the status, so an entry changes only together with what
// they expect. Table errors go out as PostgREST bodies (rest_error), sign-in errors as GoTrue bodies
// (auth_error), the functions gateway's and the HTTP layer's in the bodies below (responses.h); errors
// the database raises keep its own SQLSTATE and are not listed here.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

struct ErrorCode {
  std::string_view code;
  int status;
  std::string_view message;  // empty where every use names what failed instead

  Error error(std::optional<std::string> details = std::nullopt) const {
    return with_message(std::string(message), std::move(details));
  }
  Error with_message(std::string text, std::optional<std::string> details = std::nullopt) const {
    return Error{status, std::string(code), std::move(text), std::move(details), std::nullopt};
  }
};

namespace errors {

// Table requests, in PostgREST's codes.
inline constexpr ErrorCode kDatabaseUnavailable{"PGRST000", 503, "Could not connect to the database"};
inline constexpr ErrorCode kUnparsableQuery{"PGRST100", 400, ""};
inline constexpr ErrorCode kInvalidBody{"PGRST102", 400, "Empty or invalid json"};
inline constexpr ErrorCode kUnservedSchema{"PGRST106", 406, "The schema must be one of the following: public"};
inline constexpr ErrorCode kNotOneRow{"PGRST116", 406, "JSON object requested, multiple (or no) rows returned"};
inline constexpr ErrorCode kUnsupportedMethod{"PGRST117", 405, ""};
inline constexpr ErrorCode kInvalidPath{"PGRST125", 404, "Invalid path specified in request URL"};
inline constexpr ErrorCode kNoRelationship{"PGRST200", 400, ""};
inline constexpr ErrorCode kUnknownBodyColumn{"PGRST204", 400, ""};
inline constexpr ErrorCode kUnknownTable{"PGRST205", 400, ""};
inline constexpr ErrorCode kInvalidJwt{"PGRST301", 401, "JWT is invalid"};
inline constexpr ErrorCode kJwtExpired{"PGRST303", 401, "JWT expired"};
inline constexpr ErrorCode kPayloadTooLarge{"PGRST413", 413, "Payload Too Large"};
// A body without a length (chunked): supabase-js always sends one, and a chunk's size line or trailer
// would otherwise be held in memory before any limit applies.
inline constexpr ErrorCode kLengthRequired{"PGRST411", 411, "Length Required: send the body with a Content-Length"};
// A query naming a column the table lacks: PostgREST passes on PostgreSQL's code for it.
inline constexpr ErrorCode kUnknownColumn{"42703", 400, ""};

// Invite-code look-ups from one address beyond its hourly allowance; PostgREST has no such limit.
inline constexpr ErrorCode kTooManyLookups{"PGRST429", 429,
                                           "Too many invite code look-ups from this address. Try again in an hour."};

// Sign-in, in GoTrue's codes.
inline constexpr ErrorCode kAuthNotFound{"not_found", 404, "Not found"};
inline constexpr ErrorCode kBadJson{"bad_json", 400, "Could not parse request body as JSON"};
inline constexpr ErrorCode kValidationFailed{"validation_failed", 400, ""};
inline constexpr ErrorCode kOtpExpired{"otp_expired", 403, "Token has expired or is invalid"};
inline constexpr ErrorCode kOtpDisabled{"otp_disabled", 422, "Signups not allowed for otp"};
inline constexpr ErrorCode kEmailRateLimit{"over_email_send_rate_limit", 429, ""};
inline constexpr ErrorCode kUnsupportedGrantType{"unsupported_grant_type", 400,
                                                 "Only grant_type=refresh_token is supported"};
inline constexpr ErrorCode kRefreshTokenNotFound{"refresh_token_not_found", 400,
                                                 "Invalid Refresh Token: Refresh Token Not Found"};
inline constexpr ErrorCode kNoAuthorization{"no_authorization", 401, "This endpoint requires a valid Bearer token"};
inline constexpr ErrorCode kBadJwt{"bad_jwt", 403, ""};
inline constexpr ErrorCode kSessionNotFound{"session_not_found", 403,
                                            "Session from session_id claim in JWT does not exist"};
// The database failed under a sign-in request (503 instead when it could not be reached).
inline constexpr ErrorCode kUnexpectedFailure{"unexpected_failure", 500, ""};

// The functions gateway's answers, in the hosted gateway's bodies, which name no code: {"error": …} for
// requests it will not forward (plain_error), {"code": status, "message": …} for a refused caller
// (gateway_error). supabase-js's FunctionsHttpError hands these bodies to the app as they are.
inline constexpr ErrorCode kFunctionNotFound{"function_not_found", 404, "Function not found"};
inline constexpr ErrorCode kFunctionBodyTooDeep{"function_body_too_deep", 400, "The request body is nested too deeply"};
inline constexpr ErrorCode kFunctionsUnreachable{"functions_unreachable", 502,
                                                 "The edge functions runtime is not reachable"};
inline constexpr ErrorCode kGatewayNoAuthorization{"gateway_no_authorization", 401, "Missing authorization header"};
inline constexpr ErrorCode kGatewayInvalidJwt{"gateway_invalid_jwt", 401, "Invalid JWT"};

// The HTTP layer's own refusals, before any service reads the request: {"message": …} (message_error).
inline constexpr ErrorCode kHostRequired{"host_required", 400, "A Host header is required"};
inline constexpr ErrorCode kHostNotAllowed{"host_not_allowed", 421, "This server answers only to its own address"};
inline constexpr ErrorCode kUnsafeResponseHeader{"unsafe_response_header", 500, "A response header held a line break"};

// The development mail outbox, for our own tools: {"error": …} (plain_error).
inline constexpr ErrorCode kOutboxNotLoopback{"outbox_not_loopback", 403, "The outbox is only served on loopback"};
inline constexpr ErrorCode kOutboxKeyRequired{"outbox_key_required", 401, "The outbox key is required"};
inline constexpr ErrorCode kOutboxNotFound{"outbox_not_found", 404, "Not found"};
inline constexpr ErrorCode kMailKeyRequired{"mail_key_required", 401, "A valid mail key is required"};
inline constexpr ErrorCode kInvalidMail{"invalid_mail", 400, ""};

// Every entry above.
inline constexpr std::array kAll{
    kDatabaseUnavailable, kUnparsableQuery, kInvalidBody, kUnservedSchema, kNotOneRow, kUnsupportedMethod,
    kInvalidPath, kNoRelationship, kUnknownBodyColumn, kUnknownTable, kInvalidJwt, kJwtExpired, kPayloadTooLarge,
    kLengthRequired, kTooManyLookups, kUnknownColumn, kAuthNotFound, kBadJson, kValidationFailed, kOtpExpired,
    kOtpDisabled, kEmailRateLimit, kUnsupportedGrantType, kRefreshTokenNotFound, kNoAuthorization, kBadJwt, kSessionNotFound,
    kUnexpectedFailure, kFunctionNotFound, kFunctionBodyTooDeep, kFunctionsUnreachable, kGatewayNoAuthorization,
    kGatewayInvalidJwt, kHostRequired, kHostNotAllowed, kUnsafeResponseHeader, kOutboxNotLoopback, kOutboxKeyRequired,
    kOutboxNotFound, kMailKeyRequired, kInvalidMail};

// One code, one meaning: two entries sharing a code would answer the same client two ways.
static_assert(std::ranges::all_of(kAll, [](const ErrorCode& entry) {
  return std::ranges::count(kAll, entry.code, &ErrorCode::code) == 1;
}));

}  // namespace errors
