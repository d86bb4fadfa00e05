// The settings record as the core's cleaning options: the one place where
// the window's check boxes and folders become a CleanOptions.
#ifndef VANTELLE_CLEANSETTINGS_H
#define VANTELLE_CLEANSETTINGS_H

#include "cleanoptions.h"

class XPath;

// Where a clean writes: as the record says (a new file below NewPath, or over
// the source), or over the source whatever it says (dropped files and files
// named on the command line).
enum class CleanTarget { AsChosen, InPlace };

// In place, every attribute and time is kept; the record's picture choices
// (orientation, colour profile, HDR, date taken, credit) count either way.
vantelle::CleanOptions cleanOptionsOf(const XPath &settings, CleanTarget target = CleanTarget::AsChosen);

#endif
