/*
 * Keeps one static table with a row per file format and answers questions about formats by
 * scanning it in order. Content is matched through each row's signature function, names through
 * its suffix list, and the first row that fits decides. The planner and locator pointers in a row
 * are stored here, not called. The text helpers flatten the same rows into word lists, which
 * listText joins into phrases, so a change to a row shows up in detection and wording alike.
 */
#include "formattable.h"

#include "formats/gifscan.h"
#include "formats/heifscan.h"
#include "formats/jpegscan.h"
#include "formats/metadatablocks.h"
#include "formats/moviescan.h"
#include "formats/planners.h"
#include "formats/pngscan.h"
#include "formats/webpscan.h"

#include <type_traits>

namespace vantelle {

const std::vector<FormatRow> &formatTable()
{
    // Built on the first call and kept until the program ends, so the row pointers that formatRow
    // hands out stay valid.
    static const std::vector<FormatRow> table = {
        {Format::Jpeg, "JPEG", {"JPEG"}, {"jpg", "jpeg", "jpe", "jfif"}, {"image/jpeg"},
         jpeg::isJpegStream, planJpeg, locateJpegBlocks},
        {Format::Png, "PNG", {"PNG"}, {"png"}, {"image/png"}, png::isPngStream, planPng, locatePngBlocks},
        {Format::Webp, "WebP", {"WebP"}, {"webp"}, {"image/webp"}, webp::isWebpStream, planWebp, locateWebpBlocks},
        {Format::Gif, "GIF", {"GIF"}, {"gif"}, {"image/gif"}, gif::isGifStream, planGif, locateGifBlocks},
        {Format::Heif, "HEIF", {"HEIC", "AVIF"}, {"heic", "heif", "hif", "avif", "heics", "heifs", "avifs"},
         {"image/heic", "image/heif", "image/avif", "image/heic-sequence", "image/heif-sequence"}, heif::isHeifStream, planHeif, locateHeifBlocks},
        // After HEIF: a HEIF brand makes an ISO-BMFF file a HEIF one.
        {Format::Movie, "MP4/MOV", {"MP4", "MOV", "3GP", "M4V"}, {"mp4", "m4v", "mov", "qt", "3gp", "3g2"},
         {"video/mp4", "video/x-m4v", "video/quicktime", "video/3gpp", "video/3gpp2"}, movie::isMovieStream,
         planMovie, locateMovieBlocks},
    };
    return table;
}

const FormatRow *formatRow(Format format)
{
    for (const FormatRow &row : formatTable()) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

Format detectFormat(const std::uint8_t *data, std::size_t size)
{
    for (const FormatRow &row : formatTable()) {
        if (row.matches(data, size))
            return row.format;
    }
    return Format::Unknown;
}

const char *formatName(Format format)
{
    const FormatRow *row = formatRow(format);
    // Format::Unknown has no row, so the null check gives it a printable name too.
    return row != nullptr ? row->name : "unknown";
}

// "Photo.JPG" gives "jpg" and so Format::Jpeg. A name without a dot, or one ending in a dot, gives
// Format::Unknown.
Format formatOfSuffix(const std::filesystem::path &name)
{
    // The native string: bytes on POSIX, UTF-16 on Windows; suffixes are
    // ASCII. Looked at in place (no path made of the name: this is asked
    // for every file of a search): a dot before the last separator is none
    // of the file name's.
    const auto &text = name.native();
    const auto dot = text.rfind('.');
    if (dot == text.npos)
        return Format::Unknown;
    // In "album.png/readme" the last dot belongs to the folder, and the separator found after it
    // stops "png/readme" from being taken as a suffix.
    for (std::size_t i = dot + 1; i < text.size(); ++i) {
#ifdef _WIN32
        if (text[i] == '/' || text[i] == '\\')
#else
        if (text[i] == '/')
#endif
            return Format::Unknown;
    }
    std::string suffix;
    for (std::size_t i = dot + 1; i < text.size(); ++i) {
        using Unit = std::make_unsigned_t<std::decay_t<decltype(text[i])>>;
        // Where char is signed, going through the unsigned type keeps a byte such as 0xE9 at 233
        // instead of a negative value, and it then ends in the non-ASCII branch.
        const auto c = static_cast<std::uint32_t>(static_cast<Unit>(text[i]));
        if (c >= 'A' && c <= 'Z')
            suffix.push_back(char(c - 'A' + 'a'));
        else if (c < 0x80)
            suffix.push_back(char(c));
        else
            return Format::Unknown;
    }
    for (const FormatRow &row : formatTable()) {
        for (const std::string &known : row.suffixes) {
            if (suffix == known)
                return row.format;
        }
    }
    return Format::Unknown;
}

bool hasImageSuffix(const std::filesystem::path &name)
{
    // Suffixes of video rows count as well: "clip.mp4" gives true.
    return formatOfSuffix(name) != Format::Unknown;
}

std::vector<std::string> formatNames()
{
    std::vector<std::string> names;
    for (const FormatRow &row : formatTable())
        names.emplace_back(row.name);
    return names;
}

namespace {

bool isVideo(const FormatRow &row)
{
    // Only the first media type decides, so a row's first entry must be of its main kind. The
    // empty check comes first because front() needs an element.
    return !row.mediaTypes.empty() && row.mediaTypes.front().compare(0, 6, "video/") == 0;
}

std::vector<std::string> namesOf(bool videos)
{
    std::vector<std::string> names;
    for (const FormatRow &row : formatTable()) {
        // Each row lands in exactly one of the two lists, in table order.
        if (isVideo(row) == videos)
            names.emplace_back(row.name);
    }
    return names;
}

} // namespace

std::vector<std::string> imageFormatNames()
{
    return namesOf(false);
}

std::vector<std::string> videoFormatNames()
{
    return namesOf(true);
}

std::vector<std::string> fileKindNames()
{
    std::vector<std::string> names;
    // A row may add several names: HEIF adds "HEIC" and "AVIF" but not "HEIF".
    for (const FormatRow &row : formatTable())
        names.insert(names.end(), row.fileKinds.begin(), row.fileKinds.end());
    return names;
}

std::vector<std::string> imageSuffixes()
{
    std::vector<std::string> suffixes;
    for (const FormatRow &row : formatTable()) {
        for (const std::string &suffix : row.suffixes)
            suffixes.push_back('.' + suffix);
    }
    return suffixes;
}

std::string listText(const std::vector<std::string> &items, const std::string &separator,
                     const std::string &lastSeparator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Two items get only lastSeparator, a single item gets none, and an empty list gives an
        // empty string.
        if (i > 0)
            text += i + 1 == items.size() ? lastSeparator : separator;
        text += items[i];
    }
    return text;
}

std::string formatNamesText()
{
    return listText(formatNames(), ", ", " or ");
}

std::string imageSuffixText()
{
    // Covers the video rows too, so the text ends in ".3gp or .3g2".
    return listText(imageSuffixes(), ", ", " or ");
}

} // namespace vantelle
