/*
 * Walks JSON text with one forward cursor and hands out slices of it. object() calls value() for
 * each key and each member's value, and uses peek() and skip() for the punctuation between them.
 * Syntax is not checked on the way, so the cursor's position is right only for valid JSON.
 */
#include "json_spans.h"

#include <nlohmann/json.hpp>

char JsonSpans::peek() {
  skip_space();
  return at_ < text_.size() ? text_[at_] : '\0';
}

std::string_view JsonSpans::value() {
  skip_space();
  auto start = at_;
  char first = text_[at_];
  if (first == '"') {
    skip_string();
  } else if (first == '{' || first == '[') {
    std::size_t depth = 0;
    do {
      char c = text_[at_];
      if (c == '"') {
        skip_string();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0);
  } else {
    while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[at_]) == std::string_view::npos) ++at_;
  }
  return text_.substr(start, at_ - start);
}

JsonMembers JsonSpans::object() {
  JsonMembers members;
  skip();  // {
  if (peek() == '}') {
    skip();
    return members;
  }
  while (true) {
    auto key = value();
    std::string name = key.find('\\') == std::string_view::npos
                           ? std::string(key.substr(1, key.size() - 2))
                           : nlohmann::json::parse(key, nullptr, /*allow_exceptions=*/false).get<std::string>();
    peek();
    skip();  // :
    members.insert_or_assign(std::move(name), value());
    bool more = peek() == ',';
    skip();  // , or }
    if (!more) return members;
  }
}

void JsonSpans::skip_space() {
  while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) ++at_;
}

// An escape moves two characters, so the quote in \" does not end the string.
void JsonSpans::skip_string() {
  ++at_;
  while (text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
  ++at_;
}
