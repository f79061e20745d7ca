/*
 * Answers the web view's requests for the app's own scheme: packed assets, the document store and
 * calendar feeds. read_request copies a WebView2 request into a plain Request, serve picks the
 * answer by origin, path and marker header, and put_answer turns an Answer back into a WebView2
 * response. Disk work goes through in_background and feeds through FeedFetcher; both use a worker
 * thread and come back through the window, while assets and refusals are answered at once. So
 * respond may run before serve returns or later, and background work holds its own copies of what
 * it needs from the request.
 */
#include "platform/win32/scheme_handler.h"

#include <shlwapi.h>

#include <ctime>
#include <thread>
#include <utility>

#include "lib/policy.h"

namespace kinloom::win32 {
namespace {

constexpr std::string_view kStorePrefix = "/store/";
constexpr std::string_view kSnapshots = "snapshots";
constexpr std::string_view kFeedPath = "/feed";

Answer text(int status, std::string body) {
  return {status, std::move(body)};
}

// Keeps three results apart: a failed read is 500, an item that was never stored is 404, and a
// stored one is sent as JSON.
Answer stored(Result<std::optional<std::string>> read) {
  if (!read) {
    return text(500, read.error().message);
  }
  if (!read.value()) {
    return text(404, "nothing stored");
  }
  return {200, std::move(*read.value()), "application/json; charset=utf-8"};
}

Answer done(const Result<void>& written) {
  return written ? text(200, "kept") : text(500, written.error().message);
}

std::string now_formatted(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  // The longest format used here, date and time with dashes, fills 19 characters and a null.
  char text[32] = {};
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string snapshot_list(const DocumentFolder& folder) {
  // Snapshot ids are digits, dashes, T and letters: nothing to escape.
  std::string list = "[";
  for (const auto& snapshot : folder.snapshots()) {
    // The list starts as "[", so a size above 1 means an entry is already there and a comma must
    // come first.
    list.append(list.size() > 1 ? ",{\"id\":\"" : "{\"id\":\"")
        .append(snapshot.id)
        .append("\",\"bytes\":")
        .append(std::to_string(snapshot.bytes))
        .append("}");
  }
  return list.append("]");
}

// The value of `name` in a query ("a=1&url=..."), percent-decoded.
std::string query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // The name must be followed directly by "=": when looking for "url", both "urls=x" and a bare
    // "url" are skipped. The first match wins.
    if (!pair.starts_with(name) || pair.size() <= name.size() || pair[name.size()] != '=') {
      continue;
    }
    std::string value;
    const auto raw = pair.substr(name.size() + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
      };
      // Decodes only a percent sign with two hex digits behind it: "%3A" gives 3 * 16 + 10 = 58, a
      // colon. A cut-off "%3" or a "%zz" stays as it is written.
      if (raw[i] == '%' && i + 2 < raw.size() + 0 && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
        value.push_back(static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2])));
        i += 2;
      } else {
        value.push_back(raw[i] == '+' ? ' ' : raw[i]);
      }
    }
    return value;
  }
  // A missing name and an empty value look the same to the caller, and serve answers both with
  // 400.
  return {};
}

}  // namespace

// The folder is shared so that a background task can keep it alive by itself; the window is only
// referenced and must outlive this object and its threads.
SchemeHandler::SchemeHandler(const AppConfig& config, std::filesystem::path store_dir,
                             const MainWindow& window)
    : assets_(config.assets),
      page_origin_(config.page_origin),
      window_(window),
      folder_(std::make_shared<DocumentFolder>(std::move(store_dir))) {}

// Runs work on a thread of its own and posts respond to the window with the result. Work must not
// use the request or this object, since serve has usually returned by then.
void SchemeHandler::in_background(std::function<Answer()> work, Respond respond) const {
  const MainWindow& window = window_;
  std::thread{[&window, work = std::move(work), respond = std::move(respond)]() mutable {
    // Shared so that the posted closure can be copied without copying the answer's body.
    auto answer = std::make_shared<Answer>(work());
    window.post([respond = std::move(respond), answer] { respond(std::move(*answer)); });
  }}.detach();
}

void SchemeHandler::serve(const Request& request, const std::string& page, Respond respond) {
  if (origin_of(request.uri) != page_origin_) {
    respond(text(404, "not found"));
    return;
  }
  // Only a fetch by our own page carries the header; a navigation cannot.
  const bool from_own_page = origin_of(page) == page_origin_;
  if (request.path == kFeedPath) {
    if (!from_own_page || !request.has_feed_header || request.method != "GET") {
      respond(text(403, "forbidden"));
      return;
    }
    const auto address = query_value(request.query, "url");
    if (address.empty()) {
      respond(text(400, "no url"));
      return;
    }
    feeds_.fetch(address, window_, [respond](Result<FeedAnswer> fetched) {
      if (!fetched) {
        // The last field marks the 502 as the host's own failure; put_answer turns it into a
        // header. A 502 sent by the remote server takes the other way and carries no mark.
        respond({502, fetched.error().message, "text/plain; charset=utf-8", true});
        return;
      }
      respond(text(static_cast<int>(fetched.value().status), std::move(fetched.value().body)));
    });
    return;
  }
  if (request.path.starts_with(kStorePrefix)) {
    if (!from_own_page || !request.has_store_header) {
      respond(text(403, "forbidden"));
      return;
    }
    serve_store(request, std::move(respond));
    return;
  }
  const auto entry = assets_.find_for_path(request.path);
  if (!entry) {
    respond(text(404, "not found"));
    return;
  }
  // The unpacked size is known beforehand, so the body gets its full length first and is then
  // filled in place.
  std::string body(entry->original_size, '\0');
  if (auto unpacked =
          decompress_into(*entry, {reinterpret_cast<std::uint8_t*>(body.data()), body.size()});
      !unpacked) {
    respond(text(500, unpacked.error().message));
    return;
  }
  respond({200, std::move(body), std::string{entry->content_type}});
}

// Stores an item sent whole or in parts. A part is kept in uploads_ until the last one completes
// the item, and only then is anything written to the folder.
void SchemeHandler::put(const Request& request, StoredItem item, Respond respond) {
  const auto part = part_of_query(request.query);
  if (!part) {
    respond(text(400, part.error().message));
    return;
  }
  std::string body = request.body;
  if (part.value()) {
    // try_emplace returns the collection already begun for this item, or starts one, so parts from
    // separate requests come together.
    auto& parts = uploads_.try_emplace(item, kStoredItemCap).first->second;
    auto whole = parts.add(part.value()->first, part.value()->second, body);
    if (!whole) {
      respond(text(409, whole.error().message));
      return;
    }
    if (!whole.value()) {
      respond(text(200, "part kept"));
      return;
    }
    body = std::move(*whole.value());
  }
  // The date is taken now, while the request is handled, not when the worker gets to run.
  in_background([folder = folder_, item, today = now_formatted("%Y-%m-%d"),
                 body = std::move(body)] { return done(folder->write(item, body, today)); },
                std::move(respond));
}

void SchemeHandler::serve_store(const Request& request, Respond respond) {
  // Comes first because read_request empties a body that is too large; going on would store an
  // empty item.
  if (request.body_too_large) {
    respond(text(413, "too large"));
    return;
  }
  const std::string_view name = std::string_view{request.path}.substr(kStorePrefix.size());
  const std::string& method = request.method;
  // A local copy lets the closures below capture the shared folder instead of this object.
  auto folder = folder_;
  if (const auto item = stored_item_named(name)) {
    if (method == "GET") {
      in_background([folder, item = *item] { return stored(folder->read(item)); },
                    std::move(respond));
    } else if (method == "PUT" && *item != StoredItem::DocumentPrevious) {
      // The previous document can be read but not replaced from the page, so a PUT for it ends in
      // the 405 below.
      put(request, *item, std::move(respond));
    } else {
      respond(text(405, "not allowed"));
    }
    return;
  }
  if (name == "unreadable" && method == "PUT") {
    in_background(
        [folder, body = request.body, stamp = now_formatted("%Y-%m-%dT%H-%M-%S")] {
          return done(folder->keep_unreadable(body, stamp));
        },
        std::move(respond));
    return;
  }
  if (name == kSnapshots && method == "GET") {
    in_background(
        [folder] {
          return Answer{200, snapshot_list(*folder), "application/json; charset=utf-8"};
        },
        std::move(respond));
    return;
  }
  if (name == kSnapshots && method == "POST") {
    in_background(
        [folder, stamp = now_formatted("%Y-%m-%dT%H-%M-%S")] {
          return done(folder->snapshot_before_import(stamp));
        },
        std::move(respond));
    return;
  }
  if (name.starts_with("snapshots/") && method == "GET") {
    // The id is copied into a string, because name is a view into the request's path. For
    // "snapshots/x" the cut is at 9 + 1 = 10, which leaves "x".
    in_background(
        [folder, id = std::string{name.substr(kSnapshots.size() + 1)}] {
          return stored(folder->read_snapshot(id));
        },
        std::move(respond));
    return;
  }
  // Also reached by a known name with an unsupported method, such as DELETE on the snapshots; only
  // stored items answer 405.
  respond(text(404, "not found"));
}

Request read_request(ICoreWebView2WebResourceRequest* source) {
  Request request;
  CoString uri;
  CoString method;
  source->get_Uri(uri.put());
  source->get_Method(method.put());
  request.uri = utf8(uri.str());
  request.method = utf8(method.str());
  // kinloom://localhost/path?query#fragment
  const auto after_scheme = request.uri.find("://");
  // The search starts behind "://", so the slash found is the one that opens the path, not one of
  // the scheme's.
  const auto path_start = after_scheme == std::string::npos
                              ? std::string::npos
                              : request.uri.find('/', after_scheme + 3);
  if (path_start != std::string::npos) {
    // Without a fragment, find returns npos; the count is then far too large and substr stops at
    // the end of the text. "/store/x?part#top" is cut to "/store/x?part".
    const auto rest =
        request.uri.substr(path_start, request.uri.find('#', path_start) - path_start);
    const auto question = rest.find('?');
    request.path = rest.substr(0, question);
    request.query = question == std::string::npos ? "" : rest.substr(question + 1);
  }
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(source->get_Headers(headers.put())) && headers) {
    BOOL has = FALSE;
    request.has_store_header = SUCCEEDED(headers->Contains(L"Kinloom-Store", &has)) && has;
    // Reset so that the answer for the first header cannot pass for the second.
    has = FALSE;
    request.has_feed_header = SUCCEEDED(headers->Contains(L"Kinloom-Feed", &has)) && has;
  }
  ComPtr<IStream> content;
  if (SUCCEEDED(source->get_Content(content.put())) && content) {
    char buffer[1 << 16];
    for (;;) {
      ULONG got = 0;
      const HRESULT read = content->Read(buffer, sizeof buffer, &got);
      if (FAILED(read) || got == 0) {
        break;
      }
      // Counted before appending; a body of exactly the cap is still accepted. A larger one is
      // dropped at once and only the flag remains, which serve_store turns into a 413.
      if (request.body.size() + got > kStoredItemCap) {
        request.body_too_large = true;
        request.body.clear();
        break;
      }
      request.body.append(buffer, got);
    }
  }
  return request;
}

HRESULT put_answer(ICoreWebView2Environment* environment,
                   ICoreWebView2WebResourceRequestedEventArgs* args, const Answer& answer) {
  // The stream holds its own copy of the bytes, so the answer may go away while the web view is
  // still reading.
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  std::wstring headers = L"Content-Type: " + wide(answer.content_type);
  if (answer.feed_error) {
    // Header lines are separated by CR LF, so this adds a second header to the same string.
    headers += L"\r\nKinloom-Feed-Error: 1";
  }
  const std::wstring reason = answer.status == 200 ? L"OK" : L"";
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = environment->CreateWebResourceResponse(
      stream.get(), answer.status, reason.c_str(), headers.c_str(), response.put());
  if (FAILED(made)) {
    return made;
  }
  return args->put_Response(response.get());
}

}  // namespace kinloom::win32
