// libFuzzer entry: arbitrary bytes through every reader of the add-in
// protocol, as the program's WebSocket server would hand them over. Besides
// the sanitizers' findings it stops on two broken promises: an error text
// that does not end with a position inside the text, and a record that does
// not read back unchanged after the program wrote it.
#include "addin_messages/protocol.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace vd::revit;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

// "... at line L column C", with L and C within the text.
template <typename T>
void check_error(const vd::Result<T>& result, std::string_view text) {
  if (result) return;
  const std::string& error = result.error();
  const auto at = error.rfind(" at line ");
  const auto column = error.rfind(" column ");
  if (at == std::string::npos || column == std::string::npos || column < at) broken("no position", error);
  const unsigned long line = std::strtoul(error.c_str() + at + 9, nullptr, 10);
  const unsigned long col = std::strtoul(error.c_str() + column + 8, nullptr, 10);
  const auto lines = 1 + std::size_t(std::count(text.begin(), text.end(), '\n'));
  if (line < 1 || line > lines || col > text.size()) broken("position outside the text", error);
}

// The family as the program passes it on, read back inside a parse result.
void round_trip(const FamilyInfo& family) {
  const std::string written = to_json(family);
  const std::string payload =
      R"({"space_id":"s","job_id":"j","file_id":"f","current_count":0,"total_count":0,"completed":true,)"
      R"("success":true,"family_info":)" +
      written + "}";
  auto again = read_rfa_parse(payload);
  if (!again) broken("written family does not read back", again.error());
  if (!again->family_info || to_json(*again->family_info) != written) broken("family changed", written);
}

// The envelope as the program would write it, read back.
void round_trip(const WebSocketResponse& envelope) {
  const std::string written = to_json(WebSocketRequest{envelope.id, envelope.message_type_id, envelope.payload});
  auto again = read_websocket_response(written);
  if (!again) broken("written envelope does not read back", again.error());
  if (again->id != envelope.id || again->message_type_id != envelope.message_type_id ||
      again->payload != envelope.payload) {
    broken("envelope changed", written);
  }
}

void read_rfa(std::string_view text) {
  auto parsed = read_rfa_parse(text);
  check_error(parsed, text);
  if (parsed && parsed->family_info) round_trip(*parsed->family_info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto envelope = read_websocket_response(text);
  check_error(envelope, text);
  if (envelope) {
    round_trip(*envelope);
    const std::string_view payload = envelope->payload;
    if (envelope->message_type_id == kCommandProgress) check_error(read_command_progress(payload), payload);
    if (envelope->message_type_id == kExportProjectReport) check_error(read_export_project(payload), payload);
    if (envelope->message_type_id == kDocumentState) check_error(read_document_state(payload), payload);
    if (envelope->message_type_id == kRfaParseResult) read_rfa(payload);
  }
  check_error(read_command_progress(text), text);
  check_error(read_document_state(text), text);
  check_error(read_export_project(text), text);
  read_rfa(text);
  return 0;
}
