/*
 * Answers the page's storage requests under /store/: a request must come from our own page, then
 * the name after the prefix and the HTTP method choose the route. Bodies are read asynchronously
 * on the main context, file work runs on a worker thread, and the answer returns to WebKit on the
 * main context. A shared reference keeps the request alive across these hops, and closures that
 * use the folder hold their own shared_ptr to it. The map of partly sent items is touched only on
 * the main context, so it needs no lock.
 */
#include "platform/gtk/store_handler.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "lib/policy.h"
#include "lib/upload_parts.h"
#include "platform/gtk/gobject_ptr.h"
#include "reminders/routes.h"

namespace kinloom::gtk {
namespace {

constexpr std::string_view kPrefix = "/store/";
constexpr std::string_view kSnapshots = "snapshots";
// Set by the page's own fetch. A navigation cannot carry it, so typing or linking a /store/
// address in the window reads or writes nothing.
constexpr char kStoreRequestHeader[] = "Kinloom-Store";
// Upper bound of one read, 1 << 20 = 1,048,576 bytes. A read may return less, so the size of a
// chunk says nothing about the end of the body.
constexpr gsize kReadChunk = 1 << 20;

// The content type is a bare pointer that is not owned here, so it must outlive the hop from the
// worker to the main context, as a literal does.
struct Answer {
  int status = 200;
  std::string body;
  const char* content_type = "text/plain; charset=utf-8";
};

Answer text(int status, std::string body) {
  return {status, std::move(body)};
}

void finish(WebKitURISchemeRequest* request, Answer answer) {
  // The bytes borrow the string's buffer instead of copying it, so the string lives on the heap
  // and is deleted by the free function once the last reference to the bytes is gone.
  auto* moved = new std::string{std::move(answer.body)};
  const GBytesPtr body{g_bytes_new_with_free_func(
      moved->data(), moved->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
      moved)};
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Only a fetch by a page of our own origin, in one of our views, reaches the store.
bool from_own_page(WebKitURISchemeRequest* request) {
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr || soup_message_headers_get_one(headers, kStoreRequestHeader) == nullptr) {
    return false;
  }
  // A request without a view, or from a view with no address yet, leaves `page` null and is
  // refused.
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return page != nullptr &&
         origin_of(page) == origin_of(webkit_uri_scheme_request_get_uri(request));
}

// Local time at the moment of the call. Callers evaluate it while building their closures, so a
// stamp tells when the request arrived, not when the file was written. A failed format gives an
// empty string.
std::string now_formatted(const char* format) {
  GDateTime* now = g_date_time_new_now_local();
  const GCharPtr text{g_date_time_format(now, format)};
  g_date_time_unref(now);
  return text ? text.get() : "";
}

// Runs `work` on a worker thread and answers the request with its result on the main context.
void answer_from_thread(WebKitURISchemeRequest* request, std::function<Answer()> work) {
  // Carries the request, the work and its result across both threads. The worker fills `answer`
  // before it returns the task and the callback reads it only afterwards, so no lock is needed.
  struct Job {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::function<Answer()> work;
    Answer answer;
  };
  auto* job = new Job{GObjectPtr<WebKitURISchemeRequest>::share(request), std::move(work), {}};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
        auto& done = *static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        finish(done.request.get(), std::move(done.answer));
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(
      task, [](GTask* running, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
        auto& work = *static_cast<Job*>(data);
        work.answer = work.work();
        g_task_return_boolean(running, TRUE);
      });
  // The running task holds its own reference until the callback has run, so ours can go now. The
  // job is deleted with the task.
  g_object_unref(task);
}

using BodyDone = std::function<void(Result<std::string>)>;

// Reads the request's body in chunks on the main context, refusing it past the cap.
class BodyReader {
 public:
  // A request without a body counts as an empty one, and `done` then runs before start() returns;
  // otherwise it runs later from the main loop.
  static void start(WebKitURISchemeRequest* request, BodyDone done) {
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) {
      done(std::string{});
      return;
    }
    // From here the reader has no owner but the pending read, which carries it as a raw pointer.
    next(new BodyReader{std::move(stream), {}, std::move(done)});
  }

 private:
  BodyReader(GObjectPtr<GInputStream> stream, std::string body, BodyDone done)
      : stream_(std::move(stream)), body_(std::move(body)), done_(std::move(done)) {}

  static void next(BodyReader* reader) {
    g_input_stream_read_bytes_async(reader->stream_.get(), kReadChunk, G_PRIORITY_DEFAULT, nullptr,
                                    &BodyReader::on_read, reader);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes the reader back for this step. Each early return deletes it, and only the path that
    // asks for another chunk releases it again.
    std::unique_ptr<BodyReader> reader{static_cast<BodyReader*>(data)};
    GError* raw_error = nullptr;
    const GBytesPtr bytes{
        g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw_error)};
    const GErrorPtr error{raw_error};
    if (!bytes) {
      reader->done_(Error{error ? error->message : "cannot read the request"});
      return;
    }
    const gsize size = g_bytes_get_size(bytes.get());
    // An empty chunk is how GIO reports the end of the stream.
    if (size == 0) {
      reader->done_(std::move(reader->body_));
      return;
    }
    // Checked before appending, so the buffer never grows past the cap. A body of exactly
    // kStoredItemCap bytes passes, one byte more is refused.
    if (reader->body_.size() + size > kStoredItemCap) {
      reader->done_(Error{"too large"});
      return;
    }
    reader->body_.append(static_cast<const char*>(g_bytes_get_data(bytes.get(), nullptr)), size);
    next(reader.release());
  }

  GObjectPtr<GInputStream> stream_;
  std::string body_;
  BodyDone done_;
};

// Refuses by the declared length before anything is read. Without a Content-Length the value is 0
// and passes, and BodyReader's own count applies the cap.
bool declared_too_large(WebKitURISchemeRequest* request) {
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  const goffset length = headers != nullptr ? soup_message_headers_get_content_length(headers) : 0;
  return length > static_cast<goffset>(kStoredItemCap);
}

// A failed read is 500 and an item that does not exist is 404, so the page can tell an empty store
// from a broken one.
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

// A failed save tells the page what kind of failure it was and where the data folder is.
Answer saved(const Result<void>& written, const DocumentFolder& folder) {
  if (written) {
    return text(200, "kept");
  }
  return {500, write_failure_json(written.error(), folder.root()),
          "application/json; charset=utf-8"};
}

// Reads the body, then hands it on, on the main context.
void with_body(WebKitURISchemeRequest* request,
               std::function<void(WebKitURISchemeRequest*, std::string)> then) {
  if (declared_too_large(request)) {
    finish(request, text(413, "too large"));
    return;
  }
  // std::function needs a closure that can be copied; through the shared_ptr all copies hold the
  // same single reference to the request.
  auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(
      GObjectPtr<WebKitURISchemeRequest>::share(request));
  BodyReader::start(request, [held, then = std::move(then)](Result<std::string> body) mutable {
    if (!body) {
      finish(held->get(), text(413, body.error().message));
      return;
    }
    then(held->get(), std::move(body.value()));
  });
}

// Reads the body, then runs `work` with it on a worker thread.
void with_body_in_thread(WebKitURISchemeRequest* request, std::function<Answer(std::string)> work) {
  with_body(request, [work = std::move(work)](WebKitURISchemeRequest* held, std::string body) {
    // Moving the body out means this closure can run only once, which is all answer_from_thread
    // does.
    answer_from_thread(held,
                       [work, body = std::move(body)]() mutable { return work(std::move(body)); });
  });
}

// The query keeps its percent escapes. No query and an address that does not parse both give an
// empty string.
std::string query_of(WebKitURISchemeRequest* request) {
  const GUriPtr uri{
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)};
  const char* query = uri ? g_uri_get_query(uri.get()) : nullptr;
  return query != nullptr ? query : "";
}

}  // namespace

StoreHandler::StoreHandler(std::filesystem::path root)
    : folder_(std::make_shared<DocumentFolder>(std::move(root))),
      uploads_(std::make_shared<std::map<StoredItem, PartsInOrder>>()) {}

void StoreHandler::put(WebKitURISchemeRequest* request, StoredItem item) {
  const auto part = part_of_query(query_of(request));
  if (!part) {
    finish(request, text(400, part.error().message));
    return;
  }
  with_body(request,
            [folder = folder_, uploads = uploads_, item, part = part.value(),
             today = now_formatted("%Y-%m-%d")](WebKitURISchemeRequest* held, std::string body) {
              // Without a part the body is already the whole item and goes straight to the write
              // below.
              if (part) {
                // The first part creates the collector with the cap; later parts of the same item
                // find that one again.
                auto& parts = uploads->try_emplace(item, kStoredItemCap).first->second;
                auto whole = parts.add(part->first, part->second, body);
                if (!whole) {
                  finish(held, text(409, whole.error().message));
                  return;
                }
                // Parts are still missing: this one is acknowledged from memory and nothing is
                // written yet.
                if (!whole.value()) {
                  finish(held, text(200, "part kept"));
                  return;
                }
                body = std::move(*whole.value());
              }
              answer_from_thread(held, [folder, item, today, body = std::move(body)] {
                return saved(folder->write(item, body, today), *folder);
              });
            });
}

// "/store/x" matches, "/store" without the closing slash does not.
bool StoreHandler::handles(std::string_view path) {
  return path.starts_with(kPrefix);
}

void StoreHandler::serve(WebKitURISchemeRequest* request, std::string_view path) {
  // Comes before any routing, so a foreign caller gets the same 403 for known and unknown names.
  if (!from_own_page(request)) {
    finish(request, text(403, "forbidden"));
    return;
  }
  const char* raw_method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = raw_method != nullptr ? raw_method : "";
  // Needs a path that handles() accepted, since substr throws on one shorter than the prefix.
  // "/store/snapshots" gives "snapshots".
  const std::string_view name = path.substr(kPrefix.size());
  // A local copy lets the closures capture the shared_ptr instead of `this`, which may be gone
  // when they run.
  auto folder = folder_;

  if (const auto item = stored_item_named(name)) {
    // DocumentPrevious can be read but not replaced by the page: a PUT to it ends in the 405.
    if (method == "GET") {
      answer_from_thread(request, [folder, item = *item] { return stored(folder->read(item)); });
    } else if (method == "PUT" && *item != StoredItem::DocumentPrevious) {
      put(request, *item);
    } else {
      finish(request, text(405, "not allowed"));
    }
    return;
  }
  if (reminders::handles_route(name)) {
    // Method and name are copied because they are views into strings that need not outlive this
    // call.
    with_body_in_thread(
        request, [method = std::string{method}, name = std::string{name}](std::string body) {
          // g_get_real_time() counts microseconds, so 1,500,000 is passed on as 1,500
          // milliseconds.
          const auto answer = reminders::answer_route(
              method, name, body, reminders::service_paths(), g_get_real_time() / 1000);
          return Answer{answer.status, answer.body, answer.content_type};
        });
    return;
  }
  if (name == "unreadable" && method == "PUT") {
    with_body_in_thread(request,
                        [folder, stamp = now_formatted("%Y-%m-%dT%H-%M-%S")](std::string body) {
                          return done(folder->keep_unreadable(body, stamp));
                        });
    return;
  }
  if (name == kSnapshots && method == "GET") {
    answer_from_thread(request, [folder] {
      // Snapshot ids are digits, dashes, T and letters: nothing to escape.
      std::string list = "[";
      for (const auto& snapshot : folder->snapshots()) {
        // Only the opening bracket makes the size 1, so the first entry gets no comma. Ids a and b
        // with 5 and 7 bytes give [{"id":"a","bytes":5},{"id":"b","bytes":7}], and no snapshots
        // give [].
        list.append(list.size() > 1 ? ",{\"id\":\"" : "{\"id\":\"")
            .append(snapshot.id)
            .append("\",\"bytes\":")
            .append(std::to_string(snapshot.bytes))
            .append("}");
      }
      list.append("]");
      return Answer{200, std::move(list), "application/json; charset=utf-8"};
    });
    return;
  }
  if (name == kSnapshots && method == "POST") {
    answer_from_thread(request, [folder, stamp = now_formatted("%Y-%m-%dT%H-%M-%S")] {
      return done(folder->snapshot_before_import(stamp));
    });
    return;
  }
  if (name.starts_with("snapshots/") && method == "GET") {
    // The extra 1 skips the slash: "snapshots/abc" gives "abc".
    answer_from_thread(request, [folder, id = std::string{name.substr(kSnapshots.size() + 1)}] {
      return stored(folder->read_snapshot(id));
    });
    return;
  }
  // A known name with a method it does not take, such as PUT on snapshots, also ends here.
  finish(request, text(404, "not found"));
}

}  // namespace kinloom::gtk
