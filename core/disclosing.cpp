#include "disclosing.h"

#include "formattable.h"
#include "formats/appended.h"
#include "model/bytesource.h"
#include "model/plan.h"
#include "exif/exiftelling.h"
#include "model/fieldtext.h"
#include "exif/iccdescription.h"
#include "exif/iptctelling.h"
#include "exif/movietelling.h"
#include "exif/xmptelling.h"
#include "formats/mpf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vantelle {

namespace {

constexpr char XmpKey[] = "XML:com.adobe.xmp";

// A PNG text chunk: its key (1 to 79 bytes before a NUL) and where its text starts.
bool textKey(const std::vector<std::uint8_t> &data, std::string &key, std::size_t &rest)
{
    const auto limit = data.begin() + std::ptrdiff_t(std::min<std::size_t>(data.size(), 80));
    const auto nul = std::find(data.begin(), limit, 0);
    if (nul == limit || nul == data.begin())
        return false;
    rest = std::size_t(nul - data.begin()) + 1;
    key = shownLatin1(data.data(), rest - 1);
    return true;
}

// A generated image's prompt, under the keys its generators write.
Telling textKind(const std::string &key)
{
    std::string lower = key;
    for (char &c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower == "parameters" || lower == "prompt" ? Telling::Prompt : Telling::Text;
}

// The bytes of a chain of GIF sub-blocks (a length byte, then as many
// bytes), up to the zero length or the end of what was read.
std::vector<std::uint8_t> joinSubBlocks(const std::vector<std::uint8_t> &chain)
{
    std::vector<std::uint8_t> joined;
    std::size_t at = 0;
    while (at < chain.size() && chain[at] != 0) {
        const std::size_t length = std::min<std::size_t>(chain[at], chain.size() - at - 1);
        joined.insert(joined.end(), chain.begin() + std::ptrdiff_t(at + 1), chain.begin() + std::ptrdiff_t(at + 1 + length));
        at += 1 + length;
    }
    return joined;
}

void readPngText(BlockKind kind, const std::vector<std::uint8_t> &data, Disclosure &disclosure)
{
    std::string key;
    std::size_t rest = 0;
    if (!textKey(data, key, rest))
        return;
    const Telling what = textKind(key);
    const std::uint8_t *text = data.data() + rest;
    const std::size_t size = data.size() - rest;
    if (kind == BlockKind::PngText) {
        disclosure.add(what, shownLatin1(text, size), key);
        return;
    }
    // zTXt: a method byte, then compressed text; iTXt: the compression flag
    // and method, a language tag, a translated key, then UTF-8 text.
    std::string value = "(compressed, " + std::to_string(size) + " bytes)";
    if (kind == BlockKind::PngIText && size >= 2 && text[0] == 0) {
        const std::uint8_t *end = text + size;
        const std::uint8_t *language = text + 2;
        const std::uint8_t *translated = std::find(language, end, 0);
        const std::uint8_t *body = translated == end ? end : std::find(translated + 1, end, 0);
        if (body == end)
            return;
        ++body;
        if (std::strcmp(reinterpret_cast<const char *>(data.data()), XmpKey) == 0) {
            readXmpTelling(body, std::size_t(end - body), disclosure);
            return;
        }
        value = shownText(body, std::size_t(end - body));
    }
    disclosure.add(what, value, key);
}

bool holds(const std::vector<std::uint8_t> &data, std::string_view text)
{
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// An XMP packet that carries, or points at, a depth image: Google's depth
// fields (GDepth:Data, the image; GDepth:Mime, its type, with the image in
// the extended XMP), or a container item whose semantic is Depth.
bool xmpHoldsDepth(const std::vector<std::uint8_t> &xmp)
{
    return holds(xmp, "GDepth:Data") || holds(xmp, "GDepth:Mime") || holds(xmp, "Semantic=\"Depth\"")
        || holds(xmp, "Semantic='Depth'") || holds(xmp, "Semantic>Depth<");
}

// The MPF index names a disparity (depth) image: type 0x020002 in an
// entry's attribute, below its flags.
bool mpfHoldsDepth(const std::vector<std::uint8_t> &tiff)
{
    mpf::Index index;
    if (!mpf::readIndex(tiff.data(), tiff.size(), index))
        return false;
    return std::any_of(index.entries.begin(), index.entries.end(),
                       [](const mpf::Entry &entry) { return (entry.attribute & 0xFFFFFF) == 0x020002; });
}

// What a HEIF auxiliary picture is, by its aux type: depth (HEVC aux ID 2,
// the MPEG depth URN, any type ending in "depth", Apple's mattes), or
// Apple's HDR gain map; empty for anything else (alpha planes).
std::string auxiliaryKind(const std::vector<std::uint8_t> &data)
{
    const auto nul = std::find(data.begin(), data.end(), 0);
    const std::string urn(data.begin(), nul);
    const auto endsWith = [&urn](std::string_view tail) {
        return urn.size() >= tail.size() && urn.compare(urn.size() - tail.size(), tail.size(), tail) == 0;
    };
    const bool apple = urn.rfind("urn:com:apple:photo:", 0) == 0;
    if (apple && urn.find("hdrgainmap") != std::string::npos)
        return "HDR gain map";
    if (urn == "urn:mpeg:hevc:2015:auxid:2" || endsWith("depth") || (apple && urn.find("matte") != std::string::npos))
        return "depth map";
    return {};
}

// "2.3 MB", "12 KB": a size as people say it.
std::string sizeSaid(std::uint64_t bytes)
{
    char text[32];
    if (bytes >= 1000000)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(std::max<std::uint64_t>(1, (bytes + 999) / 1000)));
    return text;
}

// What the photo carries beside its picture, as its plan names it: a gain
// map and a motion photo's video (removed, or kept by choice).
void addEmbedded(const Plan &plan, Disclosure &disclosure)
{
    AppendedPart video;
    video.kind = AppendedPart::Kind::Video;
    const std::string videoLabel = video.label();
    bool gainMap = false;
    std::uint64_t videoSize = 0;
    for (const RemovedPart &part : plan.removed) {
        gainMap = gainMap || part.label == GainMapLabel;
        videoSize += part.label == videoLabel ? part.size : 0;
    }
    for (const KeptPart &part : plan.kept) {
        gainMap = gainMap || part.label == GainMapLabel;
        videoSize += part.label == MotionVideoLabel ? part.size : 0;
    }
    if (gainMap)
        disclosure.add(Telling::Embedded, "HDR gain map");
    if (videoSize > 0)
        disclosure.add(Telling::Embedded, "motion photo: " + sizeSaid(videoSize) + " video");
}

} // namespace

std::error_code locateMetadata(const ByteSource &source, Format format, std::vector<MetadataBlock> &blocks)
{
    const FormatRow *row = formatRow(format);
    if (row != nullptr)
        return row->locateMetadata(source, blocks);
    return {};
}

std::error_code readDisclosure(const ByteSource &source, const std::vector<MetadataBlock> &blocks,
                               Disclosure &disclosure)
{
    std::uint64_t read = 0;
    std::vector<std::uint8_t> data;
    for (const MetadataBlock &block : blocks) {
        if (read >= MaxDisclosureRead)
            break;
        if (block.offset > source.size())
            continue;
        const std::uint64_t want = std::min<std::uint64_t>({block.size, source.size() - block.offset, MaxBlockRead,
                                                            MaxDisclosureRead - read});
        data.resize(std::size_t(want));
        std::size_t got = 0;
        if (want > 0) {
            if (const std::error_code error = source.read(block.offset, data.data(), data.size(), got))
                return error;
        }
        data.resize(got);
        read += got;
        switch (block.kind) {
        case BlockKind::Exif:
            readExifTelling(data.data(), data.size(), disclosure);
            break;
        case BlockKind::Xmp:
            readXmpTelling(data.data(), data.size(), disclosure);
            if (xmpHoldsDepth(data))
                disclosure.add(Telling::Embedded, "depth map");
            break;
        case BlockKind::MpfIndex:
            if (mpfHoldsDepth(data))
                disclosure.add(Telling::Embedded, "depth map");
            break;
        case BlockKind::AuxiliaryType:
            disclosure.add(Telling::Embedded, auxiliaryKind(data));
            break;
        case BlockKind::PhotoshopIrb:
            readPhotoshopTelling(data.data(), data.size(), disclosure);
            break;
        case BlockKind::PngText:
        case BlockKind::PngCompressedText:
        case BlockKind::PngIText:
            readPngText(block.kind, data, disclosure);
            break;
        case BlockKind::Comment:
            disclosure.add(Telling::Comment, shownText(data.data(), data.size()));
            break;
        case BlockKind::HeifExif:
            if (data.size() >= 4) {
                const std::uint64_t skip = 4 + (std::uint64_t(data[0]) << 24 | std::uint64_t(data[1]) << 16
                                                | std::uint64_t(data[2]) << 8 | data[3]);
                if (skip < data.size())
                    readExifTelling(data.data() + skip, data.size() - std::size_t(skip), disclosure);
            }
            break;
        case BlockKind::IccProfile:
            readIccTelling(data.data(), data.size(), disclosure);
            break;
        case BlockKind::MovieUserData:
        case BlockKind::MovieMeta:
            readMovieBoxTelling(data.data(), data.size(), disclosure);
            break;
        case BlockKind::MovieHeader:
            readMovieHeaderTelling(data.data(), data.size(), disclosure);
            break;
        case BlockKind::TelemetryTable:
            readTelemetryTelling(data.data(), data.size(), disclosure);
            break;
        case BlockKind::GifComment: {
            const std::vector<std::uint8_t> text = joinSubBlocks(data);
            disclosure.add(Telling::Comment, shownText(text.data(), text.size()));
            break;
        }
        case BlockKind::GifPlainText: {
            const std::vector<std::uint8_t> text = joinSubBlocks(data);
            disclosure.add(Telling::Comment, shownText(text.data(), text.size()), "plain text");
            break;
        }
        }
    }
    return {};
}

std::error_code disclose(const ByteSource &source, const Plan &plan, Disclosure &disclosure)
{
    disclosure = Disclosure();
    disclosure.removedCount = plan.removedCount();
    disclosure.removedSize = plan.removedSize();
    std::vector<MetadataBlock> blocks;
    if (const std::error_code error = locateMetadata(source, plan.format, blocks))
        return error;
    addEmbedded(plan, disclosure);
    return readDisclosure(source, blocks, disclosure);
}

} // namespace vantelle
