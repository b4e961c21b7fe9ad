#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vd {

// A random version-4 UUID in lower-case hyphenated text.
std::string new_uuid_v4();

// True for a UUID in hyphenated text (any case), optionally in braces or as
// a "urn:uuid:" reference, and for the 32-digit simple form.
bool is_uuid(std::string_view text);

// Any spelling is_uuid accepts, as lower-case hyphenated text (the one form
// ids are compared in); nothing for text that is not a UUID.
//   canonical_uuid("{A0B1C2D3-...}") == "a0b1c2d3-..."
std::optional<std::string> canonical_uuid(std::string_view text);

// A UUID held in its canonical spelling, so ids given in another spelling
// still match. Reads as its text wherever an id is compared or passed on.
//   Uuid id = Uuid::parse("{A0B1C2D3-...}").value();  // id.text() == "a0b1c2d3-..."
class Uuid {
 public:
  Uuid() = default;  // the nil UUID
  // Throws std::invalid_argument for text that is not a UUID.
  explicit Uuid(std::string_view text);
  static std::optional<Uuid> parse(std::string_view text);

  const std::string& text() const { return text_; }
  operator const std::string&() const { return text_; }
  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_ = "00000000-0000-0000-0000-000000000000";
};

}  // namespace vd
