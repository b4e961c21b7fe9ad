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

// The Content-Security-Policy header for a response of the app origin with
// this content type and body, or "" for none. A page gets page_policy(). A
// script gets the same directives with script-src 'self': a worker started
// from the app's files is held to its script's own response policy, not its
// page's (without one it could connect anywhere), and for a page's own
// scripts the header means nothing.
std::string response_policy(std::string_view content_type, std::string_view directives, std::string_view body);

}  // namespace vd::shell
