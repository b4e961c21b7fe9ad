/*
 * Supplies the table that maps file kinds to their start functions.
 */
#include "jobs/kind_workers.hpp"

#include "jobs/workers/material_worker.hpp"
#include "jobs/workers/pdf_worker.hpp"
#include "jobs/workers/revit_workers.hpp"

namespace vd::jobs {

const KindWorkers& kind_workers() {
  // Order must match KindWorkers' fields: the first three share one type, so a swap would still
  // compile.
  static const KindWorkers workers{start_project_worker, start_template_worker, start_pdf_worker,
                                   start_material_worker};
  return workers;
}

}  // namespace vd::jobs
