// The few fields the date and credit choices carry over from a photo's
// metadata, in the form the minimal Exif and XMP are written with. Each
// comes from outside input: the readers keep a value only when it is well
// formed and of a bounded size, else it reads as absent.
#ifndef VANTELLE_KEPTFIELDS_H
#define VANTELLE_KEPTFIELDS_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vantelle {

// A text field longer than this is not carried over: a credit is a line,
// and the minimal Exif must fit one JPEG segment.
inline constexpr std::size_t MaxKeptText = 2000;

// When the photo was taken, as Exif writes it.
struct TakenDate {
    std::string dateTime; // "YYYY:MM:DD HH:MM:SS"; empty when absent
    std::string offset;   // "+HH:MM" or "-HH:MM"; empty when absent
    std::string subSec;   // 1 to 9 digits; empty when absent

    bool empty() const { return dateTime.empty(); }
};

// Who made the photo and its rights, as XMP writes them.
struct XmpCredit {
    std::vector<std::string> creators; // dc:creator items, XML entities decoded
    std::string rights;                // dc:rights, its default language
    // xmpRights: Marked, WebStatement, Certificate, UsageTerms (default
    // language) and Owner items, by local name, in that order.
    std::vector<std::pair<std::string, std::string>> rightsFields;

    bool empty() const { return creators.empty() && rights.empty() && rightsFields.empty(); }
};

// "YYYY:MM:DD HH:MM:SS" with digits where digits go and a real calendar date.
bool isExifDateTime(const std::string &text);
// "+HH:MM" or "-HH:MM".
bool isExifOffset(const std::string &text);
// The XMP date forms "YYYY-MM-DDThh:mm[:ss[.s+]][Z|+hh:mm|-hh:mm]" as an
// Exif date; a date without a time of day is no date taken.
TakenDate takenDateFromXmp(const std::string &text);
// IPTC DateCreated "CCYYMMDD" and TimeCreated "HHMMSS" with an optional
// "+HHMM" or "-HHMM".
TakenDate takenDateFromIptc(const std::string &date, const std::string &time);

} // namespace vantelle

#endif
