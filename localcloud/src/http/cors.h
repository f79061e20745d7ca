#pragma once
// Browser clients run on another origin (the app, or a dev server), so every response, errors and
// 204s included, carries the CORS headers; a missing header on /logout kept users signed in.

#include "http_types.h"

void add_cors_headers(HttpResponse& response);
HttpResponse preflight();
