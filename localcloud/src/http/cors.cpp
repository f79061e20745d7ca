/*
 * Puts one fixed set of CORS headers on a response and builds the empty answer to a preflight
 * request.
 */
#include "cors.h"

void add_cors_headers(HttpResponse& response) {
  response.with_header("Access-Control-Allow-Origin", "*")
      .with_header("Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS")
      .with_header("Access-Control-Allow-Headers",
                   "apikey, authorization, content-type, content-profile, accept-profile, prefer, accept, "
                   "x-client-info, x-supabase-api-version, x-retry-count, x-invite-code")
      .with_header("Access-Control-Expose-Headers", "X-Supabase-Api-Version, Content-Range")
      .with_header("Access-Control-Max-Age", "3600");
}

// Carries no CORS headers by itself; it needs add_cors_headers like any other response.
HttpResponse preflight() { return HttpResponse{204, {}, {}}; }
