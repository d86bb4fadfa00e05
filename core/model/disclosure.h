// What a photo gives away: the telling fields of its metadata (where it was
// taken, when, with which camera, by whom) and what cleaning removes. Read
// for showing only, never for cleaning: which bytes stay is the planners'
// business. The metadata is outside input: every reader is bounded, skips
// what it cannot make sense of and shows text escaped (exif/fieldtext.h).
#ifndef VANTELLE_DISCLOSURE_H
#define VANTELLE_DISCLOSURE_H

#include "model/format.h"
#include "platform/provenance.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;
struct Plan;

// The telling fields, in the order they are listed.
enum class Telling : std::uint8_t {
    GpsPosition, // "48.858300 N, 2.294500 E"; "48.858300 N or S, ..." without its reference
    GpsAltitude, // "35.0 m", "4.5 m below sea level"
    GpsTime,     // "2023-06-14 16:22:05 UTC"
    DateTaken,   // "2023-06-14 18:22:05"
    Make,
    Model,
    BodySerial,
    LensModel,
    LensSerial,
    Owner,
    Artist,
    Creator, // XMP dc:creator
    ByLine,  // IPTC by-line
    Copyright,
    Rights, // XMP dc:rights
    Location,
    City,
    State,
    Country,
    Keywords,
    Software,
    CreatorTool,
    Description,
    Prompt,  // a generated image's prompt or parameters (XMP, PNG text)
    Comment, // a JPEG or GIF comment, a GIF plain text extension (key "plain text")
    Text,    // a PNG text chunk: key and the start of its text
    ColourProfile, // an ICC profile's text: key "description", "copyright", "device maker" or "device model"
    // Not in the bytes but beside them: the notes a browser or download
    // tool leaves on the file (platform/provenance.h).
    DownloadedFrom, // the address the file was downloaded from
    LinkedFrom,     // the page that led to it
    OriginNote,     // any other such note: key is the attribute it was read from
    // What the photo carries beside its picture, from its plan and its
    // blocks: "HDR gain map", "depth map", "motion photo: 2.3 MB video".
    Embedded,
};

// "GPS position", "Date taken", "Camera make", ... plain ASCII.
const char *tellingName(Telling what);

struct TellingField {
    Telling what;
    std::string value; // as found, escaped and shortened (exif/fieldtext.h)
    std::string key;   // for PNG text (Text, Prompt): the chunk's key, escaped; "plain text" for
                       // a GIF plain text extension; for ColourProfile: which text of the
                       // profile; empty otherwise
};

struct Disclosure {
    // A hostile file can hold text chunks by the thousand.
    static constexpr std::size_t MaxFields = 100;

    std::vector<TellingField> fields; // in Telling order, then in file order
    bool hasPosition = false;         // the position of GpsPosition, in signed degrees
    double latitude = 0;
    double longitude = 0;
    // False when the Exif gives a coordinate without its hemisphere (no
    // GPSLatitudeRef or GPSLongitudeRef): that one is then taken as north
    // or east, and GpsPosition's text says "N or S", "E or W".
    bool hemisphereKnown = true;
    std::uint64_t removedCount = 0; // what cleaning removes, from the plan
    std::uint64_t removedSize = 0;

    const TellingField *find(Telling what) const;
    // Adds a field; one of each kind (the first found wins) except Text,
    // Comment, Prompt, OriginNote and ColourProfile (one of each key and
    // value), at most MaxFields. Empty values are skipped.
    void add(Telling what, std::string value, std::string key = std::string());
    void setPosition(double latitudeDegrees, double longitudeDegrees);
    // Unsigned degrees with their hemispheres: +1 north or east, -1 south
    // or west, 0 unknown.
    void setPosition(double latitudeDegrees, double longitudeDegrees, int north, int east);
    // Adds the notes of where the file came from, escaped and shortened like
    // the rest; they are few and bounded, so a file full of text chunks does
    // not hide them.
    void addProvenance(const std::vector<platform::ProvenanceValue> &notes);

private:
    void insert(Telling what, std::string value, std::string key);
};

// One metadata block of a file, as its format's scanner locates it. A
// format is read by listing its blocks; the readers do the rest.
enum class BlockKind : std::uint8_t {
    Exif,            // a TIFF structure ("II*\0" or "MM\0*")
    Xmp,             // an XMP packet
    PhotoshopIrb,    // Photoshop image resources ("8BIM"), holding IPTC
    PngText,         // a tEXt chunk's data: key, 0, Latin-1 text
    PngCompressedText, // zTXt data: key only is shown (no decompressor)
    PngIText,        // iTXt data; XMP when its key is XML:com.adobe.xmp
    Comment,         // free text: a JPEG COM segment's payload
    GifComment,      // a GIF comment's sub-blocks: length bytes between the text
    GifPlainText,    // a GIF plain text extension's text sub-blocks, shown as a comment
    HeifExif,        // a HEIF Exif item: a 32-bit offset to the TIFF header, then Exif
    IccProfile,      // an ICC profile, or the first part of one split over JPEG segments
    MpfIndex,        // a JPEG APP2 MPF segment's TIFF structure: the index of the file's images
    AuxiliaryType,   // a HEIF auxC property's aux type (a URN, NUL), of a picture that uses it
    MovieUserData,   // a movie's or track's udta box, whole
    MovieMeta,       // a movie's or track's meta box, whole
    MovieHeader,     // a movie's mvhd box, whole: its creation time
    TelemetryTable,  // a timed-metadata track's stbl box: its sample entry and sample count
};

struct MetadataBlock {
    BlockKind kind;
    std::uint64_t offset = 0; // the block's bytes in the file
    std::uint64_t size = 0;
};

// How many blocks a format's locator lists at most.
inline constexpr std::size_t MaxBlocks = 1000;


} // namespace vantelle

#endif
