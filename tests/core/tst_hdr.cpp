// HDR photos as phones save them, a primary JPEG with a gain-map JPEG
// behind its EOI: by default the gain map, its MPF and its XMP go and a
// plain JPEG stays; keeping HDR keeps the gain map, cleaned itself, with
// the MPF index rewritten to find it, the gain-map XMP fields written anew
// and an ISO 21496-1 segment as it was. Over the corpus's hdr/ files and
// gain-map files made here from real pictures, with Exif GPS in both
// images; djpeg and exiftool check what they read (label "tools").
#include "planning.h"
#include "printing.h"

#include "bytes.h"
#include "plans.h"
#include "tempfolder.h"

#include "disclosing.h"
#include "exif/gainmapxmp.h"
#include "formats/jpegscan.h"
#include "formats/mpf.h"
#include "model/disclosure.h"
#include "shellcommand.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;
using vantelle::PlanChoices;

const char XmpId[] = "http://ns.adobe.com/xap/1.0/";
const Bytes IsoId = lit("urn:iso:std:iso:ts:21496:-1\0");

PlanChoices keepingHdr()
{
    PlanChoices choices;
    choices.keepHdr = true;
    return choices;
}

// A header segment of a JPEG: where it starts and its bytes, marker first.
struct Segment {
    std::size_t offset;
    Bytes bytes;
    bool is(std::uint8_t marker, const Bytes &id) const
    {
        return std::uint8_t(bytes[1]) == marker && bytes.compare(4, id.size(), id) == 0;
    }
    Bytes payload(std::size_t idSize) const { return bytes.substr(4 + idSize); }
};

// The segments of the JPEG at the start of bytes, and where its first EOI ends.
std::vector<Segment> segmentsOf(const Bytes &bytes, std::size_t *end = nullptr)
{
    std::vector<Segment> out;
    if (end != nullptr)
        *end = bytes.size();
    for (const jpeg::Element &e : jpeg::scan(data(bytes), bytes.size())) {
        if (e.kind == jpeg::Kind::Segment)
            out.push_back({std::size_t(e.offset + e.fill), bytes.substr(std::size_t(e.offset + e.fill), std::size_t(e.size - e.fill))});
        if (e.kind == jpeg::Kind::Marker && std::uint8_t(bytes[std::size_t(e.offset + e.fill + 1)]) == jpeg::M_EOI) {
            if (end != nullptr)
                *end = std::size_t(e.offset + e.size);
            break;
        }
    }
    return out;
}

// All segments of one kind, joined: to compare what a kind holds.
Bytes segmentsWith(const Bytes &jpegBytes, std::uint8_t marker, const Bytes &id)
{
    Bytes out;
    for (const Segment &s : segmentsOf(jpegBytes))
        out += s.is(marker, id) ? s.bytes : Bytes();
    return out;
}

// A cleaned gain-map file read as an HDR decoder reads it: the primary up
// to its EOI, its MPF, and the gain map the MPF points at. why says what
// does not hold. Some phones write sizes that are not the images' own
// (Apple's primary entry): a source is read with sizesExact off.
struct Layout {
    std::string why;
    Bytes primary;
    Bytes gainMap;
};

Layout layoutOf(const Bytes &file, bool sizesExact = true)
{
    Layout layout;
    std::size_t primaryEnd = 0;
    const std::vector<Segment> segments = segmentsOf(file, &primaryEnd);
    const Segment *mpfSegment = nullptr;
    for (const Segment &s : segments)
        mpfSegment = mpfSegment == nullptr && s.is(0xE2, lit("MPF\0")) ? &s : mpfSegment;
    if (mpfSegment == nullptr)
        return {"no MPF in the primary", {}, {}};
    const Bytes tiff = mpfSegment->payload(4);
    vantelle::mpf::Index index;
    if (!vantelle::mpf::readIndex(data(tiff), tiff.size(), index))
        return {"the MPF index does not read", {}, {}};
    if (index.entries.size() != 2)
        return {"the MPF lists " + std::to_string(index.entries.size()) + " images", {}, {}};
    const std::size_t tiffStart = mpfSegment->offset + vantelle::mpf::HeaderSize;
    const std::size_t at = tiffStart + index.entries[1].offset;
    if (index.entries[0].offset != 0 || (sizesExact && index.entries[0].size != primaryEnd))
        return {"the primary's entry is not the primary", {}, {}};
    if (at != primaryEnd || file.compare(at, 2, hex("ffd8")) != 0)
        return {"the gain map's entry points at " + std::to_string(at) + ", not at the SOI after the primary's EOI at "
                    + std::to_string(primaryEnd), {}, {}};
    if (sizesExact && index.entries[1].size != file.size() - at)
        return {"the gain map's size is not the rest of the file", {}, {}};
    layout.primary = file.substr(0, primaryEnd);
    layout.gainMap = file.substr(at, index.entries[1].size);
    return layout;
}

// ------------------------------------------------------------ made files

Bytes be32s(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t v : values)
        out += be32(v);
    return out;
}

// A big-endian TIFF IFD entry whose value lies in the data area (or inline
// when 4 bytes or fewer).
struct Tag {
    unsigned tag;
    unsigned type;
    std::uint32_t count;
    Bytes value;
};

// IFD at `at` (from the TIFF header) with its values after it; the next IFD none.
Bytes ifdAt(std::size_t at, const std::vector<Tag> &tags)
{
    Bytes entries = be16(unsigned(tags.size()));
    Bytes values;
    const std::size_t valuesAt = at + 2 + tags.size() * 12 + 4;
    for (const Tag &t : tags) {
        entries += be16(t.tag) + be16(t.type) + be32(t.count);
        if (t.value.size() <= 4) {
            entries += t.value + Bytes(4 - t.value.size(), '\0');
        } else {
            entries += be32(std::uint32_t(valuesAt + values.size()));
            values += t.value + (t.value.size() % 2 ? Bytes(1, '\0') : Bytes());
        }
    }
    return entries + be32(0) + values;
}

Tag ascii(unsigned tag, const std::string &text)
{
    return {tag, 2, std::uint32_t(text.size() + 1), text + Bytes(1, '\0')};
}

// An Exif APP1 telling all: camera, serial, dates, and a GPS position.
Bytes exifSegment(const std::string &serial)
{
    const std::vector<Tag> gps = {{1, 2, 2, lit("N\0")}, {2, 5, 3, be32s({35, 1, 39, 1, 3096, 100})},
                                  {3, 2, 2, lit("E\0")}, {4, 5, 3, be32s({139, 1, 44, 1, 4344, 100})}};
    const std::vector<Tag> exif = {ascii(0x9003, "2024:05:01 10:00:00"), ascii(0xA431, serial)};
    // IFD0 first, then the Exif IFD, then the GPS IFD; offsets from the TIFF header.
    auto ifd0 = [&](std::uint32_t exifAt, std::uint32_t gpsAt) {
        return ifdAt(8, {ascii(0x010F, "Pixel"), ascii(0x0110, "Pixel 8 Pro"), ascii(0x0132, "2024:05:01 10:00:00"),
                         {0x8769, 4, 1, be32(exifAt)}, {0x8825, 4, 1, be32(gpsAt)}});
    };
    const std::size_t exifAt = 8 + ifd0(0, 0).size();
    const std::size_t gpsAt = exifAt + ifdAt(exifAt, exif).size();
    const Bytes tiff = lit("MM\0*") + be32(8) + ifd0(std::uint32_t(exifAt), std::uint32_t(gpsAt))
        + ifdAt(exifAt, exif) + ifdAt(gpsAt, gps);
    return seg(0xE1, lit("Exif\0\0") + tiff);
}

Bytes xmpSegment(const std::string &packet)
{
    return seg(0xE1, Bytes(XmpId, sizeof XmpId) + packet);
}

const std::string RdfOpen = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const std::string RdfClose = "</rdf:RDF></x:xmpmeta>";

// The primary's XMP: hdrgm and the container directory beside a creator,
// a GPS position, a motion-photo flag and a motion-photo item.
std::string primaryXmp(std::size_t gainMapLength)
{
    return RdfOpen
        + "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\""
          " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
          " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\""
          " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
          " xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\""
          " hdrgm:Version=\"1.0\" exif:GPSLatitude=\"35,39.516N\" GCamera:MotionPhoto=\"1\">"
          "<dc:creator><rdf:Seq><rdf:li>Jane Doe</rdf:li></rdf:Seq></dc:creator>"
          "<Container:Directory><rdf:Seq>"
          "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/></rdf:li>"
          "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\""
        + std::to_string(gainMapLength)
        + "\"/></rdf:li>"
          "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"MotionPhoto\" Item:Mime=\"video/mp4\" Item:Length=\"36\"/></rdf:li>"
          "</rdf:Seq></Container:Directory></rdf:Description>"
        + RdfClose;
}

// The gain map's XMP, other prefixes for the same namespaces, one value
// per channel, and a creator tool.
const std::string GainMapXmp = RdfOpen
    + "<rdf:Description rdf:about=\"\" xmlns:g=\"http://ns.adobe.com/hdr-gain-map/1.0/\""
      " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" g:Version=\"1.0\" g:HDRCapacityMin=\"0\" g:HDRCapacityMax=\"2.3\""
      " xmp:CreatorTool=\"Pixel Camera 9.1\"><g:GainMapMax><rdf:Seq><rdf:li>2.1</rdf:li><rdf:li>2.2</rdf:li>"
      "<rdf:li>2.3</rdf:li></rdf:Seq></g:GainMapMax></rdf:Description>"
    + RdfClose;

// What keeping HDR writes in their place.
const std::string PacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
const std::string PacketEnd = "<?xpacket end=\"r\"?>";

std::string writtenPrimaryXmp(std::size_t gainMapLength)
{
    return PacketBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"\n"
           "    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
           "    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
           "    hdrgm:Version=\"1.0\">\n"
           "      <Container:Directory>\n"
           "        <rdf:Seq>\n"
           "          <rdf:li rdf:parseType=\"Resource\">\n"
           "            <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
           "          </rdf:li>\n"
           "          <rdf:li rdf:parseType=\"Resource\">\n"
           "            <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\""
        + std::to_string(gainMapLength)
        + "\"/>\n"
          "          </rdf:li>\n"
          "        </rdf:Seq>\n"
          "      </Container:Directory>\n"
          "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
        + PacketEnd;
}

const std::string WrittenGainMapXmp = PacketBegin
    + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"\n"
    "    hdrgm:Version=\"1.0\"\n    hdrgm:HDRCapacityMin=\"0\"\n    hdrgm:HDRCapacityMax=\"2.3\">\n"
    "      <hdrgm:GainMapMax>\n        <rdf:Seq>\n          <rdf:li>2.1</rdf:li>\n          <rdf:li>2.2</rdf:li>\n"
    "          <rdf:li>2.3</rdf:li>\n        </rdf:Seq>\n      </hdrgm:GainMapMax>\n"
    "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n" + PacketEnd;

// A real picture's tables, frame and scan: SOI, its segments other than
// APPn and COM, and all from its first SOS through its EOI.
Bytes pictureOf(const Bytes &jpegBytes)
{
    std::size_t end = 0;
    Bytes picture = hex("ffd8");
    for (const Segment &s : segmentsOf(jpegBytes, &end)) {
        const std::uint8_t m = std::uint8_t(s.bytes[1]);
        if (m == 0xDA)
            return picture + jpegBytes.substr(s.offset, end - s.offset);
        if (m != 0xFE && (m < 0xE0 || m > 0xEF))
            picture += s.bytes;
    }
    return {};
}

// The MPF APP2 of two images, big-endian: 90 bytes, as phones write it.
Bytes mpfSegment(std::uint32_t primarySize, std::uint32_t gainMapSize, std::uint32_t gainMapOffset)
{
    const Bytes tiff = lit("MM\0*") + be32(8) + be16(3) + be16(0xB000) + be16(7) + be32(4) + "0100" + be16(0xB001)
        + be16(4) + be32(1) + be32(2) + be16(0xB002) + be16(7) + be32(32) + be32(50) + be32(0)
        + be32s({0x00030000, primarySize, 0, 0, 0, gainMapSize, gainMapOffset, 0});
    return seg(0xE2, lit("MPF\0") + tiff);
}

struct MadeFile {
    Bytes bytes;
    Bytes primaryPicture; // the primary's picture alone, SOI first
    Bytes gainMapPicture; // the gain map's
};

// A gain-map JPEG from the two pictures of a corpus file: the primary with
// Exif, XMP, an ISO 21496-1 version segment (iso) and its MPF, then the
// gain map with Exif, its XMP, the ISO metadata (iso) and a comment; then,
// with a video, a motion photo's video.
MadeFile madeGainMapFile(bool iso, const Bytes &video = {})
{
    const fs::path source = fs::u8path(VANTELLE_CORPUS_DIR) / "hdr/uhdr-made-gainmap-pq.jpg";
    const Bytes original = readFile(source);
    std::size_t primaryEnd = 0;
    segmentsOf(original, &primaryEnd);
    const Bytes primaryPicture = pictureOf(original).substr(2);
    const Bytes gainMapPicture = pictureOf(original.substr(primaryEnd)).substr(2);
    REQUIRE(!primaryPicture.empty());
    REQUIRE(!gainMapPicture.empty());
    const Bytes isoVersion = seg(0xE2, IsoId + hex("0000 0000"));
    const Bytes isoMetadata = seg(0xE2, IsoId + hex("0000 0000 40 0000 0000 0000 0000 0001 0000 0000 0000 0001 0000 0001"));
    const Bytes gainMap = hex("ffd8") + exifSegment("SN-GAINMAP-0002") + xmpSegment(GainMapXmp)
        + (iso ? isoMetadata : Bytes()) + seg(0xFE, "gain map by HDR-Phone") + gainMapPicture;
    const Bytes head = hex("ffd8") + exifSegment("SN-PRIMARY-0001") + xmpSegment(primaryXmp(gainMap.size()))
        + (iso ? isoVersion : Bytes());
    const std::uint32_t primarySize = std::uint32_t(head.size() + 90 + primaryPicture.size());
    const std::uint32_t tiffStart = std::uint32_t(head.size() + 8);
    const Bytes primary = head + mpfSegment(primarySize, std::uint32_t(gainMap.size()), primarySize - tiffStart)
        + primaryPicture;
    REQUIRE(primary.size() == primarySize);
    return {primary + gainMap + video, hex("ffd8") + primaryPicture, hex("ffd8") + gainMapPicture};
}

const Bytes Video = be32(20) + "ftypisom" + be32(0) + "isom" + be32(16) + "mdat" + "frames!!";

// What no cleaned file may hold: the made files' and the corpus's camera,
// serial numbers, creator, creator tool, comment and GPS.
const char *const Secrets[] = {"Pixel", "SN-PRIMARY", "SN-GAINMAP", "SN-HDR-4711", "Jane Doe", "GPSLatitude",
                               "Pixel Camera", "by HDR-Phone", "2024:05:01", "MotionPhoto", "ftypisom"};

void checkNoSecrets(const Bytes &cleaned)
{
    for (const char *secret : Secrets)
        CHECK_MESSAGE(cleaned.find(secret) == Bytes::npos, secret);
    // An Exif only where it carries Apple's HDR headroom, in a maker note of its own.
    const Bytes exif = segmentsWith(cleaned, 0xE1, lit("Exif\0"));
    CHECK((exif.empty() || (exif.size() < 300 && exif.find(lit("Apple iOS\0")) != Bytes::npos)));
}

std::vector<std::pair<std::string, Bytes>> gainMapFiles()
{
    std::vector<std::pair<std::string, Bytes>> files;
    const fs::path corpus = fs::u8path(VANTELLE_CORPUS_DIR);
    for (const char *name : {"hdr/uhdr-apple_gainmap_new.jpg", "hdr/uhdr-apple_gainmap_old.jpg",
                             "hdr/uhdr-made-gainmap-exif-gps.jpg", "hdr/uhdr-made-gainmap-pq.jpg",
                             "jpeg/libavif-paris_exif_xmp_icc_gainmap_bigendian.jpg",
                             "jpeg/libavif-seine_sdr_gainmap_srgb.jpg"}) {
        files.push_back({name, readFile(corpus / name)});
        REQUIRE_MESSAGE(files.back().second.size() > 1000, name);
    }
    files.push_back({"made, with ISO 21496-1", madeGainMapFile(true).bytes});
    files.push_back({"made, without ISO 21496-1", madeGainMapFile(false).bytes});
    files.push_back({"made, with a motion photo's video", madeGainMapFile(true, Video).bytes});
    return files;
}

std::string labelsOf(const vantelle::Plan &plan)
{
    std::string text;
    for (const vantelle::RemovedPart &part : plan.removed)
        text += part.label + " " + std::to_string(part.size) + "; ";
    for (const vantelle::KeptPart &part : plan.kept)
        text += std::string(part.how == vantelle::KeptPart::How::Kept ? "kept: " : "written: ") + part.label + " "
            + std::to_string(part.size) + "; ";
    return text;
}

} // namespace

TEST_CASE("gain maps by default: the gain map, its MPF and its XMP go; the primary stays alone")
{
    for (const auto &[name, input] : gainMapFiles()) {
        CAPTURE(name);
        std::error_code error;
        const vantelle::Plan plan = planWith(input, PlanChoices(), error);
        REQUIRE(!error);
        CHECK(partitionError(plan).empty());
        const Bytes out = outputOf(plan, input);
        std::size_t end = 0;
        const std::vector<Segment> segments = segmentsOf(out, &end);
        CHECK(end == out.size()); // nothing after the primary's EOI
        for (const Segment &s : segments)
            CHECK((std::uint8_t(s.bytes[1]) < 0xE0 || std::uint8_t(s.bytes[1]) == 0xEE)); // no APPn but Adobe's, no COM
        const Layout source = layoutOf(input, false);
        REQUIRE_MESSAGE(source.why.empty(), source.why);
        const std::string labels = labelsOf(plan);
        CHECK(labels.find("gain map JPEG " + std::to_string(source.gainMap.size()) + "; ") != std::string::npos);
        CHECK(labels.find("APP2 MPF 90; ") != std::string::npos);
        CHECK(plan.kept.empty());
        checkNoSecrets(out);
    }
}

TEST_CASE("keeping HDR: the MPF finds the cleaned gain map, the ISO segments stay, the XMP holds the gain-map fields")
{
    for (const auto &[name, input] : gainMapFiles()) {
        CAPTURE(name);
        std::error_code error;
        const vantelle::Plan plan = planWith(input, keepingHdr(), error);
        REQUIRE(!error);
        CHECK(partitionError(plan).empty());
        const Bytes out = outputOf(plan, input);
        const Layout source = layoutOf(input, false);
        const Layout cleaned = layoutOf(out);
        REQUIRE(source.why.empty());
        REQUIRE_MESSAGE(cleaned.why.empty(), cleaned.why);
        // Every ISO 21496-1 segment, byte for byte, in its image.
        CHECK(segmentsWith(cleaned.primary, 0xE2, IsoId) == segmentsWith(source.primary, 0xE2, IsoId));
        CHECK(segmentsWith(cleaned.gainMap, 0xE2, IsoId) == segmentsWith(source.gainMap, 0xE2, IsoId));
        // The gain map's XMP keeps what the source's said of the gain map,
        // the primary's names the gain map's new length.
        for (const Bytes *image : {&cleaned.primary, &cleaned.gainMap}) {
            const Bytes sourceXmp = segmentsWith(image == &cleaned.primary ? source.primary : source.gainMap, 0xE1,
                                                 Bytes(XmpId, sizeof XmpId));
            const Bytes xmp = segmentsWith(*image, 0xE1, Bytes(XmpId, sizeof XmpId));
            const Bytes expected = vantelle::gainMapXmp(data(sourceXmp) + 4 + sizeof XmpId,
                                                        sourceXmp.empty() ? 0 : sourceXmp.size() - 4 - sizeof XmpId,
                                                        cleaned.gainMap.size());
            CHECK(xmp == (expected.empty() ? Bytes() : xmpSegment(expected)));
        }
        checkNoSecrets(out);
        // Cleaned again, with or without the choice on, nothing changes more.
        CHECK(cleanedWith(out, keepingHdr()) == out);
        CHECK(cleanedWith(out, PlanChoices()) == cleanedWith(input, PlanChoices()));
    }
}

TEST_CASE("keeping HDR: the made file's written XMP, listing and pictures")
{
    const MadeFile made = madeGainMapFile(true, Video);
    std::error_code error;
    const vantelle::Plan plan = planWith(made.bytes, keepingHdr(), error);
    REQUIRE(!error);
    const Bytes out = outputOf(plan, made.bytes);
    const Layout cleaned = layoutOf(out);
    REQUIRE_MESSAGE(cleaned.why.empty(), cleaned.why);
    CHECK(segmentsWith(cleaned.primary, 0xE1, Bytes(XmpId, sizeof XmpId))
          == xmpSegment(writtenPrimaryXmp(cleaned.gainMap.size())));
    CHECK(segmentsWith(cleaned.gainMap, 0xE1, Bytes(XmpId, sizeof XmpId)) == xmpSegment(WrittenGainMapXmp));
    // The pictures themselves are the source's, byte for byte.
    CHECK(pictureOf(cleaned.primary) == made.primaryPicture);
    CHECK(pictureOf(cleaned.gainMap) == made.gainMapPicture);
    const std::string xmpSize = std::to_string(xmpSegment(writtenPrimaryXmp(cleaned.gainMap.size())).size());
    const std::string mapXmpSize = std::to_string(xmpSegment(WrittenGainMapXmp).size());
    const std::string labels = labelsOf(plan);
    CHECK(labels.find("APP1 Exif ") == 0);
    for (const std::string &label :
         {"written: APP1 XMP gain-map fields " + xmpSize + "; ", std::string("kept: APP2 ISO 21496-1 36; "),
          std::string("written: APP2 MPF, offsets rewritten 90; "),
          "kept: gain map JPEG " + std::to_string(cleaned.gainMap.size()) + "; ",
          "written: gain map APP1 XMP gain-map fields " + mapXmpSize + "; ", std::string("kept: gain map APP2 ISO 21496-1 "),
          std::string("gain map APP1 Exif "), std::string("gain map COM comment "),
          std::string("appended MP4 video 36; ")})
        CHECK_MESSAGE(labels.find(label) != std::string::npos, label, " in ", labels);
}

TEST_CASE("keeping HDR and the credit: one XMP packet holds both, the MPF still finds the gain map")
{
    const MadeFile made = madeGainMapFile(false);
    PlanChoices choices = keepingHdr();
    choices.keepCredit = true;
    std::error_code error;
    const vantelle::Plan plan = planWith(made.bytes, choices, error);
    REQUIRE(!error);
    const Bytes out = outputOf(plan, made.bytes);
    const Layout cleaned = layoutOf(out);
    REQUIRE_MESSAGE(cleaned.why.empty(), cleaned.why);
    // Readers take the first XMP packet: a second one would hide the gain
    // map from an HDR decoder or the credit from a photo library.
    const Bytes xmpId(XmpId, sizeof XmpId);
    const std::vector<Segment> segments = segmentsOf(cleaned.primary);
    const auto xmps =
        std::count_if(segments.begin(), segments.end(), [&](const Segment &s) { return s.is(0xE1, xmpId); });
    CHECK(xmps == 1);
    const Bytes xmp = segmentsWith(cleaned.primary, 0xE1, xmpId);
    CHECK(xmp.find("hdrgm:Version=\"1.0\"") != Bytes::npos);
    CHECK(xmp.find("Item:Length=\"" + std::to_string(cleaned.gainMap.size()) + "\"") != Bytes::npos);
    CHECK(xmp.find("<rdf:li>Jane Doe</rdf:li>") != Bytes::npos);
    CHECK(xmp.find("GPSLatitude") == Bytes::npos);
    CHECK(pictureOf(cleaned.primary) == made.primaryPicture);
    CHECK(pictureOf(cleaned.gainMap) == made.gainMapPicture);
    CHECK(cleanedWith(out, choices) == out);
}

TEST_CASE("keeping HDR: without a gain map the MPF can find, the file is cleaned as by default")
{
    const MadeFile made = madeGainMapFile(true);
    const std::size_t mpfAt = made.bytes.find(lit("MPF\0")) - 4;
    const std::size_t gainMapAt = made.bytes.find(hex("ffd8"), 2);
    auto withEntry = [&](std::uint32_t offset) {
        Bytes bytes = made.bytes;
        bytes.replace(mpfAt + 8 + 50 + 16 + 8, 4, be32(offset));
        return bytes;
    };
    const std::uint32_t right = std::uint32_t(gainMapAt - mpfAt - 8);
    REQUIRE(withEntry(right) == made.bytes);
    Bytes noGainMapMarks = made.bytes;
    const std::size_t xmpAt = noGainMapMarks.find("GainMap\"");
    noGainMapMarks.replace(xmpAt, 7, "Depth__");
    const std::size_t mapXmpAt = noGainMapMarks.find("hdr-gain-map", gainMapAt);
    noGainMapMarks.replace(mapXmpAt, 12, "not-gain-map");
    noGainMapMarks.replace(noGainMapMarks.find(IsoId, gainMapAt), 3, "urx");
    Bytes damagedGainMap = made.bytes;
    damagedGainMap.replace(damagedGainMap.find(hex("fffe"), gainMapAt) + 2, 2, hex("ffff")); // its comment runs past the end
    const struct {
        const char *name;
        Bytes input;
    } cases[] = {
        {"the entry points inside the primary", withEntry(right - 1000)},
        {"the entry points past the end", withEntry(right + 1000000)},
        {"the entry points one byte off", withEntry(right + 1)},
        {"nothing says the second image is a gain map", noGainMapMarks},
        {"the gain map is damaged", damagedGainMap},
    };
    for (const auto &c : cases) {
        CAPTURE(c.name);
        const Bytes out = cleanedWith(c.input, keepingHdr());
        CHECK(out == cleanedWith(c.input, PlanChoices()));
        CHECK(out.find(lit("MPF\0")) == Bytes::npos);
        CHECK(out.find(hex("ffd8"), 2) == Bytes::npos);
    }
}

// HEIF and AVIF keep a gain map as a picture, with or without the choice:
// a tmap item (ISO 21496-1, its metadata in the item) and an auxiliary
// image of a gain-map type stay with their item entries and properties.
TEST_CASE("heif gain maps: the tmap item and the gain-map auxiliary image stay")
{
    const struct {
        const char *name;
        const char *mark; // the item type or auxiliary type naming the gain map
        std::size_t count;
    } cases[] = {
        {"heif/libavif-colors_hdr_p3.avif", "urn:com:photo:aux:hdrgainmap", 1},
        {"heif/libavif-seine_sdr_gainmap_srgb_icc.avif", "tmap", 2},
        {"heif/pillowheif-aux_YCbCr.heic", "tmap", 2},
        {"heif/pillowheif-aux_YCbCr.heic", "urn:com:samsung:photo:2024:aux:hdrgainmap", 1},
        {"heif/pillowheif-pug.heic", "urn:com:apple:photo:2020:aux:hdrgainmap", 1},
    };
    const auto count = [](const Bytes &bytes, const std::string &mark) {
        std::size_t n = 0;
        for (std::size_t at = bytes.find(mark); at != Bytes::npos; at = bytes.find(mark, at + 1))
            ++n;
        return n;
    };
    for (const auto &c : cases) {
        CAPTURE(c.name);
        CAPTURE(c.mark);
        const Bytes input = readFile(fs::u8path(VANTELLE_CORPUS_DIR) / c.name);
        REQUIRE(count(input, c.mark) == c.count);
        for (const PlanChoices &choices : {PlanChoices(), keepingHdr()}) {
            std::error_code error;
            const vantelle::Plan plan = planWith(input, choices, error);
            REQUIRE(!error);
            CHECK(count(outputOf(plan, input), c.mark) == c.count);
            // Of the items, only metadata goes.
            for (const vantelle::RemovedPart &part : plan.removed) {
                if (part.label.rfind("item ", 0) != 0)
                    continue;
                const bool metadata = part.label == "item Exif" || part.label == "item XMP"
                    || part.label == "item thumbnail" || part.label == "item names";
                CHECK_MESSAGE(metadata, part.label);
            }
        }
    }
}

TEST_CASE("mpf: the index read and rewritten")
{
    const Bytes big = lit("MM\0*") + be32(8) + be16(3) + be16(0xB000) + be16(7) + be32(4) + "0100" + be16(0xB001)
        + be16(4) + be32(1) + be32(3) + be16(0xB002) + be16(7) + be32(48) + be32(50) + be32(0)
        + be32s({0x20030000, 5000, 0, 0x00020003, 0x00020000, 700, 4000, 0, 0, 300, 4700, 0});
    SUBCASE("three images; the second dropped, the third moved up and renumbered")
    {
        vantelle::mpf::Index index;
        REQUIRE(vantelle::mpf::readIndex(data(big), big.size(), index));
        REQUIRE(index.entries.size() == 3);
        CHECK(index.entries[1].offset == 4000);
        CHECK(index.entries[0].dependent1 == 2);
        CHECK(index.entries[0].dependent2 == 3);
        std::vector<std::uint8_t> tiff(big.begin(), big.end());
        REQUIRE(vantelle::mpf::rewrite(tiff, index, {{true, 4100, 0}, {false, 0, 0}, {true, 250, 4092}}));
        const Bytes expected = lit("MM\0*") + be32(8) + be16(3) + be16(0xB000) + be16(7) + be32(4) + "0100"
            + be16(0xB001) + be16(4) + be32(1) + be32(2) + be16(0xB002) + be16(7) + be32(32) + be32(50) + be32(0)
            + be32s({0x20030000, 4100, 0, 0x00000002, 0, 250, 4092, 0, 0, 0, 0, 0});
        CHECK(Bytes(tiff.begin(), tiff.end()) == expected);
        CHECK(!vantelle::mpf::rewrite(tiff, index, {{true, 1ull << 32, 0}, {false, 0, 0}, {true, 1, 1}}));
        CHECK(Bytes(tiff.begin(), tiff.end()) == expected);
        CHECK(!vantelle::mpf::rewrite(tiff, index, {{true, 1, 0}}));
    }
    SUBCASE("little-endian")
    {
        const Bytes little = lit("II*\0") + hex("08000000 0100 02b0 0700 20000000 1a000000 00000000")
            + hex("00000300 e8030000 00000000 0000 0000") + hex("00000000 64000000 d0070000 0000 0000");
        vantelle::mpf::Index index;
        REQUIRE(vantelle::mpf::readIndex(data(little), little.size(), index));
        REQUIRE(index.entries.size() == 2);
        CHECK(index.entries[1].size == 100);
        CHECK(index.entries[1].offset == 2000);
        std::vector<std::uint8_t> tiff(little.begin(), little.end());
        REQUIRE(vantelle::mpf::rewrite(tiff, index, {{true, 900, 0}, {true, 90, 1800}}));
        CHECK(Bytes(tiff.begin(), tiff.end()).substr(26) == hex("00000300 84030000 00000000 0000 0000 00000000 5a000000 08070000 0000 0000"));
    }
    SUBCASE("what is no index")
    {
        const struct {
            const char *name;
            Bytes tiff;
        } cases[] = {
            {"empty", Bytes()},
            {"no TIFF header", lit("XX\0*") + big.substr(4)},
            {"the IFD past the end", big.substr(0, 4) + be32(5000) + big.substr(8)},
            {"entries past the end", big.substr(0, 80)},
            {"no MP Entry tag", big.substr(0, 34) + be16(0xB003) + big.substr(36)},
            {"an entry count not a multiple of 16", big.substr(0, 38) + be32(47) + big.substr(42)},
        };
        for (const auto &c : cases) {
            CAPTURE(c.name);
            vantelle::mpf::Index index;
            CHECK(!vantelle::mpf::readIndex(data(c.tiff), c.tiff.size(), index));
        }
    }
}

TEST_CASE("what a photo gives away: an HDR gain map, a depth map, a motion photo's video")
{
    const Bytes bigVideo = be32(20) + "ftypisom" + be32(0) + "isom" + be32(2300008) + "mdat" + Bytes(2300000, 'v');
    // A depth map: an image the MPF index types as disparity (0x020002),
    // appended to the picture, or Google's depth fields in the XMP (the
    // image itself then in the extended XMP).
    const Bytes blueSquare = readFile(fs::u8path(VANTELLE_CORPUS_DIR) / "jpeg/exifsamples-BlueSquare.jpg");
    const auto withDepthMpf = [&](std::uint32_t secondType) {
        Bytes mpf = mpfSegment(std::uint32_t(blueSquare.size() + 90), std::uint32_t(blueSquare.size()),
                               std::uint32_t(blueSquare.size() + 90 - 2 - 8));
        mpf.replace(4 + 4 + 50 + 16, 4, be32(secondType));
        return blueSquare.substr(0, 2) + mpf + blueSquare.substr(2) + blueSquare;
    };
    const Bytes googleDepth = xmpSegment(RdfOpen + "<rdf:Description rdf:about=\"\" "
                                         "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" "
                                         "GDepth:Format=\"RangeInverse\" GDepth:Mime=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>");
    const struct {
        const char *name;
        Bytes input;
        std::vector<std::string> shown;
    } cases[] = {
        {"a gain map", madeGainMapFile(true).bytes, {"HDR gain map"}},
        {"a gain map and a video", madeGainMapFile(true, bigVideo).bytes, {"HDR gain map", "motion photo: 2.3 MB video"}},
        {"a video alone", readFile(fs::u8path(VANTELLE_CORPUS_DIR) / "jpeg/exifsamples-BlueSquare.jpg") + Video,
         {"motion photo: 1 KB video"}},
        {"an MPF disparity image", withDepthMpf(0x00020002), {"depth map"}},
        {"an MPF large thumbnail is none", withDepthMpf(0x00010001), {}},
        {"Google's depth XMP", blueSquare.substr(0, 2) + googleDepth + blueSquare.substr(2), {"depth map"}},
        {"both, named once", withDepthMpf(0x00020002).insert(2, googleDepth), {"depth map"}},
    };
    for (const auto &c : cases) {
        CAPTURE(c.name);
        for (const PlanChoices &choices : {PlanChoices(), keepingHdr()}) {
            std::error_code error;
            const vantelle::Plan plan = planWith(c.input, choices, error);
            REQUIRE(!error);
            const vantelle::MemorySource source(data(c.input), c.input.size());
            vantelle::Disclosure disclosure;
            REQUIRE(!vantelle::disclose(source, plan, disclosure));
            std::vector<std::string> shown;
            for (const vantelle::TellingField &field : disclosure.fields) {
                if (field.what == vantelle::Telling::Embedded)
                    shown.push_back(field.value);
            }
            CHECK(shown == c.shown);
        }
    }
}

namespace {

// The samples djpeg decodes from a JPEG; empty when it cannot.
std::string samplesOf(const fs::path &folder, const Bytes &jpegBytes)
{
    const fs::path file = folder / "decode.jpg";
    writeFile(file, jpegBytes);
    return commandOutput("djpeg -pnm " + shellQuoted(file) + " 2>/dev/null");
}

// What exiftool reads of the telling tags, in every image of the file it
// finds, the MPF's second image included (-ee).
std::string tellingTags(const fs::path &folder, const Bytes &bytes)
{
    const fs::path file = folder / "telling.jpg";
    writeFile(file, bytes);
    return commandOutput("exiftool -q -q -ee -a -s -G1 -GPS:all -XMP-exif:all -Make -Model -SerialNumber "
                         "-BodySerialNumber -DateTimeOriginal -CreateDate -ModifyDate -Artist -Creator -Comment "
                         "-Software -CreatorTool "
                         + shellQuoted(file) + " 2>&1");
}

// Apple's HDR headroom as exiftool reads it from the maker note.
std::string appleHeadroom(const fs::path &folder, const Bytes &bytes)
{
    const fs::path file = folder / "headroom.jpg";
    writeFile(file, bytes);
    return commandOutput("exiftool -q -q -s -G1 -Apple:HDRHeadroom -Apple:HDRGain " + shellQuoted(file) + " 2>&1");
}

} // namespace

// djpeg decodes both images of the cleaned file to the source's samples,
// and the primary alone by default; exiftool finds nothing telling in
// either image, and Apple's HDR headroom as it was.
TEST_CASE("real gain-map files: djpeg decodes the same pictures, exiftool reads nothing telling")
{
    if (commandOutput("for t in djpeg exiftool; do command -v $t; done | wc -l") != "2\n") {
        MESSAGE("djpeg or exiftool missing: not checked");
        return;
    }
    TempFolder work;
    for (const auto &[name, input] : gainMapFiles()) {
        CAPTURE(name);
        const Layout source = layoutOf(input, false);
        REQUIRE(source.why.empty());
        const std::string primarySamples = samplesOf(work.path(), source.primary);
        const std::string gainMapSamples = samplesOf(work.path(), source.gainMap);
        REQUIRE(!primarySamples.empty());
        REQUIRE(!gainMapSamples.empty());
        CHECK(!tellingTags(work.path(), input).empty());

        const Bytes plain = cleanedWith(input, PlanChoices());
        CHECK(samplesOf(work.path(), plain) == primarySamples);
        CHECK(tellingTags(work.path(), plain).empty());

        const Bytes hdr = cleanedWith(input, keepingHdr());
        const Layout cleaned = layoutOf(hdr);
        REQUIRE_MESSAGE(cleaned.why.empty(), cleaned.why);
        CHECK(samplesOf(work.path(), cleaned.primary) == primarySamples);
        CHECK(samplesOf(work.path(), cleaned.gainMap) == gainMapSamples);
        CHECK(tellingTags(work.path(), hdr) == "");
        CHECK(tellingTags(work.path(), cleaned.gainMap) == "");
        const std::string headroom = appleHeadroom(work.path(), input);
        CHECK(appleHeadroom(work.path(), hdr) == headroom);
        CHECK(appleHeadroom(work.path(), plain).empty());
        if (name.find("apple") != std::string::npos)
            CHECK(headroom.find("HDRHeadroom") != std::string::npos);
    }
}
