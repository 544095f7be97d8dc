#include "Files/XmlNesting.h"

namespace {

// The position just past `close`, or the end when it never comes.
std::size_t After(std::string_view text, std::size_t from, std::string_view close) {
  const std::size_t at = text.find(close, from);
  return at == std::string_view::npos ? text.size() : at + close.size();
}

}  // namespace

bool XmlNestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at = After(text, at + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = After(text, at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      at = After(text, at + 2, "?>");
    } else if (rest.starts_with("<!")) {
      at = After(text, at + 2, ">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      at = After(text, at + 2, ">");
    } else {
      // A start tag: up to its '>' outside quotes; "/>" closes it at once.
      char quote = 0;
      std::size_t end = at + 1;
      for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // An empty element "<x/>" is entered and left at once: one level deeper for that moment.
      if (++depth > limit) return true;
      if (end < text.size() && text[end - 1] == '/') --depth;
      at = end < text.size() ? end + 1 : text.size();
    }
  }
  return false;
}
