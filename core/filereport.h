// One file's outcome as a JSON object: what vantelle-clean --json writes per
// line and what the library's inspect call returns. Fields (docs/usage.md):
// path, outcome ("cleaned", "listed" or "failed"), error and reason when
// failed, format, bytes_read, bytes_removed, removed_count, removed, kept,
// written, gives_away.
#ifndef VANTELLE_FILEREPORT_H
#define VANTELLE_FILEREPORT_H

#include "cleanjob.h"
#include "model/disclosure.h"
#include "model/plan.h"

#include <string>

namespace vantelle {

// The report of result for the file named path (its bytes, as given). With
// plan (a listing), its parts are listed in full and the outcome is
// "listed"; without, the result's first parts and "cleaned". disclosure,
// when given, becomes gives_away. One line, no newline at its end.
std::string fileReportJson(const std::string &path, const CleanResult &result, const Plan *plan = nullptr,
                           const Disclosure *disclosure = nullptr);

} // namespace vantelle

#endif
