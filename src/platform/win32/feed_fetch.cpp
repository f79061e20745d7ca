/*
 * Downloads one calendar feed on a worker thread and hands the answer back through the window. The
 * typed address is first turned into the one to fetch; download then asks for it hop by hop with
 * WinHTTP's own redirects switched off, so each new address passes through crack and host_allowed
 * before its request is sent. A hop yields either a Location to follow or a finished body, read in
 * chunks under the size cap. Failures travel up as Result errors, and handles close through
 * Internet, except a request that the status callback has already closed.
 */
#include "platform/win32/feed_fetch.h"

#include <winhttp.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <thread>

#include "lib/feed_rules.h"
#include "platform/win32/com.h"

namespace kinloom::win32 {
namespace {

// unique_ptr calls this only for a non-null handle, so a failed open needs no cleanup of its own.
struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

Error winhttp_error(std::string_view what) {
  // Read before anything else, since later calls can overwrite the thread's last error. The
  // callers' handles are still open here, because locals are destroyed only after the return value
  // is made.
  const DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT) {
    return Error{"Feed took longer than " + std::to_string(kFeedTotalTimeoutSeconds) + " s"};
  }
  return Error{std::string{what} + " (WinHTTP error " + std::to_string(code) + ")"};
}

// Every address the name resolves to must be one a feed may come from, checked before a
// connection is made. (WinHTTP resolves again; on_connected checks the address it reached.)
Result<void> host_allowed(const std::wstring& host) {
  // Winsock is started once per process: a local static is initialised by one thread while others
  // wait, and later calls reuse the result, a failure included.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    return Error{"Cannot resolve names"};
  }
  std::wstring bare = host;
  // An IPv6 literal comes with the brackets of a web address, which the resolver does not take:
  // "[::1]" becomes "::1".
  if (bare.size() > 2 && bare.front() == L'[' && bare.back() == L']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  ADDRINFOW hints{};
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(bare.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return Error{"Cannot find the feed's server " + utf8(host)};
  }
  // Owns the whole result list, so each return below frees it.
  const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> list{found, &FreeAddrInfoW};
  // One refused address refuses the host, even when others in the list would pass, because WinHTTP
  // may pick any of them.
  for (const ADDRINFOW* at = found; at != nullptr; at = at->ai_next) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    DWORD length = INET6_ADDRSTRLEN;
    if (WSAAddressToStringW(at->ai_addr, static_cast<DWORD>(at->ai_addrlen), nullptr, text,
                            &length) != 0) {
      return Error{"Could not tell which address the feed server has"};
    }
    std::wstring ip = text;
    // The text form carries a port and, for IPv6, brackets and a zone: keep the address.
    if (!ip.empty() && ip.front() == L'[') {
      // For "[::1]:80" the closing bracket is at index 4, so 4 - 1 = 3 characters are taken from
      // index 1, which leaves "::1".
      ip = ip.substr(1, ip.find(L']') - 1);
    }
    // Without a zone, find returns npos and substr keeps the whole text.
    ip = ip.substr(0, ip.find(L'%'));
    if (at->ai_family == AF_INET) {
      // Only IPv4 may be cut at a colon; in an IPv6 address the colons are part of the address.
      ip = ip.substr(0, ip.find(L':'));
    }
    if (auto allowed = feed_peer_allowed(utf8(ip)); !allowed) {
      return allowed;
    }
  }
  return {};
}

struct Refusal {
  std::optional<Error> why;
};

// WinHTTP reports the address it connected to; one that a feed may not come from stops the
// download, in case the name resolved differently for WinHTTP than in host_allowed.
void CALLBACK on_status(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD /*length*/) {
  // The callback flag also reports the moment before connecting; only the connected status is
  // judged here.
  if (status != WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER || context == 0 || info == nullptr) {
    return;
  }
  auto& refusal = *reinterpret_cast<Refusal*>(context);
  if (auto allowed = feed_peer_allowed(utf8(static_cast<const wchar_t*>(info))); !allowed) {
    // The reason is stored before the handle is closed, so that request_once can tell a refusal
    // from an ordinary failure.
    refusal.why = allowed.error();
    WinHttpCloseHandle(request);
  }
}

struct Parts {
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path_and_query;
};

Result<Parts> crack(const std::string& address) {
  const std::wstring wide_address = wide(address);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHTTP to point into the given text instead of
  // copying. wide_address must therefore live until the parts are copied into out.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_address.c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0) {
    return Error{"Not a valid web address"};
  }
  Parts out;
  out.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.port = parts.nPort;
  out.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part starts with its question mark, so "/cal" and "?x=1" join to "/cal?x=1".
  out.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.path_and_query.empty()) {
    out.path_and_query = L"/";
  }
  return out;
}

std::string header(HINTERNET request, DWORD which) {
  // The first call passes no buffer and only asks for the size in bytes; a count of 0 is taken as
  // no such header.
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) {
    return {};
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // The size asked for includes the terminating null, the size after a successful read does not:
  // "512" needs 8 bytes, then reports 6, and the string shrinks from 4 characters to 3.
  value.resize(bytes / sizeof(wchar_t));
  return utf8(value);
}

// One request without following redirects: the status, the Location when there is one, and the
// body when it is not a redirect.
struct Hop {
  unsigned status = 0;
  std::string location;
  std::string body;
};

Result<Hop> request_once(HINTERNET session, const std::string& address) {
  auto parts = crack(address);
  if (!parts) {
    return parts.error();
  }
  const auto& target = parts.value();
  if (auto allowed = host_allowed(target.host); !allowed) {
    return allowed.error();
  }
  // This only names the server and port; the network is first used when the request is sent.
  const Internet connection{WinHttpConnect(session, target.host.c_str(), target.port, 0)};
  if (!connection) {
    return winhttp_error("Cannot reach the feed's server");
  }
  HINTERNET raw = WinHttpOpenRequest(connection.get(), L"GET", target.path_and_query.c_str(),
                                     nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     target.https ? WINHTTP_FLAG_SECURE : 0);
  if (raw == nullptr) {
    return winhttp_error("Cannot start the download");
  }
  Internet request{raw};
  // A 3xx answer must come back as it is, so that download can judge the Location before anything
  // contacts it.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(raw, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(raw, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  // The high level keeps WinHTTP from offering the signed-in Windows user's credentials by itself.
  DWORD no_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(raw, WINHTTP_OPTION_AUTOLOGON_POLICY, &no_logon, sizeof no_logon);
  Refusal refusal;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&refusal);
  WinHttpSetOption(raw, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  WinHttpSetStatusCallback(raw, &on_status, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);
  const bool sent =
      WinHttpSendRequest(raw, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(raw, nullptr);
  // Looked at before sent, because closing the handle also makes the calls fail and the real
  // reason would be lost. Letting go of the handle keeps Internet from closing it a second time.
  if (refusal.why) {
    static_cast<void>(request.release());  // closed by the callback
    return *refusal.why;
  }
  if (!sent) {
    return winhttp_error("Download failed");
  }
  Hop hop;
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  hop.status = status;
  if (status >= 300 && status < 400) {
    hop.location = header(raw, WINHTTP_QUERY_LOCATION);
    // A 3xx without a Location, such as 304, is no redirect to follow; it goes on and is answered
    // with its status and body.
    if (!hop.location.empty()) {
      return hop;
    }
  }
  if (auto within =
          feed_body_within_cap(header(raw, WINHTTP_QUERY_CONTENT_LENGTH).empty()
                                   ? 0
                                   : std::stoull(header(raw, WINHTTP_QUERY_CONTENT_LENGTH)));
      !within) {
    return within.error();
  }
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(raw, buffer, sizeof buffer, &got)) {
      return winhttp_error("Download failed");
    }
    if (got == 0) {
      break;
    }
    // Checked before the chunk is appended, so the body never grows past the cap, even when the
    // server announced no length or a wrong one.
    if (auto within = feed_body_within_cap(hop.body.size() + got); !within) {
      return within.error();
    }
    hop.body.append(buffer, got);
  }
  return hop;
}

// A Location relative to the address it came from, made absolute.
std::string resolve(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) {
    return location;
  }
  // The search starts behind "://", so the first slash found ends the authority. With no path it
  // is npos, and origin is then the whole base.
  const auto authority_end = base.find('/', base.find("://") + 3);
  const std::string origin = base.substr(0, authority_end);
  if (location.starts_with("//")) {
    // Keeps the scheme with its colon, "https:", and puts the "//host/path" form behind it.
    return base.substr(0, base.find("://") + 1) + location;
  }
  if (location.starts_with('/')) {
    return origin + location;
  }
  const std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
  // Replaces what follows the last slash: from "/cal/feed.ics", the location "new.ics" leads to
  // "/cal/new.ics".
  return origin + path.substr(0, path.find_last_of('/') + 1) + location;
}

}  // namespace

Result<FeedAnswer> FeedFetcher::download(const std::string& typed_address) {
  auto address = feed_fetch_address(typed_address);
  if (!address) {
    return address.error();
  }
  // Straight to the feed's server: through a proxy, the peer checked would be the proxy.
  const Internet session{WinHttpOpen(L"Kinloom", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session) {
    return winhttp_error("Cannot start downloads");
  }
  const int connect_ms = static_cast<int>(kFeedConnectTimeoutSeconds * 1000);
  const int total_ms = static_cast<int>(kFeedTotalTimeoutSeconds * 1000);
  WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, total_ms, total_ms);
  std::string current = std::move(address.value());
  // followed is the number of redirects already taken, so the first one is judged with 0. The loop
  // ends with an answer without a Location, a failed hop or a refused redirect.
  for (int followed = 0;; ++followed) {
    auto hop = request_once(session.get(), current);
    if (!hop) {
      return hop.error();
    }
    if (hop.value().location.empty()) {
      return FeedAnswer{hop.value().status, std::move(hop.value().body)};
    }
    const std::string next = resolve(current, hop.value().location);
    if (auto allowed = feed_redirect_allowed(followed, next); !allowed) {
      return allowed.error();
    }
    current = next;
  }
}

void FeedFetcher::fetch(std::string_view typed_address, const MainWindow& window,
                        FeedDone done) const {
  // The address is copied because the caller's view may end before the thread runs. The window is
  // held by reference and must outlive the detached thread.
  std::thread{[address = std::string{typed_address}, &window, done = std::move(done)]() mutable {
    // Behind a shared pointer, the posted closure can be copied without copying the body, which is
    // moved out once when done runs.
    auto answer = std::make_shared<Result<FeedAnswer>>(download(address));
    window.post([done = std::move(done), answer] { done(std::move(*answer)); });
  }}.detach();
}

}  // namespace kinloom::win32
