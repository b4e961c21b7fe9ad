#pragma once
// The Content-Security-Policy the shell serves with every page of the app
// origin: the program's directives, plus a script-src that admits the
// origin's own files and, by hash, the page's inline scripts (and nothing
// else: no eval, no inline handlers, no script from another host).
#include <string>
#include <string_view>
#include <vector>

namespace vd::shell {

// "'sha256-<Base64>'" of each inline <script> element's text (elements with
// a src attribute are files, admitted by 'self').
std::vector<std::string> inline_script_hashes(std::string_view html);

// `directives` without script-src, e.g. "default-src 'self'; frame-src 'none'".
std::string page_policy(std::string_view directives, std::string_view html);

}  // namespace vd::shell
