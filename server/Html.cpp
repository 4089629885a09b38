#include "Html.h"

namespace Html {

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string page(std::string_view title, const std::string& body) {
    return R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)" + escape(title) +
           R"( · quonk</title>
<style>
body{font:16px/1.5 system-ui,sans-serif;max-width:44rem;margin:2rem auto;padding:0 1rem;color:#222}
h1{font-size:1.6rem}label{display:block;margin:.6rem 0 .2rem}
input[type=text],input[type=email],input[type=password]{width:100%;max-width:22rem;padding:.4rem}
button{margin-top:1rem;padding:.4rem 1.2rem}.error{color:#b00020}.note{color:#555}
table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:.2rem .5rem;border-bottom:1px solid #ddd}
code{word-break:break-all}
</style></head><body>
<h1>)" + escape(title) +
           "</h1>\n" + body + "\n</body></html>\n";
}

} // namespace Html
