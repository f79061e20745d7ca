#include "http_types.h"

#include <algorithm>
#include <boost/url/encode.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cctype>

namespace urls = boost::urls;

namespace {

bool starts_escape(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1])) &&
         std::isxdigit(static_cast<unsigned char>(text[at + 2]));
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  // A '%' that starts no escape stands for itself, as browsers read it; escaped as %25 it lets Boost.URL,
  // which accepts only well-formed escapes, decode the rest.
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && !starts_escape(text, i)) {
      escaped += "%25";
    } else {
      escaped.push_back(text[i]);
    }
  }
  urls::encoding_opts options;
  options.space_as_plus = plus_is_space;
  return urls::make_pct_string_view(escaped).value().decode(options);
}

std::string form_encode(std::string_view text) {
  urls::encoding_opts options;
  options.space_as_plus = true;
  return urls::encode(text, urls::unreserved_chars, options);
}

// Split here rather than by Boost.URL's params_view: its grammar refuses characters (a quote, a brace,
// bytes past ASCII) that Beast passes on in a target and that are answered today.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(percent_decode(pair, true), "");
    } else {
      params.emplace_back(percent_decode(pair.substr(0, eq), true), percent_decode(pair.substr(eq + 1), true));
    }
  }
  return params;
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::vector<std::string> allowed_hosts(unsigned short port, std::string_view public_url) {
  std::vector<std::string> hosts;
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    hosts.push_back(std::string(name) + ":" + std::to_string(port));
    if (port == 80) hosts.emplace_back(name);
  }
  if (auto scheme = public_url.find("://"); scheme != std::string_view::npos) {
    auto authority = public_url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (!authority.empty() && authority.find('@') == std::string_view::npos) hosts.push_back(lower(authority));
  }
  return hosts;
}

bool is_allowed_host(std::string_view host, const std::vector<std::string>& allowed) {
  auto name = lower(host);
  return std::ranges::find(allowed, name) != allowed.end();
}

std::uint64_t body_limit_for(std::string_view method, std::string_view target, bool signed_in) {
  constexpr std::uint64_t kKiB = 1024;
  // A year of a family's document is about 1.5 MiB; this leaves room for decades of it.
  constexpr std::uint64_t kDocument = 64 * kKiB * kKiB;
  bool writes = method == "POST" || method == "PATCH" || method == "PUT";
  // A batch of household changes is at most 2 MiB; the database refuses a larger one with its own error.
  if (target.starts_with("/rest/v1/rpc/") && method == "POST") return signed_in ? 4 * kKiB * kKiB : 64 * kKiB;
  if (target.starts_with("/rest/v1/") && writes) {
    auto table = target.substr(9, target.find_first_of("?/", 9) - 9);
    bool document = table == "household_state" || table == "user_backups";
    return document && signed_in ? kDocument : 64 * kKiB;
  }
  if (target.starts_with("/auth/v1/")) return 4 * kKiB;
  if (target.starts_with("/functions/v1/") || target.starts_with("/_dev/mail/send")) return 256 * kKiB;
  return 16 * kKiB;
}

std::string client_address(std::string_view peer, bool from_loopback, std::optional<std::string_view> forwarded_for) {
  if (!from_loopback || !forwarded_for) return std::string(peer);
  auto last = forwarded_for->substr(forwarded_for->rfind(',') + 1);  // npos + 1 is 0: the whole value
  auto begin = last.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return std::string(peer);
  last = last.substr(begin, last.find_last_not_of(" \t") - begin + 1);
  if (last.size() > 64) return std::string(peer);
  return std::string(last);
}
