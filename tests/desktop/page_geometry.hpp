#pragma once
// What a user sees of the page's layout in the real window, measured in the
// page: the window brought to a size, an open modal's place and what covers
// its parts, and screenshots kept for a person to look at.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop_support.hpp"
#include "support/desktop_drivers.hpp"

namespace vd::test {

// Brings the main window to width x height (as the window manager, or X
// without one, sizes it) and waits until the page has that size; false when
// it did not get there.
inline bool size_main_window(WebDriver& driver, int width, int height) {
  auto shown = visible_windows("main");
  if (shown.empty()) return false;
  run_command({"xdotool", "windowsize", "--sync", shown[0].id, std::to_string(width), std::to_string(height)});
  const std::string check =
      "return innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height) + ";";
  return eventually([&] { return driver.execute(check).value == true; }, std::chrono::seconds(10));
}

// Waits (up to 5 s) until the page's running animations have ended and a
// few frames have gone out.
inline void settle_page(WebDriver& driver) {
  driver.execute(
      "const running = Promise.all(document.getAnimations().map(a => a.finished.catch(() => null)));"
      "await Promise.race([running, new Promise(r => setTimeout(r, 5000))]);"
      "for (let i = 0; i < 3; i++) await new Promise(r => requestAnimationFrame(r));"
      "return true;");
}

// Saves the window's last frame as <temp>/vd-screens/<name>.png and prints
// where; returns the path ("" when the driver sent none).
inline std::string save_screenshot(WebDriver& driver, const std::string& name) {
  nlohmann::json shot = driver.command("GET", "/screenshot").value;
  if (!shot.is_string()) return "";
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vd-screens";
  std::filesystem::create_directories(folder);
  const std::filesystem::path saved = folder / (name + ".png");
  gsize size = 0;
  std::unique_ptr<guchar, void (*)(gpointer)> bytes(g_base64_decode(shot.get<std::string>().c_str(), &size), g_free);
  std::ofstream(saved, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.get()), static_cast<std::streamsize>(size));
  std::cout << "screenshot " << name << ": " << saved.string() << std::endl;
  return saved.string();
}

// The open modal inside `host` (a selector) as a user meets it: "" when it
// opened where it belongs, else what is wrong. It must lie inside the page
// area (below the title bar; beside the sidebar when there is one), centred
// there, whole; its heading and close button must be what a pointer finds at
// their centres (not the title bar or anything else over them); and no
// tooltip may show over it.
inline std::string modal_placement_fault(WebDriver& driver, const std::string& host) {
  const nlohmann::json quoted = host + " dialog[open]";
  const std::string script =
      "const d = document.querySelector(" + quoted.dump() +
      ");"
      "if (!d) return 'no open dialog';"
      "const r = d.getBoundingClientRect();"
      "const area = document.querySelector('app-main .page-area');"
      "const bar = document.querySelector('app-title-bar').getBoundingClientRect();"
      "const a = area ? area.getBoundingClientRect() : {left: 0, top: bar.bottom, right: innerWidth, bottom: "
      "innerHeight};"
      "const faults = [];"
      "const box = b => `${Math.round(b.left)},${Math.round(b.top)} to ${Math.round(b.right)},${Math.round(b.bottom)}`;"
      "if (r.left < a.left - 0.5 || r.top < a.top - 0.5 || r.right > a.right + 0.5 || r.bottom > a.bottom + 0.5)"
      "  faults.push(`dialog ${box(r)} outside the page area ${box(a)}`);"
      "const dx = (r.left + r.right) / 2 - (a.left + a.right) / 2, dy = (r.top + r.bottom) / 2 - (a.top + a.bottom) "
      "/ 2;"
      "if (Math.abs(dx) > 2 || Math.abs(dy) > 2) faults.push(`dialog ${box(r)} not centred in ${box(a)}`);"
      "const reached = el => { if (!el) return 'missing';"
      "  const b = el.getBoundingClientRect();"
      "  const x = b.left + b.width / 2, y = b.top + b.height / 2;"
      "  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return 'outside the window';"
      "  const hit = document.elementFromPoint(x, y);"
      "  return hit && (hit === el || el.contains(hit)) ? '' : 'covered by ' + (hit ? hit.outerHTML.slice(0, 80) : "
      "'nothing'); };"
      "const heading = reached(d.querySelector('h2.title'));"
      "if (heading) faults.push('heading ' + heading);"
      "const close = reached(d.querySelector('.close-button'));"
      "if (close) faults.push('close button ' + close);"
      "const tips = [...document.querySelectorAll('app-tooltip')].filter(t => !t.hidden && "
      "t.matches(':popover-open'));"
      "if (tips.length) faults.push('tooltip shown: ' + tips.map(t => t.textContent.trim()).join(', '));"
      "return faults.join('; ');";
  const nlohmann::json fault = driver.execute(script).value;
  return fault.is_string() ? fault.get<std::string>() : fault.dump();
}

}  // namespace vd::test
