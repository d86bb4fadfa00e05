// Why a file was not cleaned: one enum for the whole cleaning job, usable as
// a std::error_code (category "vantelle"). The system's own reason, where
// there is one, travels beside it in CleanResult.
#ifndef VANTELLE_CLEANERROR_H
#define VANTELLE_CLEANERROR_H

#include <string>
#include <system_error>

namespace vantelle {

enum class CleanError {
    None = 0,
    NotFound,           // no file at the source path
    UnsupportedType,    // the name has none of the image suffixes (detail: the suffixes)
    CannotRead,         // the source could not be read
    NotAnImage,         // the content is none of the formats cleaned (detail: their names)
    TargetExists,       // the target exists and may not be replaced
    CannotCreateFolder, // the target's folder could not be made
    CannotWrite,        // the target could not be written
    Changed,            // the source changed while it was being cleaned
    NotRegularFile,     // a FIFO, device or folder where an image was expected
    IsLink,             // a link where an output folder or file should be: never followed
    HardLinked,         // cleaning in place would leave the old contents under the file's other names
    Damaged,            // cleaning would cut into the image: a length that runs past
                        // the end, a chunk type that is no type, too many segments
    SameOutput,         // another file of the same run goes to the same target
    Unsupported,        // a structure the cleaner does not handle (an image sequence, items
                        // built from other items): refused rather than guessed at
    BrokenLink,         // a link to nothing (or to itself) where an image was expected
    InOutputFolder,     // found inside the output folder, which is not searched: left as it is
    WouldReplaceOriginal, // the target is the source itself or another original of the run
    BeingWritten,       // another program has the file open for writing
};

const std::error_category &cleanErrorCategory();
std::error_code make_error_code(CleanError e);

// The words of a failure as the command line prints them after "PATH: ":
// "not found", "cannot write: No space left on device", ... detail is the
// system's message or the folder concerned; it is left out when empty.
std::string describeFailure(CleanError error, const std::string &detail);

// A short fixed name of error for programs that read reports: "not_found",
// "damaged", ... ("none" for None).
const char *cleanErrorName(CleanError error);

} // namespace vantelle

namespace std {
template <>
struct is_error_code_enum<vantelle::CleanError> : true_type {};
} // namespace std

#endif
