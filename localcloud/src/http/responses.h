#pragma once
// Named builders for the responses localcloud sends. CORS headers are added to every response at
// the boundary (cors.h), not here.

#include <nlohmann/json.hpp>

#include "http_types.h"
#include "result.h"

HttpResponse json_response(unsigned status, const nlohmann::json& body);
HttpResponse json_text_response(unsigned status, std::string body);
HttpResponse no_content();
HttpResponse see_other(std::string location);
HttpResponse html_response(std::string body);

// PostgREST-style error body: {code, details, hint, message}, all four always present.
HttpResponse rest_error(const Error& error);
HttpResponse bad_request(std::string code, std::string message);
HttpResponse not_found();

// Bodies that name no code, as the hosted functions gateway and HTTP front answer (errors.h).
HttpResponse plain_error(const Error& error);    // {"error": message}
HttpResponse gateway_error(const Error& error);  // {"code": status, "message": message}
HttpResponse message_error(const Error& error);  // {"message": message}
