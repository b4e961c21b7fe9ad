#pragma once
// The names of the events the host sends to the window "main". The page
// listens by these exact texts.
#include <string_view>

namespace vd::events {

inline constexpr std::string_view kRevitConnected = "revit-connected";
inline constexpr std::string_view kRevitDisconnected = "revit-disconnected";
inline constexpr std::string_view kRevitDocumentState = "revit-document-state";
inline constexpr std::string_view kRevitActiveDocumentChanged = "revit-active-document-changed";
inline constexpr std::string_view kCommandProgress = "command-progress";
inline constexpr std::string_view kExportRevitProject = "export-revit-project";
inline constexpr std::string_view kFileParsed = "file-parsed";

}  // namespace vd::events
