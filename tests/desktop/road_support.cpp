/*
 * Drives the program's page through WebDriver commands and injected scripts, and reads the files
 * it leaves on disk. Lookups return an element id that the click helpers put into a second
 * command, with an empty string meaning failure on lookup and success on click. The toast recorder
 * must be executed in the page before toast_history has anything to read, since the two share
 * window.__toasts.
 */
#include "road_support.hpp"

#include <fstream>
#include <sstream>

namespace vd::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// The key under which the W3C WebDriver standard wraps an element reference in a reply.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// An error reply can be an object too, so the key decides: without it the result is "".
std::string find_by(WebDriver& driver, const std::string& using_, const std::string& value) {
  json found = driver.command("POST", "/element", {{"using", using_}, {"value", value}}).value;
  return found.is_object() && found.contains(kElementKey) ? found[kElementKey].get<std::string>() : "";
}
std::string find_xpath(WebDriver& driver, const std::string& xpath) { return find_by(driver, "xpath", xpath); }

std::string click_by(WebDriver& driver, const std::string& using_, const std::string& value) {
  const std::string id = find_by(driver, using_, value);
  if (id.empty()) return "nothing found at " + value;
  Reply clicked = driver.command("POST", "/element/" + id + "/click");
  return clicked.status == 200 ? "" : clicked.text;
}
std::string click_css(WebDriver& driver, const std::string& css) { return click_by(driver, "css selector", css); }
std::string click_xpath(WebDriver& driver, const std::string& xpath) { return click_by(driver, "xpath", xpath); }

void settle(WebDriver& driver) {
  // A cancelled animation rejects its promise, so each one is caught; an endless one never
  // finishes, which is why the timer races them.
  driver.execute(
      "const running = Promise.all(document.getAnimations().map(a => a.finished.catch(() => null)));"
      "await Promise.race([running, new Promise(r => setTimeout(r, 5000))]); return true;");
}

json page_value(WebDriver& driver, const std::string& expression) {
  return driver.execute("return " + expression + ";").value;
}

// An entry is added only when type or title differs from the last one kept for that id, so
// mutations elsewhere on the page add nothing. The closing snap() catches toasts already showing.
const char* const kRecordToasts = R"JS(
  window.__toasts = [];
  const last = new Map();
  const snap = () => {
    const present = new Set();
    for (const el of document.querySelectorAll('orvel-toaster .toast[data-toast-id]')) {
      const id = el.dataset.toastId;
      present.add(id);
      const title = el.querySelector('.title')?.textContent.trim() ?? '';
      const key = el.dataset.type + '|' + title;
      if (last.get(id) !== key) {
        last.set(id, key);
        window.__toasts.push({ id, type: el.dataset.type, title });
      }
    }
    for (const id of [...last.keys()]) {
      if (!present.has(id)) {
        last.delete(id);
        window.__toasts.push({ id, gone: true });
      }
    }
  };
  new MutationObserver(snap).observe(document.body,
    { subtree: true, childList: true, attributes: true, characterData: true });
  snap();
  return true;
)JS";

std::vector<json> toast_history(WebDriver& driver, const std::string& first_title) {
  json log = page_value(driver, "window.__toasts");
  std::vector<json> history;
  std::string id;
  if (!log.is_array()) return history;
  for (const json& entry : log) {
    // The first matching title fixes the id; later entries are matched by id alone, so retitled
    // and gone entries, which may lack that title, are kept too.
    if (id.empty() && entry.value("title", "") == first_title) id = entry["id"];
    if (!id.empty() && entry["id"] == id) history.push_back(entry);
  }
  return history;
}

bool use_downloads(WebDriver& driver, const fs::path& folder) {
  fs::create_directories(folder);
  const json path = folder.string();
  // dump() quotes and escapes the path as a script literal. The result is true only if the folder
  // read back equals the one set.
  return page_value(driver, "window.__HOST__.invoke('set_downloads_directory', {path: " + path.dump() +
                                "}).then(() => window.__HOST__.invoke('get_downloads_directory'))") == path;
}

}  // namespace vd::test
