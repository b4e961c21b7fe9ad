/*
 * Registers the features' states one after another; the link states come before the handler table
 * is looked up, and two more handlers then join that table.
 */
#include "main/features.hpp"

#include "auth/token_states.hpp"
#include "jobs/family_results.hpp"
#include "jobs/job_states.hpp"
#include "revit/dispatch.hpp"
#include "revit/export.hpp"
#include "revit/message_handlers.hpp"

namespace vd {

void manage_feature_states(App& app) {
  auth::manage_token_states(app);
  revit::manage_link_states(app);
  auto& handlers = app.state<revit::AddinMessageHandlers>();
  revit::register_export_handler(handlers);
  jobs::manage_job_states(app);
  jobs::register_family_result_handler(handlers);
}

}  // namespace vd
