/*
 * Checks the JSON readers and writers of the add-in messages against exact texts. One test runs a
 * table of inputs through outcome and compares the whole error text, with its line and column; the
 * next looks at the values that accepted texts give. The writer test compares whole JSON strings,
 * and the last sends a family through the writer, an envelope and the readers. A payload travels
 * as a JSON string inside another JSON text, so several cases turn on escaping being applied and
 * removed once per layer.
 */
#include "addin_messages/protocol.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace vd::revit;

// Picks the reader a table row is run through. A new value needs its case in outcome, or its rows
// end in "unknown kind".
enum class Kind { envelope, progress, document_state, export_report, rfa };

// "" when the text is accepted, otherwise the reader's error text.
std::string outcome(Kind kind, std::string_view text) {
  // Generic, since it has to take the result type of each reader; the values are dropped, as only
  // the error text is compared.
  auto error_of = [](const auto& result) { return result ? std::string() : result.error(); };
  switch (kind) {
    case Kind::envelope:
      return error_of(read_websocket_response(text));
    case Kind::progress:
      return error_of(read_command_progress(text));
    case Kind::document_state:
      return error_of(read_document_state(text));
    case Kind::export_report:
      return error_of(read_export_project(text));
    case Kind::rfa:
      return error_of(read_rfa_parse(text));
  }
  // Reached only with a value outside the cases above; no row expects this text, so such a row
  // fails.
  return "unknown kind";
}

// A run of members ending in a comma, to be put in the middle of an object. It is 51 characters
// long, and the row that expects the missing images field at column 200 counts them: 43 characters
// before it, 51 here and 106 after, up to the closing brace of family_info.
const std::string kCounts = R"("current_count":1,"total_count":1,"completed":true,)";

// Wording and position are both compared, so a change to a reader's error text, or to the place
// where it stops, shows up here. For an accepted row only the acceptance is checked, not the
// values read.
TEST(ProtocolReader, AcceptsWhatTheAddInMaySendAndNamesWhatItMustNot) {
  struct Row {
    const char* name;
    Kind kind;
    // A std::string, since some rows are joined from pieces or repeat a bracket 126 times.
    std::string text;
    // Also a std::string: one expected text holds a real U+0000, at which a C string would end.
    std::string error;  // "" = accepted
  };
  // A column is the number of characters read on the line. In the "payload number" row the 5 is
  // the 43rd character, so the refusal is placed there; null in its place ends at 46, after its
  // four letters. A missing field is reported at the closing brace of its record. A line break
  // starts the next line at column 0, which is where the row with a break inside a string is
  // refused.
  const Row rows[] = {
      // Envelopes.
      {"payload null", Kind::envelope, R"({"id":"1","message_type_id":"m","payload":null})",
       "invalid type: null, expected a string at line 1 column 46"},
      {"payload number", Kind::envelope, R"({"id":"1","message_type_id":"m","payload":5})",
       "invalid type: integer `5`, expected a string at line 1 column 43"},
      // An array or object is not consumed: the position is just before it.
      {"payload object", Kind::envelope, R"({"id":"1","message_type_id":"m","payload":{"job_id":"j"}})",
       "invalid type: map, expected a string at line 1 column 42"},
      {"no id", Kind::envelope, R"({"message_type_id":"m","payload":"{}"})", "missing field `id` at line 1 column 38"},
      {"extra keys of any shape", Kind::envelope,
       R"({"timestamp":"2024-05-01T10:00:00Z","id":"1","message_type_id":"m","payload":"","x":[{"y":[]},-1.5e3]})", ""},
      {"top level not an object", Kind::envelope, "[\"1\",\"m\",\"p\"] ", ""},

      // Document state.
      {"empty object", Kind::document_state, "{}", ""},
      {"view id -1", Kind::document_state, R"({"views":[{"id":-1,"name":"Level 1"}]})", ""},
      {"view id above i64", Kind::document_state, R"({"views":[{"id":9223372036854775808,"name":"L"}]})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
      {"view id with fraction", Kind::document_state, R"({"views":[{"id":1.5,"name":"L"}]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 19"},
      {"view id with exponent", Kind::document_state, R"({"views":[{"id":1E3,"name":"L"}]})",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 19"},
      {"view not a record", Kind::document_state, R"({"views":["L1"]})",
       "invalid type: string \"L1\", expected struct DocumentStateView at line 1 column 14"},
      {"view without name", Kind::document_state, R"({"views":[{"id":3}]})",
       "missing field `name` at line 1 column 18"},
      {"repeat of an unknown key", Kind::document_state, R"({"x":1,"x":{"x":2,"x":3}})", ""},

      // Progress.
      {"lower-case value", Kind::progress, R"({"command_progress":"succeeded"})",
       "unknown variant `succeeded`, expected one of `Received`, `RaisedEvent`, `ProcessingEvent`, `Succeeded`, "
       "`Failed`, `FailedNoDocument`, `FailedLoadFamily`, `FailedRaiseEvent` at line 1 column 31"},
      // The whole decoded string is compared, not a C string up to its first U+0000.
      {"value with a U+0000 after it", Kind::progress, R"({"command_progress":"Failed\u0000"})",
       std::string("unknown variant `Failed") + '\0' +
           "`, expected one of `Received`, `RaisedEvent`, `ProcessingEvent`, `Succeeded`, `Failed`, "
           "`FailedNoDocument`, `FailedLoadFamily`, `FailedRaiseEvent` at line 1 column 34"},
      {"key twice, equal values", Kind::progress, R"({"command_progress":"Failed","command_progress":"Failed"})",
       "duplicate field `command_progress` at line 1 column 47"},
      {"array form, one too many", Kind::progress, R"(["Received","Failed"])",
       "trailing characters at line 1 column 13"},
      {"array form, empty", Kind::progress, "[]",
       "invalid length 0, expected struct CommandProgressPayload with 1 element at line 1 column 2"},

      // Export report.
      {"optional keys null or missing", Kind::export_report,
       R"({"status":"Error","error_message":null,"project_id":"p","view":"3D"})", ""},
      {"status not a string", Kind::export_report, R"({"project_id":"p","status":1})",
       "invalid type: integer `1`, expected enum ExportProjectStatus at line 1 column 28"},

      // Parse results.
      {"current_count -1", Kind::rfa,
       R"({"space_id":"s","job_id":"j","file_id":"f","current_count":-1,"total_count":2,"completed":false,)"
       R"("success":false})",
       "invalid value: integer `-1`, expected u32 at line 1 column 61"},
      {"count above u32, over lines", Kind::rfa, "{\n  \"space_id\": \"s\",\n  \"current_count\": 4294967296\n}",
       "invalid value: integer `4294967296`, expected u32 at line 3 column 29"},
      {"family_info without images, success false", Kind::rfa,
       R"({"space_id":"s","job_id":"j","file_id":"f",)" + kCounts +
           R"("success":false,"family_info":{"category":"Doors","revit_version":"2024","types":[],)"
           R"("parameter_groups":[]}})",
       "missing field `images` at line 1 column 200"},
      {"completed not a boolean", Kind::rfa, R"({"space_id":"s","job_id":"j","file_id":"f","completed":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 60"},
      {"array form, optionals null", Kind::rfa, R"(["s","j","f",null,1,2,false,true,null,null])", ""},
      {"array form, too short", Kind::rfa, R"(["s","j"])",
       "invalid length 2, expected struct RfaParsePayload with 10 elements at line 1 column 9"},

      // Malformed text.
      {"empty", Kind::progress, "", "EOF while parsing a value at line 1 column 0"},
      {"trailing characters", Kind::document_state, R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {"trailing comma on the next line", Kind::progress, "{\n  \"command_progress\": \"Received\",\n}",
       "trailing comma at line 3 column 1"},
      {"unterminated string", Kind::progress, R"({"command_progress":"Rec)",
       "EOF while parsing a string at line 1 column 24"},
      {"line break in a string", Kind::progress, "{\"command_progress\":\"Rec\nvd\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"unknown escape", Kind::progress, R"({"command_progress":"\x"})", "invalid escape at line 1 column 23"},
      {"leading surrogate alone", Kind::progress, R"({"command_progress":"\ud800x"})",
       "unexpected end of hex escape at line 1 column 28"},
      {"trailing surrogate first", Kind::progress, R"({"command_progress":"\udc00"})",
       "lone leading surrogate in hex escape at line 1 column 27"},
      {"not UTF-8", Kind::progress, "{\"command_progress\":\"\xff\"}",
       "invalid unicode code point at line 1 column 23"},
      {"missing colon", Kind::progress, R"({"command_progress" "Received"})", "expected `:` at line 1 column 21"},
      {"missing comma", Kind::document_state, R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"key not a string", Kind::document_state, "{1:2}", "key must be a string at line 1 column 2"},
      {"leading zero", Kind::document_state, R"({"views":[{"id":01}]})", "invalid number at line 1 column 18"},
      {"number beyond double", Kind::document_state, R"({"views":[{"id":1e400,"name":"L"}]})",
       "number out of range at line 1 column 21"},
      {"skipped value malformed", Kind::document_state, R"({"x":[1,]})", "expected value at line 1 column 9"},
      {"126 levels under an unknown key", Kind::document_state,
       "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}", ""},
      {"127 levels", Kind::document_state, "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 132"},
  };
  // In the nesting rows the outer object counts as a level: 126 brackets make 127 levels and pass,
  // while the 127th bracket makes 128 and is refused at column 5 + 127 = 132, the five being the
  // characters before the first bracket.
  for (const auto& row : rows) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rest; the name tells which row
    // it was.
    EXPECT_EQ(outcome(row.kind, row.text), row.error) << row.name;
  }
}

// Follows accepted texts down to the fields they fill: escapes, key order, the array form of
// records, absent and null optionals, and the ends of the integer ranges.
TEST(ProtocolReader, AcceptedTextsGiveTheirValues) {
  // The payload travels escaped inside the envelope; keys may be escaped too.
  auto envelope =
      read_websocket_response(R"({"payload":"{\"command_progress\":\"Succ\\u0065eded\",\"note\":\"a\\\"b\"}","x":null,)"
                              R"("message_type_id":"bd071504-bc41-4ef0-a5eb-64c916503ceb","\u0069d":"req-1"})");
  // Must stop here on a refusal, as the lines below read through the result; the error text is
  // printed to show why.
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->id, "req-1");
  // Ties the id spelled out in the text above to the constant.
  EXPECT_EQ(envelope->message_type_id, kCommandProgress);
  EXPECT_EQ(envelope->payload, R"({"command_progress":"Succ\u0065eded","note":"a\"b"})");
  auto progress = read_command_progress(envelope->payload);
  ASSERT_TRUE(progress) << progress.error();
  EXPECT_EQ(progress->command_progress, CommandProgress::Succeeded);

  auto state = read_document_state(
      R"({"active_document":"Tower \u00e9\ud83d\ude00.rvt","views":[{"id":-9223372036854775808,"name":"a"},)"
      R"([-0,"b"],{"name":"c","id":9223372036854775807}]})");
  ASSERT_TRUE(state) << state.error();
  // The surrogates d83d and de00 must join into one character: 0x10000 + (0x3d << 10) + 0x200 =
  // 0x1f600.
  EXPECT_EQ(state->active_document, "Tower \u00e9\U0001F600.rvt");
  // An ASSERT, because the indexes below need three views.
  ASSERT_EQ(state->views.size(), 3u);
  EXPECT_EQ(state->views[0].id, INT64_MIN);
  EXPECT_EQ(state->views[1].name, "b");
  // -0 has to count as an integer; a floating point number would be refused for an id.
  EXPECT_EQ(state->views[1].id, 0);
  EXPECT_EQ(state->views[2].id, INT64_MAX);
  // Null is accepted for both keys: it leaves the document unset and the list empty.
  auto empty = read_document_state(R"({"active_document":null,"views":null})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->active_document);
  EXPECT_TRUE(empty->views.empty());

  auto report = read_export_project(R"({"project_id":"p","status":"Success","json_file_path":"/tmp/p.json"})");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->status, ExportProjectStatus::Success);
  EXPECT_EQ(report->json_file_path, "/tmp/p.json");
  // The key is absent from the text, which leaves the field unset instead of causing a refusal.
  EXPECT_FALSE(report->view);

  // 4294967295 is the largest count that fits; the table above refuses 4294967296. The total of 0
  // passes beside it, so the reader does not hold the two counts against each other. The error
  // comes in array form, exception type first and then message.
  auto parsed = read_rfa_parse(
      R"({"space_id":"s","job_id":"j","file_id":"f","type_catalog_file_id":"t","current_count":4294967295,)"
      R"("total_count":0,"completed":false,"success":false,"error":["IOException","locked"]})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->type_catalog_file_id, "t");
  EXPECT_EQ(parsed->current_count, 4294967295u);
  EXPECT_FALSE(parsed->family_info);
  ASSERT_TRUE(parsed->error);
  EXPECT_EQ(parsed->error->exception_type, "IOException");
  EXPECT_EQ(parsed->error->message, "locked");
}

// Compares whole strings, so spacing, key order and the form of absent values are all fixed: an
// unset optional is written as null and not left out.
TEST(ProtocolWriter, WritesCompactJsonWithKeysInOrderAndEveryField) {
  FamilyInfo family;
  family.category = "Doors";
  family.revit_version = "2024";
  family.images = {{"/img/1.png"}};
  // The nesting is type name, then groups, then parameters of name and value. Note has no value,
  // so null must be written at the deepest level as well.
  family.types = {{"900 x 2100", {{"Dimensions", {{"Width", "900"}, {"Note", std::nullopt}}}}}};

  // Each pair is what the writer gives and what it must be. A command goes into a request as text,
  // so its quotes come out escaped in the payload. Unset types give null but an empty list gives
  // [], and the order B, A is kept. In the string of special characters only the quote, the
  // backslash and the control characters below 0x20 are escaped, with the short forms where JSON
  // has them; the slash, 0x7f and non-ASCII letters go out as they are.
  const std::pair<std::string, std::string> rows[] = {
      {to_json(WebSocketRequest{"42", std::string(kProcessRfas), std::nullopt}),
       R"({"id":"42","message_type_id":"3696b7ff-26c1-4270-9d42-a4b6c7df9463","payload":null})"},
      {to_json(WebSocketRequest{"7", std::string(kCancelProcessRfas), to_json(CancelProcessRfasCommand{"job-1"})}),
       R"({"id":"7","message_type_id":"7323e701-1156-4ce7-9f51-610afa2b5d08","payload":"{\"job_id\":\"job-1\"}"})"},
      {to_json(EnqueueRfaFilesCommand{"sp", "jb", {{"f1", "/d/a.rfa", std::nullopt}, {"f2", "/d/b.rfa", "c2"}}}),
       R"({"space_id":"sp","job_id":"jb","files":[{"file_id":"f1","file_path":"/d/a.rfa","type_catalog_file_id":null},)"
       R"({"file_id":"f2","file_path":"/d/b.rfa","type_catalog_file_id":"c2"}]})"},
      {to_json(EnqueueRfaFilesCommand{"sp", "jb", {}}), R"({"space_id":"sp","job_id":"jb","files":[]})"},
      {to_json(LoadRevitFamilyCommand{"c1", "/d/a.rfa", std::nullopt}),
       R"({"id":"c1","file_path":"/d/a.rfa","types":null})"},
      {to_json(LoadRevitFamilyCommand{"c1", "/d/a.rfa", std::vector<std::string>{}}),
       R"({"id":"c1","file_path":"/d/a.rfa","types":[]})"},
      {to_json(LoadRevitFamilyCommand{"c1", "/d/a.rfa", std::vector<std::string>{"B", "A"}}),
       R"({"id":"c1","file_path":"/d/a.rfa","types":["B","A"]})"},
      // View ids are the add-in's own signed 64-bit ids.
      {to_json(ExportRevitProjectCommand{"p", {-1, "3D"}}), R"({"project_id":"p","view":{"id":-1,"name":"3D"}})"},
      {to_json(ExportRevitProjectCommand{"p", {INT64_MAX, "3D"}}),
       R"({"project_id":"p","view":{"id":9223372036854775807,"name":"3D"}})"},
      {to_json(CancelProcessRfasCommand{"Ünï ✓ \"q\" \\ / \x01\x1f\b\f\n\r\t\x7f"}),
       R"({"job_id":"Ünï ✓ \"q\" \\ / \u0001\u001f\b\f\n\r\t)"
       "\x7f"
       R"("})"},
      // A path that is not UTF-8 still gives a readable message.
      {to_json(CancelProcessRfasCommand{"/d/\xff.rfa"}), R"({"job_id":"/d/)"
                                                         "\uFFFD"
                                                         R"(.rfa"})"},
      {to_json(family),
       R"({"category":"Doors","revit_version":"2024","preview_filepath":null,"images":[{"file_path":"/img/1.png"}],)"
       R"("types":[{"name":"900 x 2100","parameter_groups":[{"name":"Dimensions","parameters":[{"name":"Width",)"
       R"("value":"900"},{"name":"Note","value":null}]}]}],"parameter_groups":[]})"},
  };
  for (const auto& [written, expected] : rows) EXPECT_EQ(written, expected);
  EXPECT_EQ(to_string(CommandProgress::FailedNoDocument), "FailedNoDocument");
  EXPECT_EQ(to_string(ExportProjectStatus::InProgress), "InProgress");
}

// Wraps a parse result in an envelope and reads both layers again, with quotes, backslashes, a
// tab, a line break, a control character and an accented letter in the strings.
TEST(ProtocolRoundTrip, WhatIsWrittenReadsBackUnchanged) {
  FamilyInfo family;
  family.category = "Generic \"Models\"\n";
  family.revit_version = "2025";
  // The space ends the \x01 escape; a hex digit straight after it would be taken into the escape.
  family.preview_filepath = "C:\\previews\\\x01 é.png";
  family.images = {{"a.png"}, {"b\t.png"}};
  // q has no value here and Code below has an empty one; the two must stay apart, as null and as
  // an empty string.
  family.types = {{"T1", {{"G", {{"p", "v"}, {"q", std::nullopt}}}}}, {"T2", {}}};
  family.parameter_groups = {{"Identity", {{"Code", ""}}}, {"Empty", {}}};

  // Joined by hand around the writer's family text; kCounts brings its own comma, and the last
  // brace closes the outer object.
  const std::string payload = R"({"space_id":"s","job_id":"j","file_id":"f",)" + kCounts +
                              R"("success":true,"family_info":)" + to_json(family) + "}";
  const std::string frame = to_json(WebSocketRequest{"id \"1\"", std::string(kRfaParseResult), payload});

  auto envelope = read_websocket_response(frame);
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->id, "id \"1\"");
  // The payload must come back byte for byte, with the escapes that belong to the inner JSON still
  // in place.
  EXPECT_EQ(envelope->payload, payload);
  auto parsed = read_rfa_parse(envelope->payload);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_TRUE(parsed->family_info);
  EXPECT_EQ(parsed->family_info->category, family.category);
  EXPECT_EQ(parsed->family_info->preview_filepath, family.preview_filepath);
  // Writing both again compares all the nested lists at once. A field the writer left out would be
  // missing on both sides, so the checks above look at two fields directly, and the writer test
  // fixes the full text.
  EXPECT_EQ(to_json(*parsed->family_info), to_json(family));
}

}  // namespace
