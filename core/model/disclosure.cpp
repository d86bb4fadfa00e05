/*
 * Collects the telling fields of a photo into one list sorted by kind. Metadata values enter
 * through add(), which enforces the size limit, while addProvenance() goes straight to insert()
 * and so still gets its notes into a full list. insert() drops empty and repeated values and finds
 * the place that keeps the order. setPosition() writes the position as text through add() and also
 * keeps it as signed numbers.
 */
#include "model/disclosure.h"

#include "model/bytesource.h"
#include "model/fieldtext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantelle {

namespace {

// Indexed by the value of Telling, so the order must match the enum. The assertion below checks
// only the count: two swapped names would still compile.
const char *const Names[] = {
    "GPS position", "GPS altitude", "GPS time",    "Date taken", "Camera make",  "Camera model", "Camera serial",
    "Lens model",   "Lens serial",  "Owner",       "Artist",     "Creator",      "By-line",      "Copyright",
    "Rights",       "Location",     "City",        "State",      "Country",      "Keywords",     "Software",
    "Creator tool", "Description",  "Prompt",      "Comment",    "Text",         "Colour profile",
    "Downloaded from", "Linked from", "Origin note", "Embedded",
};
static_assert(sizeof Names / sizeof Names[0] == std::size_t(Telling::Embedded) + 1, "one name per telling field");

// The kinds that may appear more than once; of any other kind insert() keeps the first.
bool repeats(Telling what)
{
    return what == Telling::Text || what == Telling::Comment || what == Telling::Prompt || what == Telling::OriginNote
        || what == Telling::ColourProfile || what == Telling::Embedded;
}

std::string shown(const std::string &bytes)
{
    return shownText(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

} // namespace

const char *tellingName(Telling what)
{
    const std::size_t i = std::size_t(what);
    return i < sizeof Names / sizeof Names[0] ? Names[i] : "?";
}

// The pointer leads into the vector, so the next insertion may leave it dangling.
const TellingField *Disclosure::find(Telling what) const
{
    for (const TellingField &field : fields) {
        if (field.what == what)
            return &field;
    }
    return nullptr;
}

// Once 100 fields are listed, further ones are dropped silently, whatever their kind.
void Disclosure::add(Telling what, std::string value, std::string key)
{
    if (fields.size() < MaxFields)
        insert(what, std::move(value), std::move(key));
}

void Disclosure::addProvenance(const std::vector<platform::ProvenanceValue> &notes)
{
    for (const platform::ProvenanceValue &note : notes) {
        // Origin and Referrer keep one value each, the first that is not empty. Other notes may
        // repeat, so each carries its name as key.
        switch (note.kind) {
        case platform::ProvenanceKind::Origin:
            insert(Telling::DownloadedFrom, shown(note.value), std::string());
            break;
        case platform::ProvenanceKind::Referrer:
            insert(Telling::LinkedFrom, shown(note.value), std::string());
            break;
        case platform::ProvenanceKind::Other:
            insert(Telling::OriginNote, shown(note.value), shown(note.name));
            break;
        }
    }
}

void Disclosure::insert(Telling what, std::string value, std::string key)
{
    if (value.empty() || (!repeats(what) && find(what) != nullptr))
        return;
    // An appended image often carries the very profile of the picture; a
    // depth map may be named by several blocks.
    if ((what == Telling::ColourProfile || what == Telling::Embedded)
        && std::any_of(fields.begin(), fields.end(), [&](const TellingField &f) {
               return f.what == what && f.key == key && f.value == value;
           }))
        return;
    // In Telling order, each kind in the order found.
    const auto at = std::upper_bound(fields.begin(), fields.end(), what,
                                     [](Telling w, const TellingField &f) { return w < f.what; });
    // upper_bound gives the place after the last field of the same kind: in Date taken, Comment,
    // Embedded, a second Comment lands just before Embedded. The search relies on the list being
    // sorted already, so fields should not be appended directly.
    fields.insert(at, TellingField{what, std::move(value), std::move(key)});
}

// Splits signed degrees into size and side: -2.2945 as longitude becomes 2.2945 with east = -1,
// shown as W. Zero counts as north or east.
void Disclosure::setPosition(double latitudeDegrees, double longitudeDegrees)
{
    setPosition(latitudeDegrees < 0 ? -latitudeDegrees : latitudeDegrees,
                longitudeDegrees < 0 ? -longitudeDegrees : longitudeDegrees, latitudeDegrees < 0 ? -1 : 1,
                longitudeDegrees < 0 ? -1 : 1);
}

void Disclosure::setPosition(double latitudeDegrees, double longitudeDegrees, int north, int east)
{
    // The first position wins, for the text and the numbers alike.
    if (hasPosition)
        return;
    const char *const latitudeSide = north > 0 ? "N" : north < 0 ? "S" : "N or S";
    const char *const longitudeSide = east > 0 ? "E" : east < 0 ? "W" : "E or W";
    char shown[80];
    std::snprintf(shown, sizeof shown, "%.6f %s, %.6f %s", latitudeDegrees, latitudeSide, longitudeDegrees,
                  longitudeSide);
    add(Telling::GpsPosition, shown);
    hasPosition = true;
    hemisphereKnown = north != 0 && east != 0;
    // 33.8568 with north = -1 is shown as "33.856800 S" and stored as -33.8568. An unknown side
    // (0) leaves the value positive.
    latitude = north < 0 ? -latitudeDegrees : latitudeDegrees;
    longitude = east < 0 ? -longitudeDegrees : longitudeDegrees;
}

} // namespace vantelle
