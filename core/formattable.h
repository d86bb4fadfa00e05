// The formats the cleaner handles, one row each: how a file of the format is
// named and recognised, which planner cleans it and which locator finds its
// metadata. Everything that lists or dispatches on formats reads this table,
// so a new format is one row here (and its own files in formats/).
#ifndef VANTELLE_FORMATTABLE_H
#define VANTELLE_FORMATTABLE_H

#include "model/disclosure.h"
#include "model/format.h"
#include "model/plan.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;

struct FormatRow {
    Format format;
    // The name of the stream, as failures say it: "not a JPEG, ... stream".
    const char *name;
    // The kinds of file people know it by, as help and messages list them
    // ("HEIC", "AVIF" for HEIF).
    std::vector<std::string> fileKinds;
    // The suffixes of its files, lower case, without the dot.
    std::vector<std::string> suffixes;
    // The media types of its files, as the desktop entry opens them.
    std::vector<std::string> mediaTypes;
    // True when the leading bytes (up to FormatProbeSize of them) are a
    // stream of this format.
    bool (*matches)(const std::uint8_t *data, std::size_t size);
    // Plans the cleaning (planning.h).
    std::error_code (*plan)(const ByteSource &source, const PlanChoices &choices, Plan &plan);
    // Lists the metadata blocks (disclosing.h).
    std::error_code (*locateMetadata)(const ByteSource &source, std::vector<MetadataBlock> &blocks);
};

// Every format, in the order detectFormat tries them.
const std::vector<FormatRow> &formatTable();

// The row of format; nullptr for Format::Unknown.
const FormatRow *formatRow(Format format);

// How many leading bytes detectFormat looks at: a HEIF file may name its
// brand among the compatible brands of its ftyp box, and a movie is told
// from a HEIF sequence by all of them (12 fit here).
inline constexpr std::size_t FormatProbeSize = 64;

// The format whose signature starts data (size may be shorter than
// FormatProbeSize for a short file).
Format detectFormat(const std::uint8_t *data, std::size_t size);

const char *formatName(Format format); // "JPEG", ..., "unknown"

// True when the file name ends in one of the table's suffixes, in any
// letter case.
bool hasImageSuffix(const std::filesystem::path &name);
// The format whose suffix the file name ends in; Unknown when none.
Format formatOfSuffix(const std::filesystem::path &name);

// The table's words, in table order: every format's name ("JPEG", ...,
// "HEIF"), every kind of file ("JPEG", ..., "HEIC", "AVIF"), every suffix
// with its dot (".jpg", ...).
std::vector<std::string> formatNames();
// The names of the formats of still images, and of videos (a row whose
// media types are video/ ones), as a sentence names them apart.
std::vector<std::string> imageFormatNames();
std::vector<std::string> videoFormatNames();
std::vector<std::string> fileKindNames();
std::vector<std::string> imageSuffixes();

// items joined by separator, the last two by lastSeparator:
// listText({"a", "b", "c"}, ", ", " or ") is "a, b or c".
std::string listText(const std::vector<std::string> &items, const std::string &separator,
                     const std::string &lastSeparator);

// "JPEG, PNG, WebP, GIF or HEIF": what a refused stream is not.
std::string formatNamesText();
// ".jpg, .jpeg, ..., .hif or .avif": what a refused name does not end in.
std::string imageSuffixText();

} // namespace vantelle

#endif
