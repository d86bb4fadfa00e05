/*
 * Turns CleanError values into std::error_code, into words for people and into fixed names for
 * programs. make_error_code() stores the enum's number with the shared category, and the
 * category's message() turns that number back into words through describeFailure(). An error_code
 * has no room for a detail, so its message is the form with an empty detail. Callers that have a
 * detail call describeFailure() themselves.
 */
#include "model/cleanerror.h"

namespace vantelle {

namespace {

class CleanErrorCategory : public std::error_category {
public:
    const char *name() const noexcept override { return "vantelle"; }
    // The number may be one that no enumerator has; describeFailure() then answers "failed".
    std::string message(int value) const override
    {
        return describeFailure(static_cast<CleanError>(value), std::string());
    }
};

// The words, then the detail; without a detail, the words without their
// trailing ": " or " ".
std::string withDetail(const char *words, const std::string &detail)
{
    std::string text(words);
    if (!detail.empty())
        return text + detail;
    // "cannot write: " without a detail becomes "cannot write", and "cannot create folder " loses
    // its last space.
    while (!text.empty() && (text.back() == ' ' || text.back() == ':'))
        text.pop_back();
    return text;
}

} // namespace

const std::error_category &cleanErrorCategory()
{
    // Two categories are equal only when they are the same object, so every error code has to
    // refer to this single instance.
    static const CleanErrorCategory category;
    return category;
}

std::error_code make_error_code(CleanError e)
{
    // None is 0, so its code tests false like any success.
    return {static_cast<int>(e), cleanErrorCategory()};
}

std::string describeFailure(CleanError error, const std::string &detail)
{
    // A new enumerator needs a case here and in cleanErrorName(). Neither switch has a default, so
    // compilers that check enum switches can warn when one is missing; otherwise it would come out
    // as "failed".
    switch (error) {
    case CleanError::None:
        return "cleaned";
    // Cases that return fixed words, like this one, ignore the detail even when it is given.
    case CleanError::NotFound:
        return "not found";
    // With the detail ".jpg, .png" this reads "unsupported type (not .jpg, .png)".
    case CleanError::UnsupportedType:
        // The detail is the list of suffixes, which the format table holds.
        return detail.empty() ? "unsupported type" : "unsupported type (not " + detail + ")";
    case CleanError::CannotRead:
        return withDetail("cannot read: ", detail);
    case CleanError::NotAnImage:
        // The detail is the list of format names, which the format table holds.
        return detail.empty() ? "not an image stream" : "not a " + detail + " stream";
    case CleanError::TargetExists:
        return "target exists (use --force to replace it)";
    case CleanError::CannotCreateFolder:
        return withDetail("cannot create folder ", detail);
    case CleanError::CannotWrite:
        return withDetail("cannot write: ", detail);
    case CleanError::Changed:
        return "changed while being cleaned; left as it is";
    case CleanError::NotRegularFile:
        return "not a regular file";
    case CleanError::IsLink:
        return withDetail("is a link; not followed: ", detail);
    case CleanError::HardLinked:
        return "has other names (hard links) that would keep the old contents; left as it is";
    case CleanError::Damaged:
        return withDetail("damaged: ", detail);
    case CleanError::SameOutput:
        return withDetail("same output as ", detail);
    case CleanError::Unsupported:
        return withDetail("not cleaned: ", detail);
    case CleanError::BrokenLink:
        return "broken link";
    case CleanError::InOutputFolder:
        return "inside the output folder; left as it is";
    case CleanError::WouldReplaceOriginal:
        return withDetail("its copy would replace an original; left as it is: ", detail);
    case CleanError::BeingWritten:
        return "being written by another program; left as it is";
    }
    return "failed";
}

// The names are string literals, valid for the whole run, so the caller neither frees nor copies
// them. Programs match on them, so changing one breaks its readers.
const char *cleanErrorName(CleanError error)
{
    switch (error) {
    case CleanError::None: return "none";
    case CleanError::NotFound: return "not_found";
    case CleanError::UnsupportedType: return "unsupported_type";
    case CleanError::CannotRead: return "cannot_read";
    case CleanError::NotAnImage: return "not_an_image";
    case CleanError::TargetExists: return "target_exists";
    case CleanError::CannotCreateFolder: return "cannot_create_folder";
    case CleanError::CannotWrite: return "cannot_write";
    case CleanError::Changed: return "changed";
    case CleanError::NotRegularFile: return "not_regular_file";
    case CleanError::IsLink: return "is_link";
    case CleanError::HardLinked: return "hard_linked";
    case CleanError::Damaged: return "damaged";
    case CleanError::SameOutput: return "same_output";
    case CleanError::Unsupported: return "unsupported";
    case CleanError::BrokenLink: return "broken_link";
    case CleanError::InOutputFolder: return "in_output_folder";
    case CleanError::WouldReplaceOriginal: return "would_replace_original";
    case CleanError::BeingWritten: return "being_written";
    }
    return "failed";
}

} // namespace vantelle
