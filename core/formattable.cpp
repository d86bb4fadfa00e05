#include "formattable.h"

#include "formats/heifscan.h"
#include "formats/jpegscan.h"
#include "formats/pngscan.h"
#include "formats/gifscan.h"
#include "formats/webpscan.h"

#include <string>
#include <type_traits>

namespace vantelle {

Format detectFormat(const std::uint8_t *data, std::size_t size)
{
    if (jpeg::isJpegStream(data, size))
        return Format::Jpeg;
    if (png::isPngStream(data, size))
        return Format::Png;
    if (webp::isWebpStream(data, size))
        return Format::Webp;
    if (gif::isGifStream(data, size))
        return Format::Gif;
    if (heif::isHeifStream(data, size))
        return Format::Heif;
    return Format::Unknown;
}

const char *formatName(Format format)
{
    switch (format) {
    case Format::Jpeg: return "JPEG";
    case Format::Png: return "PNG";
    case Format::Webp: return "WebP";
    case Format::Gif: return "GIF";
    case Format::Heif: return "HEIF";
    case Format::Unknown: break;
    }
    return "unknown";
}

bool hasImageSuffix(const std::filesystem::path &name)
{
    // The native string: bytes on POSIX, UTF-16 on Windows; suffixes are ASCII.
    const auto text = name.filename().native();
    const auto dot = text.rfind('.');
    if (dot == text.npos)
        return false;
    std::string suffix;
    for (std::size_t i = dot + 1; i < text.size(); ++i) {
        using Unit = std::make_unsigned_t<std::decay_t<decltype(text[i])>>;
        const auto c = static_cast<std::uint32_t>(static_cast<Unit>(text[i]));
        if (c >= 'A' && c <= 'Z')
            suffix.push_back(char(c - 'A' + 'a'));
        else if (c < 0x80)
            suffix.push_back(char(c));
        else
            return false;
    }
    return suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jfif" || suffix == "png"
        || suffix == "webp" || suffix == "gif" || suffix == "heic" || suffix == "heif" || suffix == "hif"
        || suffix == "avif";
}

} // namespace vantelle
