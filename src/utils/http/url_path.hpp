#pragma once
#include <string>
#include <string_view>

#include <boost/url/grammar/lut_chars.hpp>

namespace vd::http {

// `text` as one path segment of an address: every byte but the unreserved
// characters (A-Z a-z 0-9 - . _ ~) written as %XX, so an id that holds "/",
// "?" or "#" stays inside its own segment. An id that is all dots ("." or
// "..") has its dots written as %2E too: as they are, the client would take
// them for a step up the path and the request would reach another address.
std::string path_segment(std::string_view text);

// `text` with every byte outside `kept` written as %XX, while each "%" stays
// as it is, so escapes the text already holds pass unchanged (an address a
// server or a browser wrote). The encoder always escapes "%", so the text is
// encoded between its "%" signs.
void append_keeping_escapes(std::string& out, std::string_view text, const boost::urls::grammar::lut_chars& kept);

}  // namespace vd::http
