#pragma once
// Walks text already known to be valid JSON (checked by nlohmann::json::accept), handing out the
// text of each value as it stands instead of building a tree. On any other text it is undefined.

#include <functional>
#include <map>
#include <string>
#include <string_view>

// The members of one object: each value's JSON text, pointing into the walked text.
using JsonMembers = std::map<std::string, std::string_view, std::less<>>;

class JsonSpans {
 public:
  explicit JsonSpans(std::string_view text) : text_(text) {}

  // The next character after white space, or '\0' at the end.
  char peek();
  void skip() { ++at_; }  // the punctuation peek() showed

  // The text of the value that starts here.
  std::string_view value();

  // The members of the object that starts here, the last of equal keys winning as in a parsed object.
  JsonMembers object();

 private:
  void skip_space();
  void skip_string();

  std::string_view text_;
  std::size_t at_ = 0;
};
