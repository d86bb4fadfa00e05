// libFuzzer target for the readers of what a photo gives away: any input,
// read as an Exif, an XMP packet, Photoshop resources, IPTC datasets, and
// whole as a file, reads without a fault, and every value shown is UTF-8 on
// one line with no control character, no longer than a shortened value.
#include "disclosing.h"
#include "model/bytesource.h"
#include "model/disclosure.h"
#include "model/plan.h"
#include "exif/exiftelling.h"
#include "model/fieldtext.h"
#include "exif/iptctelling.h"
#include "exif/keptread.h"
#include "exif/xmpwrite.h"
#include "exif/xmptelling.h"

#include "fuzzcheck.h"
#include "planning.h"

#include <string>

namespace {

// Valid UTF-8 with no C0, DEL or C1 control character.
bool isShowable(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x20 || b == 0x7F)
            return false;
        std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        if (length == 2 && b == 0xC2 && p[i + 1] <= 0x9F)
            return false;
        i += length;
    }
    return true;
}

void checkFields(const vantelle::Disclosure &d)
{
    CHECK(d.fields.size() <= vantelle::Disclosure::MaxFields);
    for (const vantelle::TellingField &field : d.fields) {
        CHECK(!field.value.empty());
        CHECK(isShowable(field.value));
        CHECK(isShowable(field.key));
        // Each character is at most 4 bytes, or 4 for an escaped byte.
        CHECK(field.value.size() <= 4 * vantelle::MaxShownChars + 3 || field.what == vantelle::Telling::GpsTime);
    }
    if (d.hasPosition) {
        CHECK(d.latitude >= -90 && d.latitude <= 90);
        CHECK(d.longitude >= -180 && d.longitude <= 180);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        vantelle::Disclosure d;
        vantelle::readExifTelling(data, size, d);
        vantelle::readXmpTelling(data, size, d);
        vantelle::readPhotoshopTelling(data, size, d);
        vantelle::readIptcTelling(data, size, d);
        checkFields(d);
    }
    {
        // What the keep choices read of an XMP packet, written anew, reads
        // back the same; a date read is one Exif can hold.
        const vantelle::XmpKept kept = vantelle::readXmpKept(data, size);
        const std::string packet = vantelle::writeCreditXmp(kept.credit);
        const vantelle::XmpKept back =
            vantelle::readXmpKept(reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size());
        CHECK(back.credit.creators == kept.credit.creators && back.credit.rights == kept.credit.rights
              && back.credit.rightsFields == kept.credit.rightsFields);
        CHECK(kept.taken.empty() || vantelle::isExifDateTime(kept.taken.dateTime));
        const vantelle::TakenDate iptc = vantelle::readIptcTakenDate(data, size);
        CHECK(iptc.empty() || vantelle::isExifDateTime(iptc.dateTime));
    }
    CHECK(isShowable(vantelle::shownText(data, size)));
    CHECK(isShowable(vantelle::shownLatin1(data, size)));

    const vantelle::MemorySource source(data, size);
    vantelle::Plan plan;
    if (!vantelle::makePlan(source, vantelle::PlanChoices(), plan)) {
        vantelle::Disclosure d;
        CHECK(!vantelle::disclose(source, plan, d));
        checkFields(d);
        CHECK(d.removedCount == plan.removedCount());
    }
    return 0;
}
