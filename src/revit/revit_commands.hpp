#pragma once
// Bodies of the Revit commands the page invokes by name.
#include "app/app.hpp"
#include "revit/requests.hpp"

#include <boost/asio/awaitable.hpp>

namespace vd::revit {

// `load_family`, with its failure logged as an error event
// {"Failed to load revit family: " + error, operationId, "load_revit_family"}.
boost::asio::awaitable<Result<void>> load_revit_family(App& app, LoadFamilyRequest request);

}  // namespace vd::revit
