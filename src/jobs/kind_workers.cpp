#include "jobs/kind_workers.hpp"

#include "readers/material/material_worker.hpp"
#include "readers/pdf/pdf_worker.hpp"
#include "readers/revit/revit_workers.hpp"

namespace vd::jobs {

const KindWorkers& kind_workers() {
  static const KindWorkers workers{readers::start_project_worker, readers::start_template_worker,
                                   readers::pdf::start_pdf_worker, readers::start_material_worker};
  return workers;
}

}  // namespace vd::jobs
