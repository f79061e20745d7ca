// The page's storage in the data folder, served under /store/ on the app's own scheme. Only a
// fetch by our own page reaches it; it names one of a few fixed items and never a path.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "lib/document_folder.h"
#include "platform/gtk/compat.h"

namespace kinloom::gtk {

class StoreHandler {
 public:
  explicit StoreHandler(std::filesystem::path root);

  static bool handles(std::string_view path);

  // Answers the request, now or once the file work on a worker thread is done.
  void serve(WebKitURISchemeRequest* request, std::string_view path);

 private:
  // Shared with the worker threads, so a write in flight outlives the handler.
  std::shared_ptr<DocumentFolder> folder_;
};

}  // namespace kinloom::gtk
