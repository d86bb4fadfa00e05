// JPEG: whole segments and stray bytes go; what stays is the input's bytes
// in order, except an Adobe APP14 written without what follows its fixed
// fields.
#include "planners.h"

#include "bytesource.h"
#include "cleanerror.h"
#include "jpegscan.h"

#include <algorithm>

namespace vantelle {

namespace {

constexpr std::uint64_t NONE = ~std::uint64_t(0);

// The first reason found to refuse the file, with the offset of the part
// it is about: a Trailing element that takes back that part takes the
// reason back too.
struct Damage {
    std::string detail;
    std::uint64_t offset = NONE;

    void note(std::string what, std::uint64_t at)
    {
        if (detail.empty()) {
            detail = std::move(what);
            offset = at;
        }
    }
    void forgetFrom(std::uint64_t at)
    {
        if (offset != NONE && offset >= at)
            *this = Damage();
    }
};

// A segment whose length field is too large swallows what follows it; when
// what it swallows is the image's frame header or scan, removing it as
// metadata would remove the picture. Each image (up to its EOI) is checked:
// when it has no frame header or no scan of its own while a removed segment
// holds that marker, the file is damaged. Exif thumbnails hold both too,
// which is harmless: the image has its own.
class PictureCheck {
public:
    PictureCheck(const ByteSource &source, const jpeg::FileFacts &facts) : m_bodies(source, 1 << 17), m_facts(facts) {}

    // Each marker's element, with what becomes of it and its label when removed.
    std::error_code visit(const jpeg::Element &e, const std::uint8_t *head, jpeg::Action action,
                          const std::string &label, Damage &damage)
    {
        if (e.kind == jpeg::Kind::Marker && head[1] == jpeg::M_EOI) {
            finish(damage);
            return {};
        }
        if (e.kind != jpeg::Kind::Segment)
            return {};
        Image &image = m_image;
        image.sawFrame = image.sawFrame || jpeg::isFrameHeader(head[1], m_facts);
        image.sawScan = image.sawScan || head[1] == jpeg::M_SOS;
        const bool lookForFrame = !image.sawFrame && image.frameIn.empty();
        const bool lookForScan = !image.sawScan && image.scanIn.empty();
        if (action == jpeg::Action::Keep || !(lookForFrame || lookForScan))
            return {};
        bool frame = false;
        bool scan = false;
        if (const std::error_code error = markersInside(e, frame, scan))
            return error;
        if (frame && lookForFrame)
            image.frameIn = {label, e.offset};
        if (scan && lookForScan)
            image.scanIn = {label, e.offset};
        return {};
    }

    // The end of an image: at its EOI, or at the end of the file.
    void finish(Damage &damage)
    {
        const Image &image = m_image;
        if (!image.sawScan && !image.scanIn.empty())
            damage.note(image.scanIn.label + " runs over the image's scan", image.scanIn.offset);
        else if (!image.sawFrame && !image.frameIn.empty())
            damage.note(image.frameIn.label + " runs over the image's frame header", image.frameIn.offset);
        m_image = Image();
    }

    // An image that turned out to be trailing data is no image.
    void discard() { m_image = Image(); }

private:
    struct Holder {
        std::string label;
        std::uint64_t offset = 0;
        bool empty() const { return label.empty(); }
    };
    struct Image {
        bool sawFrame = false;
        bool sawScan = false;
        Holder frameIn; // the first removed segment holding a frame header marker
        Holder scanIn;  // the first removed segment holding an SOS marker
    };

    // Whether the segment's payload holds a frame header or SOS marker.
    std::error_code markersInside(const jpeg::Element &e, bool &frame, bool &scan)
    {
        const std::uint64_t start = e.offset + e.fill + 4;
        const std::uint64_t end = e.offset + e.size;
        if (end <= start + 1)
            return {};
        std::size_t available = 0;
        const std::uint8_t *b = m_bodies.view(start, std::size_t(end - start), available);
        if (m_bodies.error())
            return m_bodies.error();
        const std::size_t n = std::size_t(std::min<std::uint64_t>(available, end - start));
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (b[i] != jpeg::M_PREFIX)
                continue;
            frame = frame || jpeg::isFrameHeader(b[i + 1], m_facts);
            scan = scan || b[i + 1] == jpeg::M_SOS;
        }
        return {};
    }

    ByteWindow m_bodies;
    jpeg::FileFacts m_facts;
    Image m_image;
};

// FF EE 00 0E and the fixed fields: the Adobe segment as long as decoders read it.
std::vector<std::uint8_t> adobeFixedFields(const std::uint8_t *head)
{
    std::vector<std::uint8_t> bytes(head, head + 4 + jpeg::ADOBE_FIXED_SIZE);
    bytes[2] = 0;
    bytes[3] = std::uint8_t(2 + jpeg::ADOBE_FIXED_SIZE);
    return bytes;
}

} // namespace

std::error_code planJpeg(const ByteSource &source, const PlanChoices &, Plan &plan)
{
    ByteWindow window(source);
    jpeg::FileFacts facts;
    if (const std::error_code error = jpeg::readFacts(window, facts))
        return error;
    PictureCheck picture(source, facts);
    Damage damage;
    std::error_code readError;
    bool tooMany = false;

    const std::error_code error = jpeg::scan(window, facts, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                                 std::size_t headSize) {
        // A Trailing element takes back what was planned from its offset on.
        if (e.kind == jpeg::Kind::Trailing) {
            damage.forgetFrom(e.offset);
            picture.discard();
            if (!plan.truncate(e.offset)) {
                tooMany = true;
                return false;
            }
        }
        const jpeg::Action action = jpeg::decide(e, head, headSize, facts);
        const std::string label = action == jpeg::Action::Keep ? std::string() : jpeg::describe(e, head, headSize);
        switch (action) {
        case jpeg::Action::Keep:
            plan.keep(e.offset, e.size);
            break;
        case jpeg::Action::Remove:
            plan.remove(label, e.offset, e.size);
            break;
        case jpeg::Action::KeepFixedFields: {
            const std::uint64_t made = 4 + jpeg::ADOBE_FIXED_SIZE;
            if (e.fill > 0)
                plan.keep(e.offset, e.fill);
            plan.make(adobeFixedFields(head), e.offset + e.fill, made);
            plan.remove(label + " extra bytes", e.offset + e.fill + made, e.size - e.fill - made);
            break;
        }
        }
        const std::string harm = jpeg::damage(e, head, headSize, facts);
        if (!harm.empty())
            damage.note(harm, e.offset);
        if (head != nullptr) {
            readError = picture.visit(e, head, action, label, damage);
            if (readError)
                return false;
        }
        if (plan.pieces.size() > Plan::MaxPieces) {
            tooMany = true;
            return false;
        }
        return true;
    });
    if (error)
        return error;
    if (readError)
        return readError;
    if (tooMany) {
        plan.failureDetail = "too many segments";
        return CleanError::Damaged;
    }
    picture.finish(damage);
    if (!damage.detail.empty()) {
        plan.failureDetail = damage.detail;
        return CleanError::Damaged;
    }
    return {};
}

} // namespace vantelle
