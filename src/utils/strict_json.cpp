#include "utils/strict_json.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vd {

namespace {

using json = nlohmann::json;

// Builds the document like the DOM parser does, but stops at the first key
// that its object already holds, unless that repeat is allowed.
class StrictBuilder : public nlohmann::json_sax<json> {
 public:
  // Every repeat is refused when `unique` is null; otherwise only repeats
  // of those keys in the records: the top-level object, or with
  // `records_in_array` each object directly inside the top-level array.
  StrictBuilder(const std::initializer_list<std::string_view>* unique, bool records_in_array)
      : unique_(unique), records_in_array_(records_in_array) {}

  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }

  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    json* made = put_container(json::value_t::object);
    if (!made) return false;
    stack_.push_back(made);
    return true;
  }
  bool key(string_t& k) override {
    json* object = stack_.back();
    if (object->contains(k) && must_be_unique(k)) {
      error = "duplicate key \"" + k + "\"";
      return false;
    }
    pending_key_ = &(*object)[k];
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    json* made = put_container(json::value_t::array);
    if (!made) return false;
    stack_.push_back(made);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // The parser quotes what it read last; that may be part of a token or
    // a password, and error texts end up in logs and telemetry.
    error = ex.what();
    if (auto quoted = error.find("; last read: "); quoted != std::string::npos) error.erase(quoted);
    return false;
  }

 private:
  // Places a scalar where the grammar says it goes.
  bool put(json value) { return place(std::move(value)) != nullptr; }
  json* put_container(json::value_t type) { return place(json(type)); }

  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    // Object member: key() reserved the slot just before its value.
    json* slot = std::exchange(pending_key_, nullptr);
    *slot = std::move(value);
    return slot;
  }

  // Copying and destroying a document recurses once per level: outside
  // text must not decide how deep that goes.
  bool too_deep() {
    if (stack_.size() < kMaxJsonDepth) return false;
    error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return true;
  }

  bool must_be_unique(std::string_view k) const {
    if (!unique_) return true;
    const bool in_record = records_in_array_ ? stack_.size() == 2 && stack_[0]->is_array() : stack_.size() == 1;
    return in_record && std::find(unique_->begin(), unique_->end(), k) != unique_->end();
  }

  const std::initializer_list<std::string_view>* unique_;
  const bool records_in_array_;
  std::vector<json*> stack_;
  json* pending_key_ = nullptr;
};

Result<nlohmann::json> parse(std::string_view text, const std::initializer_list<std::string_view>* unique,
                             bool records_in_array = false) {
  // A byte-order mark is not part of JSON text; the lexer would skip it.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return err("byte-order mark before the JSON text");

  StrictBuilder builder(unique, records_in_array);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& ex) {
    return err(ex.what());
  }
  if (!ok) return err(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

}  // namespace

Result<nlohmann::json> parse_strict_json(std::string_view text) { return parse(text, nullptr); }

Result<nlohmann::json> parse_json_with_unique_keys(std::string_view text,
                                                   std::initializer_list<std::string_view> unique_keys) {
  return parse(text, &unique_keys);
}

Result<nlohmann::json> parse_json_records_with_unique_keys(std::string_view text,
                                                           std::initializer_list<std::string_view> unique_keys) {
  return parse(text, &unique_keys, /*records_in_array=*/true);
}

Result<nlohmann::json> parse_json(std::string_view text) {
  static const std::initializer_list<std::string_view> no_unique_keys = {};
  return parse(text, &no_unique_keys);
}

}  // namespace vd
