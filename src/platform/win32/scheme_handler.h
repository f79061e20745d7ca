// Answers the web view's requests for the app's own origin: the embedded assets, and for our own
// page the document store under /store/ and feed downloads under /feed, as on Linux.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "lib/config.h"
#include "lib/document_folder.h"
#include "lib/upload_parts.h"
#include "platform/win32/com.h"
#include "platform/win32/feed_fetch.h"
#include "platform/win32/window.h"

namespace kinloom::win32 {

// One request as the handler sees it, taken from the event's arguments.
struct Request {
  std::string method;
  std::string uri;
  std::string path;
  std::string query;
  bool has_store_header = false;
  bool has_feed_header = false;
  std::string body;
  bool body_too_large = false;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  bool feed_error = false;  // the body is the host's reason, not a feed
};

using Respond = std::function<void(Answer)>;

class SchemeHandler {
 public:
  SchemeHandler(const AppConfig& config, std::filesystem::path store_dir, const MainWindow& window);

  // Answers `request`, now or later on the window's thread. `page` is the address of the page
  // the view shows.
  void serve(const Request& request, const std::string& page, Respond respond);

 private:
  void serve_store(const Request& request, Respond respond);
  void put(const Request& request, StoredItem item, Respond respond);
  // Runs `work` on a worker thread and responds with its result on the window's thread.
  void in_background(std::function<Answer()> work, Respond respond) const;

  AssetIndex assets_;
  std::string page_origin_;
  const MainWindow& window_;
  std::shared_ptr<DocumentFolder> folder_;
  std::map<StoredItem, PartsInOrder> uploads_;
  FeedFetcher feeds_;
};

// Reads the request out of the event's arguments (the body only up to the store's cap).
Request read_request(ICoreWebView2WebResourceRequest* request);

// Gives the web view the answer.
HRESULT put_answer(ICoreWebView2Environment* environment,
                   ICoreWebView2WebResourceRequestedEventArgs* args, const Answer& answer);

}  // namespace kinloom::win32
