#include "formats/gifscan.h"

#include "formats/appended.h"
#include "formats/labeltext.h"

#include <algorithm>
#include <cstring>

namespace gif {

namespace {

// Application extensions that control playback; their known sub-blocks stay.
constexpr const char *PLAYBACK_APPLICATIONS[] = {"NETSCAPE2.0", "ANIMEXTS1.0"};
constexpr const char *ICC_APPLICATION = "ICCRGBG1012";

bool inside(std::size_t size, const Element &e)
{
    return e.offset <= size && e.size <= size - e.offset;
}

// Bytes of a colour table whose flag and size sit in packed.
std::uint64_t colourTableSize(std::uint8_t packed)
{
    return (packed & 0x80) ? 3 * (std::uint64_t(2) << (packed & 0x07)) : 0;
}

// Walks the sub-blocks from p to the one of length zero; end gets where the
// chain ends (the file's end when it is cut short), complete whether it did
// end. Fails only when the source cannot be read.
std::error_code skipSubBlocks(vantelle::ByteWindow &window, std::uint64_t p, std::uint64_t &end, bool &complete)
{
    const std::uint64_t size = window.size();
    while (p < size) {
        std::size_t available = 0;
        const std::uint8_t *b = window.view(p, 1, available);
        if (window.error())
            return window.error();
        if (available < 1)
            return std::make_error_code(std::errc::io_error);
        // Hop over every sub-block whose length byte is in view.
        std::size_t i = 0;
        while (i < available) {
            const std::uint8_t length = b[i];
            if (length == 0) {
                end = p + i + 1;
                complete = true;
                return {};
            }
            i += 1 + std::size_t(length);
        }
        p += i;
    }
    end = size;
    complete = false;
    return {};
}

bool isApplication(const std::uint8_t *head, std::size_t headSize, const char *id)
{
    return headSize >= HeadSize && head[0] == EXTENSION && head[1] == APPLICATION && head[2] == APPLICATION_ID_SIZE
        && std::memcmp(head + 3, id, APPLICATION_ID_SIZE) == 0;
}

using vantelle::hexByte;

} // namespace

bool isGifStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= SIGNATURE_SIZE
        && (std::memcmp(data, "GIF87a", SIGNATURE_SIZE) == 0 || std::memcmp(data, "GIF89a", SIGNATURE_SIZE) == 0);
}

std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit)
{
    const std::uint64_t size = window.size();
    std::size_t available = 0;
    const std::uint8_t *b = window.view(0, SCREEN_SIZE, available);
    if (window.error())
        return window.error();
    if (!isGifStream(b, available))
        return {};
    // The head is copied out of the window: walking an element's sub-blocks
    // moves the window on, and the visitor may view through it too.
    std::uint8_t head[HeadSize];
    const auto headOf = [&](std::uint64_t at, std::size_t &headSize) -> const std::uint8_t * {
        const std::uint8_t *h = window.view(at, HeadSize, available);
        headSize = std::size_t(std::min<std::uint64_t>({available, HeadSize, size - at}));
        if (h == nullptr)
            return nullptr;
        std::memcpy(head, h, headSize);
        return head;
    };

    // The screen: descriptor and global colour table, as far as the file holds them.
    std::uint64_t p = SCREEN_SIZE;
    if (available >= SCREEN_SIZE)
        p += colourTableSize(b[10]);
    {
        const bool complete = p <= size;
        p = std::min(p, size);
        std::size_t headSize = 0;
        const std::uint8_t *h = headOf(0, headSize);
        if (window.error())
            return window.error();
        if (!visit({0, p, Kind::Screen, complete}, h, headSize))
            return {};
    }
    bool imageBefore = false;
    while (p < size) {
        std::size_t headSize = 0;
        const std::uint8_t *h = headOf(p, headSize);
        if (window.error())
            return window.error();
        if (headSize < 1)
            return std::make_error_code(std::errc::io_error);
        const std::uint8_t introducer = h[0];
        const std::uint64_t start = p;
        Element e{start, 0, Kind::Stray, true, imageBefore};
        if (introducer == TRAILER) {
            e = {start, 1, Kind::Trailer, true, imageBefore};
        } else if (introducer == IMAGE || introducer == EXTENSION) {
            const bool image = introducer == IMAGE;
            std::uint64_t chain = start + 2; // an extension's sub-blocks follow its label
            if (image) {
                // The colour table flag sits in the descriptor's last byte.
                chain = start + IMAGE_DESCRIPTOR_SIZE;
                if (chain <= size) {
                    std::size_t got = 0;
                    const std::uint8_t *d = window.view(start, IMAGE_DESCRIPTOR_SIZE, got);
                    if (window.error())
                        return window.error();
                    if (got < IMAGE_DESCRIPTOR_SIZE)
                        return std::make_error_code(std::errc::io_error);
                    chain += colourTableSize(d[9]) + 1; // and the LZW minimum code size
                }
            }
            std::uint64_t end = size;
            bool complete = false;
            if (chain <= size) {
                if (const std::error_code error = skipSubBlocks(window, chain, end, complete))
                    return error;
            }
            e = {start, std::min(end, size) - start, image ? Kind::Image : Kind::Extension, complete && end <= size,
                 imageBefore};
            headSize = std::size_t(std::min<std::uint64_t>(headSize, e.size));
        } else if (introducer == 0) {
            // Zero bytes between blocks (an extra block terminator, as some
            // writers leave): no block starts with them and decoders skip them.
            std::uint64_t end = start;
            while (end < size) {
                std::size_t got = 0;
                const std::uint8_t *z = window.view(end, 1, got);
                if (window.error())
                    return window.error();
                if (got < 1)
                    return std::make_error_code(std::errc::io_error);
                if (z[0] != 0)
                    break;
                ++end;
            }
            e = {start, end - start, Kind::Stray, true, imageBefore};
            headSize = std::size_t(std::min<std::uint64_t>(headSize, e.size));
        } else {
            visit({start, size - start, Kind::Stray, true, imageBefore}, h, headSize);
            return {};
        }
        if (!visit(e, h, headSize))
            return {};
        p = e.offset + e.size;
        imageBefore = imageBefore || (e.kind == Kind::Image && e.complete);
        if (e.kind == Kind::Trailer) {
            if (p < size) {
                h = headOf(p, headSize);
                if (window.error())
                    return window.error();
                visit({p, size - p, Kind::Trailing, true, imageBefore}, h, headSize);
            }
            return {};
        }
    }
    return {};
}

namespace {

// The label without " (cut short)".
std::string name(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Screen:
        return "screen descriptor";
    case Kind::Image:
        return "image";
    case Kind::Trailer:
        return "trailer";
    case Kind::Stray:
        return "stray bytes";
    case Kind::Trailing:
        return vantelle::appendedLabel(head, headSize);
    case Kind::Extension:
        break;
    }
    if (head == nullptr || headSize < 2)
        return "extension";
    switch (head[1]) {
    case COMMENT:
        return "comment";
    case GRAPHIC_CONTROL:
        return "graphic control";
    case PLAIN_TEXT:
        return "plain text";
    case APPLICATION:
        if (headSize >= HeadSize && head[2] == APPLICATION_ID_SIZE)
            return "application " + vantelle::printableLabel(head + 3, APPLICATION_ID_SIZE);
        return "application extension";
    default:
        return "extension " + hexByte(head[1]);
    }
}

} // namespace

vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if (e.kind == Kind::Stray && !isZeroRun(e, head, headSize))
        return {vantelle::RefusalKind::UnknownBlockType, hexByte(head != nullptr && headSize > 0 ? head[0] : 0)};
    // A removed block cut short by the file's end is the last thing in the
    // file: after a whole image, decoders read it as the block it says it
    // is, and the picture is what came before. Before any image, its bytes
    // may be the picture.
    if (!e.complete && !keep(e, head, headSize) && !e.afterImage)
        return {vantelle::RefusalKind::PartPastEndOfFile, name(e, head, headSize)};
    return {};
}

bool isZeroRun(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    return e.kind == Kind::Stray && head != nullptr && headSize > 0 && head[0] == 0;
}

bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Screen:
    case Kind::Image:
    case Kind::Trailer:
        return true;
    case Kind::Stray:
    case Kind::Trailing:
        return false;
    case Kind::Extension:
        break;
    }
    if (head == nullptr || headSize < 2)
        return false;
    if (head[1] == GRAPHIC_CONTROL)
        return true;
    for (const char *id : PLAYBACK_APPLICATIONS) {
        if (isApplication(head, headSize, id))
            return true;
    }
    return false;
}

bool hasParts(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    return e.kind == Kind::Extension && keep(e, head, headSize);
}

std::error_code parts(vantelle::ByteWindow &window, const Element &e, const std::uint8_t *head, std::size_t headSize,
                      const PartVisitor &visit, vantelle::Refusal &damage)
{
    if (!hasParts(e, head, headSize))
        return {};
    const bool control = head[1] == GRAPHIC_CONTROL;
    const std::uint64_t end = e.offset + e.size;
    std::uint64_t p = e.offset + 2;
    std::size_t firstLength = 0;
    int loopCount = -1;
    if (p >= end) {
        // Cut short before its first sub-block.
        visit({e.offset, e.size, true});
        return {};
    }
    for (std::size_t index = 0; p < end; ++index) {
        std::size_t available = 0;
        const std::uint8_t *b = window.view(p, 4, available);
        if (window.error())
            return window.error();
        if (available < 1)
            return std::make_error_code(std::errc::io_error);
        const std::size_t length = b[0];
        const std::uint64_t next = std::min<std::uint64_t>(p + 1 + length, end);
        const std::uint64_t from = index == 0 ? e.offset : p;
        if (length == 0) {
            visit({from, next - from, true});
            return {};
        }
        bool needed = true;
        if (index == 0) {
            firstLength = length;
            if (control && length > 4) {
                damage = {vantelle::RefusalKind::GraphicControlTooLong, std::to_string(length)};
                return {};
            }
        } else if (control) {
            // Past a short control block decoders read on into the next sub-block.
            if (firstLength < 4) {
                damage = {vantelle::RefusalKind::GraphicControlContinued, std::to_string(firstLength)};
                return {};
            }
            needed = false;
        } else {
            // The loop count (sub-block 1) once: browsers take the last,
            // gifsicle the first, so counts that differ leave it in doubt.
            // The buffering hint (2) no decoder in use reads, and ImageMagick
            // takes its bytes for the loop count.
            needed = false;
            const bool loop = length == 3 && next == p + 4 && available >= 4 && b[1] == 1;
            if (loop && loopCount < 0) {
                loopCount = b[2] | b[3] << 8;
                needed = true;
            } else if (loop && loopCount != (b[2] | b[3] << 8)) {
                damage = {vantelle::RefusalKind::LoopCountsDiffer, name(e, head, headSize).substr(std::strlen("application "))};
                return {};
            }
        }
        if (!visit({from, next - from, needed}))
            return {};
        p = next;
    }
    return {};
}

std::string extraLabel(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if (e.kind != Kind::Extension || head == nullptr || headSize < 2)
        return "extra data";
    if (head[1] == GRAPHIC_CONTROL)
        return "extra data in graphic control";
    if (headSize >= HeadSize && head[2] == APPLICATION_ID_SIZE)
        return "extra data in " + vantelle::printableLabel(head + 3, APPLICATION_ID_SIZE);
    return "extra data";
}

bool isColourProfile(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    return e.kind == Kind::Extension && head != nullptr && isApplication(head, headSize, ICC_APPLICATION);
}

std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    return name(e, head, headSize) + (e.complete ? "" : " (cut short)");
}

std::vector<Element> scan(const std::uint8_t *data, std::size_t size)
{
    std::vector<Element> out;
    if (data == nullptr)
        return out;
    vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    scan(window, [&out](const Element &e, const std::uint8_t *, std::size_t) {
        out.push_back(e);
        return true;
    });
    return out;
}

namespace {
std::size_t headSizeOf(const Element &e)
{
    return std::size_t(std::min<std::uint64_t>(e.size, HeadSize));
}
} // namespace

bool keep(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return false;
    return keep(e, data + e.offset, headSizeOf(e));
}

vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return {};
    return damage(e, data + e.offset, headSizeOf(e));
}

std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return "invalid element";
    return describe(e, data + e.offset, headSizeOf(e));
}

} // namespace gif
