// The page's storage in the data folder, served under /store/ on the app's own scheme. Only a
// fetch by our own page reaches it; it names one of a few fixed items and never a path.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "lib/document_folder.h"
#include "lib/upload_parts.h"
#include "platform/gtk/compat.h"

namespace kinloom::gtk {

class StoreHandler {
 public:
  explicit StoreHandler(std::filesystem::path root);

  static bool handles(std::string_view path);

  // Answers the request, now or once the file work on a worker thread is done.
  void serve(WebKitURISchemeRequest* request, std::string_view path);

 private:
  // A PUT of a whole item, or of one of its numbered parts.
  void put(WebKitURISchemeRequest* request, StoredItem item);

  // Shared with the worker threads, so a write in flight outlives the handler.
  std::shared_ptr<DocumentFolder> folder_;
  // Items being sent in parts, until their last part is in.
  std::shared_ptr<std::map<StoredItem, PartsInOrder>> uploads_;
};

}  // namespace kinloom::gtk
