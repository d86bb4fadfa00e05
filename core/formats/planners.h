// One planner per format: each reads the file through a bounded window and
// fills the plan as its format's keep policy says.
#ifndef VANTELLE_PLANNERS_H
#define VANTELLE_PLANNERS_H

#include "model/plan.h"

#include <system_error>

namespace vantelle {

class ByteSource;

std::error_code planJpeg(const ByteSource &source, const PlanChoices &choices, Plan &plan);
std::error_code planPng(const ByteSource &source, const PlanChoices &choices, Plan &plan);
std::error_code planWebp(const ByteSource &source, const PlanChoices &choices, Plan &plan);
std::error_code planGif(const ByteSource &source, const PlanChoices &choices, Plan &plan);
std::error_code planHeif(const ByteSource &source, const PlanChoices &choices, Plan &plan);
std::error_code planMovie(const ByteSource &source, const PlanChoices &choices, Plan &plan);

} // namespace vantelle

#endif
