// A cleaning run driven from the window: the core's run loop works on a
// thread of its own while the event loop goes on, and each result is handed
// to the window on its own thread as it comes.
#ifndef VANTELLE_BACKGROUNDRUN_H
#define VANTELLE_BACKGROUNDRUN_H

#include "cleanrun.h"

#include <functional>

class ProgressGate;
class QObject;

// Runs run to its end and returns its summary. Meanwhile the event loop
// runs (without user input until the progress dialog is up, which then
// keeps it from the window), each report is given to show on this thread in
// the order it came, and the progress dialog's Cancel cancels the run: the
// files in hand finish and are shown, no file starts after. The run's own
// threads wait while the window is behind by more than a few hundred
// reports, so that what is held for it stays small. context: a live object
// of this thread that the reports are delivered through.
vantelle::RunSummary runInBackground(vantelle::CleanRun &run, ProgressGate &progress, QObject *context,
                                     const std::function<void(const vantelle::RunReport &)> &show);

#endif
