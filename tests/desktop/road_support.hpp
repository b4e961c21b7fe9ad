#pragma once
// What the road tests share for walking the real window through the driver:
// finding and clicking as a user would, reading page values, recording the
// toasts, and looking at the files the program wrote.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/desktop_drivers.hpp"

namespace vd::test {

std::string read_bytes(const std::filesystem::path& path);
std::set<std::string> names_in(const std::filesystem::path& folder);

// The id of the element found (the driver waits for it), or "".
std::string find_by(WebDriver& driver, const std::string& using_, const std::string& value);
std::string find_xpath(WebDriver& driver, const std::string& xpath);

// Clicks the element found, as a user would (the driver scrolls it into view
// and clicks its centre): "" when clicked, else what went wrong.
std::string click_by(WebDriver& driver, const std::string& using_, const std::string& value);
std::string click_css(WebDriver& driver, const std::string& css);
std::string click_xpath(WebDriver& driver, const std::string& xpath);

// Waits (up to 5 s) until the page's running animations have ended: a
// panel still sliding in has its buttons outside the window.
void settle(WebDriver& driver);

// The value of a page expression (wrapped in `return`).
nlohmann::json page_value(WebDriver& driver, const std::string& expression);

// A page script that records every change of every toast from then on, in
// order, as {id, type, title} entries and {id, gone: true} once a toast has
// left the page: polling alone could miss a state that lasts a moment.
extern const char* const kRecordToasts;

// The recorded changes of the toast that began with `first_title`.
std::vector<nlohmann::json> toast_history(WebDriver& driver, const std::string& first_title);

// Points the program's downloads folder at `folder` (made here).
bool use_downloads(WebDriver& driver, const std::filesystem::path& folder);

}  // namespace vd::test
