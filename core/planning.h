// Planning a file: its format told by content, then that format's planner.
#ifndef VANTELLE_PLANNING_H
#define VANTELLE_PLANNING_H

#include "model/format.h"
#include "model/plan.h"

#include <string>
#include <system_error>

namespace vantelle {

class ByteSource;

// Plans the cleaning of source. Fails with CleanError::NotAnImage when its
// content is none of the formats; with CleanError::Damaged when its
// structure is damaged so that cleaning would cut into the image; with
// CleanError::Unsupported when it holds what the cleaner does not handle;
// with CleanError::CannotRead when memory runs out (plan.refusal says why in
// these three); or with
// the read error of the source. expected is the format the file's name
// says: it decides only how much is read at first (the whole of a small
// file whose planner reads every byte), never the format.
std::error_code makePlan(const ByteSource &source, const PlanChoices &choices, Plan &plan,
                         Format expected = Format::Unknown);

// The detail of a plan that failed with one of the core's errors, as
// describeFailure takes it: the refusal's words, or for NotAnImage the
// formats the stream is none of.
std::string failedPlanDetail(const std::error_code &error, const Plan &plan);

} // namespace vantelle

#endif
