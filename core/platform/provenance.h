// Where a file came from, as browsers and download tools note it beside the
// file's contents: the address it was downloaded from, the page that linked
// to it, the sender of a mail attachment. These notes are never carried over
// to a cleaned file, whatever else of its attributes is kept, and are shown
// among what a photo gives away.
//
// Linux keeps them as extended attributes (freedesktop's user.xdg.origin.*,
// user.xdg.referrer.url, user.xdg.publisher; the macOS and Windows notes as
// user.* attributes where another system's files were copied or mounted);
// Windows keeps them in the Zone.Identifier stream of the file, whose
// HostUrl= and ReferrerUrl= lines hold the addresses. Standard library only;
// reading them is one implementation per platform.
#ifndef VANTELLE_PROVENANCE_H
#define VANTELLE_PROVENANCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

class SourceFile;

enum class ProvenanceKind : std::uint8_t {
    Origin,   // the address the file was downloaded from
    Referrer, // the page that led to it
    Other,    // any other note: a sender, the program that saved it, a quarantine record
};

struct ProvenanceValue {
    ProvenanceKind kind;
    std::string value; // the raw bytes, at most MaxProvenanceValue of them (outside input)
    std::string name;  // the attribute or stream it was read from
};

// A hostile file can carry long or many notes: each value is cut to this
// many bytes, and at most MaxProvenanceValues are read.
inline constexpr std::size_t MaxProvenanceValue = 4096;
inline constexpr std::size_t MaxProvenanceValues = 16;

// The Windows stream that holds a downloaded file's zone and addresses.
inline constexpr std::string_view ZoneIdentifierStream = "Zone.Identifier";

// Whether an extended attribute, named as Linux lists it, is one of the
// notes above: such an attribute is never copied to a cleaned file.
bool isProvenanceAttribute(std::string_view name);

// The values one provenance attribute holds (nothing for other names): its
// text; for a Zone.Identifier, its HostUrl and ReferrerUrl; for a macOS
// kMDItemWhereFroms, the addresses in its property list.
void readProvenanceAttribute(std::string_view name, std::string_view value, std::vector<ProvenanceValue> &out);

// The notes of an open file; none where the system or the filesystem keeps
// none. Fails only when they are there but cannot be read.
std::error_code readProvenance(const SourceFile &file, std::vector<ProvenanceValue> &out);

} // namespace platform

#endif
