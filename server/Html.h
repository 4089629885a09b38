#pragma once

#include <string>
#include <string_view>

namespace Html {

// Escapes the five characters that matter in element content and quoted attributes.
std::string escape(std::string_view text);
// A whole page around `body`; `title` is escaped here, `body` must already be safe.
std::string page(std::string_view title, const std::string& body);

} // namespace Html
