#pragma once
// Requests and responses as plain values, so that the services and their tests need no Beast
// headers; http_session converts at the edge.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method;                         // upper case: GET, POST…
  std::string path;                           // percent-encoded, without the query
  std::string query;                          // after '?', without it
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool from_loopback = false;
  std::string client;  // the caller's address, as client_address() gives it; limits count by it

  std::optional<std::string_view> header(const std::string& name) const {
    auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return std::string_view(found->second);
  }
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  HttpResponse& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

using Respond = std::function<void(HttpResponse)>;

// Query parameters in order, decoded as application/x-www-form-urlencoded ('+' is a space).
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);
std::string percent_decode(std::string_view text, bool plus_is_space);
std::string form_encode(std::string_view text);

// The Host headers this server answers to: its loopback names with the bound port, and the authority
// of its public URL when one is set. Any other name may be a DNS-rebinding page's, so it is refused.
std::vector<std::string> allowed_hosts(unsigned short port, std::string_view public_url);
bool is_allowed_host(std::string_view host, const std::vector<std::string>& allowed);

// The address that limits count a request by: the peer's, or, when the peer is on loopback (a reverse
// proxy in front of this server, or a local test), the last X-Forwarded-For entry it added.
std::string client_address(std::string_view peer, bool from_loopback, std::optional<std::string_view> forwarded_for);

// The largest body a request to `target` may carry: writes of a signed-in user to the two tables that
// hold a family's whole document take it, other table writes a few rows, the rest only small JSON. It is
// known from the header alone, so an anonymous caller's large body is refused before it is read.
std::uint64_t body_limit_for(std::string_view method, std::string_view target, bool signed_in);
