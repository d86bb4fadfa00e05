// Motion photos: a JPEG with an MP4 appended, announced by the XMP (Google's
// MotionPhoto with its container directory, or the older MicroVideo). By
// default the video goes as any appended file; keeping it keeps the video
// the XMP announces, cleaned as a movie, with a new XMP giving the cleaned
// length. Crafted files check the bytes against the movie planner's own
// output; real ones (a corpus photo, ffmpeg's movies) are checked by djpeg,
// ffmpeg and exiftool (label "tools").
#include <doctest/doctest.h>
#include "printing.h"

#include "bytes.h"
#include "moviefiles.h"
#include "plans.h"
#include "sampleimages.h"
#include "shellcommand.h"
#include "tempfolder.h"

#include "disclosing.h"
#include "exif/motionxmp.h"
#include "model/disclosure.h"
#include "formats/jpegscan.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using vantelle::MotionFacts;
using vantelle::PlanChoices;

const char XmpId[] = "http://ns.adobe.com/xap/1.0/";

enum class Kind { MotionPhoto, MicroVideo };

// A packet as a phone writes it: the announcement, with a place and a
// creator beside it that must not stay.
Bytes sourcePacket(Kind kind, std::uint64_t announced, const std::string &primaryMime = "image/jpeg")
{
    const std::string length = std::to_string(announced);
    std::string description =
        "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\""
        " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
        " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
        " exif:GPSLatitude=\"48,51.5N\" GCamera:MotionPhotoPresentationTimestampUs=\"433000\"";
    if (kind == Kind::MotionPhoto)
        description += " GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\">"
                       "<Container:Directory><rdf:Seq>"
                       "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"" + primaryMime + "\""
                       " Item:Semantic=\"Primary\" Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>"
                       "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\""
                       " Item:Semantic=\"MotionPhoto\" Item:Length=\"" + length + "\" Item:Padding=\"0\"/></rdf:li>"
                       "</rdf:Seq></Container:Directory>";
    else
        description += " GCamera:MicroVideo=\"1\" GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\""
            + length + "\">";
    description += "<dc:creator><rdf:Seq><rdf:li>Jane Roe</rdf:li></rdf:Seq></dc:creator></rdf:Description>";
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" + description
        + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

Bytes xmpSegment(const Bytes &packet)
{
    return seg(0xE1, Bytes(XmpId, sizeof XmpId) + packet);
}

// The photo (a JPEG starting with SOI) with the packet's segment right after SOI.
Bytes withXmp(const Bytes &photo, const Bytes &packet)
{
    return photo.substr(0, 2) + xmpSegment(packet) + photo.substr(2);
}

// A phone's short movie: video and sound, the place in the user data.
MovieFile phoneMovie(bool withPlace)
{
    MovieFile m;
    MovieTrack video;
    video.chunks = {Bytes(40, 'V'), Bytes(30, 'v')};
    MovieTrack sound;
    sound.id = 2;
    sound.handler = "soun";
    sound.entry = "mp4a";
    sound.chunks = {Bytes(12, 'A'), Bytes(12, 'a')};
    m.tracks = {video, sound};
    if (withPlace)
        m.moovExtra = movieBox("udta", movieBox("\xA9xyz", "\0\x13\x15\xC7+48.8584+002.2945/"));
    return m;
}

// The JPEG's segments before its first EOI, APP1 XMP ones joined in xmp,
// the rest and all after the EOI in the rest.
void splitXmp(const Bytes &file, Bytes &xmp, Bytes &rest)
{
    xmp.clear();
    rest.clear();
    std::size_t done = 0;
    for (const jpeg::Element &e : jpeg::scan(data(file), file.size())) {
        const std::size_t at = std::size_t(e.offset + e.fill);
        const bool isXmp = e.kind == jpeg::Kind::Segment && file.compare(at + 4, sizeof XmpId, Bytes(XmpId, sizeof XmpId)) == 0
            && std::uint8_t(file[at + 1]) == 0xE1;
        (isXmp ? xmp : rest) += file.substr(std::size_t(e.offset), std::size_t(e.size));
        done = std::size_t(e.offset + e.size);
        if (e.kind == jpeg::Kind::Marker && std::uint8_t(file[at + 1]) == jpeg::M_EOI)
            break;
    }
    rest += file.substr(done);
}

// The XMP packets a file holds, joined.
Bytes xmpOf(const Bytes &file)
{
    Bytes xmp, rest;
    splitXmp(file, xmp, rest);
    return xmp;
}

MotionFacts factsOf(const Bytes &file)
{
    const Bytes xmp = xmpOf(file);
    const std::size_t header = 4 + sizeof XmpId;
    return xmp.size() < header ? MotionFacts() : vantelle::readMotionXmp(data(xmp) + header, xmp.size() - header);
}

bool hasKept(const vantelle::Plan &plan, const std::string &label, std::uint64_t size)
{
    for (const vantelle::KeptPart &part : plan.kept) {
        if (part.label == label && part.size == size)
            return true;
    }
    return false;
}

// An Ultra HDR photo made a motion photo: its XMP packet, indentation
// taken out so that the segment keeps its size (the MPF's sizes stay
// true), announces a video of announced bytes after the gain map, and
// names a creator.
Bytes hdrMotionPhoto(const Bytes &hdrPhoto, Kind kind, std::uint64_t announced)
{
    const std::size_t id = hdrPhoto.find(Bytes(XmpId, sizeof XmpId));
    REQUIRE(id != Bytes::npos);
    const std::size_t start = id + sizeof XmpId;
    const std::size_t end = id - 4 + 2 + (std::uint8_t(hdrPhoto[id - 2]) << 8 | std::uint8_t(hdrPhoto[id - 1]));
    Bytes packet;
    bool space = false;
    for (std::size_t i = start; i < end; ++i) {
        const char c = hdrPhoto[i];
        const bool blank = c == ' ' || c == '\n';
        if (!(blank && space))
            packet += blank ? ' ' : c;
        space = blank;
    }
    for (std::size_t at = packet.find("> <"); at != Bytes::npos; at = packet.find("> <", at))
        packet.erase(at + 1, 1);
    const Bytes toolkit = " x:xmptk=\"Adobe XMP Core 5.1.2\"";
    REQUIRE(packet.find(toolkit) != Bytes::npos);
    packet.erase(packet.find(toolkit), toolkit.size());
    const auto insert = [&packet](const Bytes &before, const Bytes &text) {
        const std::size_t at = packet.find(before);
        REQUIRE(at != Bytes::npos);
        packet.insert(at, text);
    };
    const std::string length = std::to_string(announced);
    insert("hdrgm:Version", "xmlns:G=\"http://ns.google.com/photos/1.0/camera/\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        + (kind == Kind::MotionPhoto ? "G:MotionPhoto=\"1\" " : "G:MicroVideo=\"1\" G:MicroVideoOffset=\"" + length + "\" "));
    insert("</rdf:Description>", "<dc:creator><rdf:Seq><rdf:li>Jane Roe</rdf:li></rdf:Seq></dc:creator>");
    if (kind == Kind::MotionPhoto)
        insert("</rdf:Seq>", "<rdf:li><Container:Item Item:Semantic=\"MotionPhoto\" Item:Length=\"" + length
                                 + "\"/></rdf:li>");
    REQUIRE(packet.size() <= end - start);
    packet.resize(end - start, ' ');
    return hdrPhoto.substr(0, start) + packet + hdrPhoto.substr(end);
}

struct Case {
    Kind kind;
    bool keep;
    int lengthError; // announced length minus the video's
    bool credit;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (Kind kind : {Kind::MotionPhoto, Kind::MicroVideo})
        for (bool keep : {true, false})
            for (int lengthError : {0, 1, -1})
                for (bool credit : {false, true})
                    cases.push_back({kind, keep, lengthError, credit});
    return cases;
}

std::string nameOf(const Case &c)
{
    return std::string(c.kind == Kind::MotionPhoto ? "MotionPhoto" : "MicroVideo") + (c.keep ? " kept" : " default")
        + " length" + (c.lengthError == 0 ? " right" : c.lengthError > 0 ? " +1" : " -1")
        + (c.credit ? " with credit" : "");
}

} // namespace

// Kept, the file is the cleaned picture, one new XMP, and the cleaned video
// the movie planner makes of the video alone, ending the file as the XMP
// says; the listing names both. Not kept, or not where the XMP says, the
// video goes and the picture is cleaned as it would be without it.
TEST_CASE("motion photos: the announced video kept cleaned, or gone as any appended file")
{
    const Bytes photo = SOI + APP0_JFIF + seg(0xE1, lit("Exif\0\0GPS 52N 13E")) + BODY + EOI;
    const Bytes video = movieBytes(phoneMovie(true));
    const Bytes cleanVideo = movieBytes(phoneMovie(false));
    for (const Case &c : allCases()) {
        CAPTURE(nameOf(c));
        const Bytes picture = withXmp(photo, sourcePacket(c.kind, video.size() + std::uint64_t(std::int64_t(c.lengthError))));
        const Bytes input = picture + video;
        PlanChoices choices;
        choices.keepMotion = c.keep;
        choices.keepCredit = c.credit;
        PlanChoices withoutMotion = choices;
        withoutMotion.keepMotion = false;
        std::error_code error;
        const vantelle::Plan plan = planWith(input, choices, error);
        REQUIRE(!error);
        const Bytes out = outputOf(plan, input);
        const bool kept = c.keep && c.lengthError == 0;
        if (!kept) {
            CHECK(out == cleanedWith(picture, withoutMotion));
            CHECK(removedOf(plan).find("appended MP4 video@" + std::to_string(picture.size())) != std::string::npos);
            CHECK(factsOf(out).kind == MotionFacts::Kind::None);
            continue;
        }
        REQUIRE(out.size() > cleanVideo.size());
        CHECK(out.substr(out.size() - cleanVideo.size()) == cleanVideo);
        // The picture as cleaned without the video, bar the one XMP written.
        Bytes xmp, rest, plainXmp, plainRest;
        splitXmp(out.substr(0, out.size() - cleanVideo.size()), xmp, rest);
        splitXmp(cleanedWith(picture, withoutMotion), plainXmp, plainRest);
        CHECK(rest == plainRest);
        const Bytes id(XmpId, sizeof XmpId);
        CHECK(xmp.find(id) == 4);
        CHECK(xmp.find(id, 5) == Bytes::npos); // one segment
        const MotionFacts facts = factsOf(out);
        // A MicroVideo source gets the modern form too, and keeps its own.
        CHECK(facts.kind == MotionFacts::Kind::MotionPhoto);
        CHECK(facts.microVideo == (c.kind == Kind::MicroVideo));
        CHECK(facts.videoLength == cleanVideo.size());
        CHECK((xmp.find("GCamera:MicroVideoOffset=\"" + std::to_string(cleanVideo.size()) + "\"") != Bytes::npos)
              == (c.kind == Kind::MicroVideo));
        CHECK(facts.timestampUs == "433000");
        CHECK(xmp.find("Item:Semantic=\"MotionPhoto\" Item:Length=\"" + std::to_string(cleanVideo.size()) + "\"")
              != Bytes::npos);
        CHECK((xmp.find("<rdf:li>Jane Roe</rdf:li>") != Bytes::npos) == c.credit);
        CHECK(xmp.find("GPS") == Bytes::npos);
        CHECK(hasKept(plan, "motion photo MP4 video", cleanVideo.size()));
        CHECK(hasKept(plan, c.credit ? "APP1 XMP motion photo fields, dc:creator" : "APP1 XMP motion photo fields",
                      xmp.size()));
        CHECK(removedOf(plan).find("motion photo video udta@") != std::string::npos);
        CHECK(partitionError(plan) == "");
        // The photo still tells it carries a video, kept or not.
        const vantelle::MemorySource source(data(input), input.size());
        vantelle::Disclosure disclosure;
        REQUIRE(!vantelle::disclose(source, plan, disclosure));
        const vantelle::TellingField *embedded = disclosure.find(vantelle::Telling::Embedded);
        CHECK((embedded ? embedded->value : "") == "motion photo: 1 KB video");
        CHECK(cleanedWith(out, choices) == out);
    }
}

// What keeps the video out even when keeping is chosen: it must be the
// announced movie, last in the file, and one the movie rules can clean.
TEST_CASE("motion photos: a video not as announced, or refused, goes; the photo is still cleaned")
{
    const Bytes photo = SOI + BODY + EOI;
    const Bytes video = movieBytes(phoneMovie(true));
    MovieFile fragmented = phoneMovie(true);
    fragmented.afterAll = movieBox("moof", movieFullBox("mfhd", 0, mBe32(1)));
    const Bytes fragmentedVideo = movieBytes(fragmented);
    const Bytes anotherJpeg = SOI + BODY + EOI;
    struct Trouble {
        const char *name;
        Bytes tail;        // what follows the picture's EOI
        std::uint64_t announced;
        const char *removed;
    };
    const Trouble troubles[] = {
        {"bytes after the video", video + "tail", video.size() + 4, "appended MP4 video"},
        {"bytes after the video, announced without them", video + "tail", video.size(), "appended MP4 video"},
        {"an image after the video", video + anotherJpeg, video.size() + anotherJpeg.size(), "appended MP4 video"},
        {"no video at all", Bytes("not a movie at all"), 18, "trailing data"},
        {"nothing after the picture", Bytes(), 100, ""},
        {"a fragmented movie", fragmentedVideo, fragmentedVideo.size(), "appended MP4 video"},
        {"a length past the file", video, video.size() * 100, "appended MP4 video"},
    };
    PlanChoices choices;
    choices.keepMotion = true;
    for (const Trouble &t : troubles) {
        CAPTURE(t.name);
        const Bytes picture = withXmp(photo, sourcePacket(Kind::MotionPhoto, t.announced));
        const Bytes input = picture + t.tail;
        std::error_code error;
        const vantelle::Plan plan = planWith(input, choices, error);
        REQUIRE(!error);
        CHECK(outputOf(plan, input) == photo);
        CHECK(plan.kept.empty());
        CHECK(removedOf(plan).find(t.removed) != std::string::npos);
    }
    // A gain map ahead of the video, HDR not kept: the gain map goes, the
    // video, last and announced, stays.
    const Bytes gainMapped = withXmp(photo, sourcePacket(Kind::MotionPhoto, video.size())) + anotherJpeg + video;
    const Bytes out = cleanedWith(gainMapped, choices);
    const Bytes cleanVideo = movieBytes(phoneMovie(false));
    CHECK(out.find(anotherJpeg, photo.size()) == Bytes::npos);
    REQUIRE(out.size() > cleanVideo.size());
    CHECK(out.substr(out.size() - cleanVideo.size()) == cleanVideo);
    CHECK(factsOf(out).videoLength == cleanVideo.size());
}

// An Ultra HDR motion photo, HDR and video kept: the gain map's directory
// keeps the video's item with the cleaned video's length; a MicroVideo,
// which has no directory, goes.
TEST_CASE("motion photos with a gain map: one directory for both")
{
    const Bytes hdr = readFile(fs::u8path(VANTELLE_CORPUS_DIR) / "hdr" / "uhdr-made-gainmap-exif-gps.jpg");
    const Bytes video = movieBytes(phoneMovie(true));
    const Bytes cleanVideo = movieBytes(phoneMovie(false));
    const Bytes input = hdrMotionPhoto(hdr, Kind::MotionPhoto, video.size()) + video;
    REQUIRE(input.size() == hdr.size() + video.size());
    PlanChoices choices;
    choices.keepHdr = true;
    choices.keepMotion = true;
    for (bool credit : {false, true}) {
        CAPTURE(credit);
        choices.keepCredit = credit;
        std::error_code error;
        const vantelle::Plan plan = planWith(input, choices, error);
        REQUIRE(!error);
        const Bytes out = outputOf(plan, input);
        REQUIRE(out.size() > cleanVideo.size());
        CHECK(out.substr(out.size() - cleanVideo.size()) == cleanVideo);
        const Bytes xmp = xmpOf(out);
        CHECK(xmp.find("hdrgm:Version=\"1.0\"") != Bytes::npos);
        const MotionFacts facts = factsOf(out);
        CHECK(facts.kind == MotionFacts::Kind::MotionPhoto);
        CHECK(facts.videoLength == cleanVideo.size());
        // The gain map lies between the primary's EOI and the video.
        std::size_t primaryEnd = 0;
        for (const jpeg::Element &e : jpeg::scan(data(out), out.size())) {
            if (e.kind == jpeg::Kind::Marker && std::uint8_t(out[std::size_t(e.offset + e.fill + 1)]) == jpeg::M_EOI) {
                primaryEnd = std::size_t(e.offset + e.size);
                break;
            }
        }
        const std::size_t gainMapSize = out.size() - cleanVideo.size() - primaryEnd;
        CHECK(out.compare(primaryEnd, 2, SOI) == 0);
        CHECK(xmp.find("Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"" + std::to_string(gainMapSize))
              != Bytes::npos);
        CHECK(hasKept(plan, "motion photo MP4 video", cleanVideo.size()));
        CHECK(hasKept(plan, "gain map JPEG", gainMapSize));
        CHECK(hasKept(plan, credit ? "APP1 XMP gain-map and motion photo fields, dc:creator"
                                   : "APP1 XMP gain-map and motion photo fields", xmp.size()));
        CHECK((xmp.find("<rdf:li>Jane Roe</rdf:li>") != Bytes::npos) == credit);
        CHECK(cleanedWith(out, choices) == out);
    }
    // A MicroVideo beside a gain map: HDR stays, the video goes.
    const Bytes micro = hdrMotionPhoto(hdr, Kind::MicroVideo, video.size());
    REQUIRE(factsOf(micro).kind == MotionFacts::Kind::MicroVideo);
    choices.keepCredit = false;
    const Bytes out = cleanedWith(micro + video, choices);
    CHECK(out.find("moov") == Bytes::npos);
    CHECK(xmpOf(out).find("hdrgm:Version") != Bytes::npos);
    CHECK(factsOf(out).kind == MotionFacts::Kind::None);
}

// The reader takes the announcement as cameras and exiftool write it, and
// nothing that could point at other bytes than the video's.
TEST_CASE("motion photos: what the XMP announces")
{
    const std::string ns = " xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\""
                           " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
                           " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"";
    const auto packet = [&ns](const std::string &attributes, const std::string &body) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\"" + ns + " " + attributes + ">" + body
            + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    const auto directory = [](const std::string &lastItem) {
        return "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><Container:Item"
               " Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/></rdf:li>" + lastItem
            + "</rdf:Seq></Container:Directory>";
    };
    const std::string video = "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"MotionPhoto\""
                              " Item:Mime=\"video/mp4\" Item:Length=\"1234\"/></rdf:li>";
    using K = MotionFacts::Kind;
    struct Row {
        const char *name;
        std::string xmp;
        K kind;
        std::uint64_t length;
        const char *timestamp;
    };
    const Row rows[] = {
        {"attributes", packet("GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoPresentationTimestampUs=\"-1\"",
                              directory(video)), K::MotionPhoto, 1234, "-1"},
        {"fields as elements",
         packet("", "<GCamera:MotionPhoto>1</GCamera:MotionPhoto>" + directory(
                        "<rdf:li rdf:parseType=\"Resource\"><Item:Semantic>MotionPhoto</Item:Semantic>"
                        "<Item:Length> 99 </Item:Length><Item:Padding>0</Item:Padding></rdf:li>")),
         K::MotionPhoto, 99, ""},
        {"no MotionPhoto flag", packet("GCamera:MotionPhotoVersion=\"1\"", directory(video)), K::None, 0, ""},
        {"MotionPhoto 0", packet("GCamera:MotionPhoto=\"0\"", directory(video)), K::None, 0, ""},
        {"last item no video",
         packet("GCamera:MotionPhoto=\"1\"", directory(video + "<rdf:li><Container:Item Item:Semantic=\"Depth\""
                                                               " Item:Length=\"10\"/></rdf:li>")),
         K::None, 0, ""},
        {"padding after the video",
         packet("GCamera:MotionPhoto=\"1\"", directory("<rdf:li><Container:Item Item:Semantic=\"MotionPhoto\""
                                                       " Item:Length=\"10\" Item:Padding=\"4\"/></rdf:li>")),
         K::None, 0, ""},
        {"length no number",
         packet("GCamera:MotionPhoto=\"1\"", directory("<rdf:li><Container:Item Item:Semantic=\"MotionPhoto\""
                                                       " Item:Length=\"-10\"/></rdf:li>")),
         K::None, 0, ""},
        {"length absurd",
         packet("GCamera:MotionPhoto=\"1\"", directory("<rdf:li><Container:Item Item:Semantic=\"MotionPhoto\""
                                                       " Item:Length=\"999999999999999999\"/></rdf:li>")),
         K::None, 0, ""},
        {"no directory", packet("GCamera:MotionPhoto=\"1\"", ""), K::None, 0, ""},
        {"MicroVideo", packet("GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"5678\"", ""), K::MicroVideo, 5678, ""},
        {"MicroVideo without offset", packet("GCamera:MicroVideo=\"1\"", ""), K::None, 0, ""},
        {"a timestamp that is no number",
         packet("GCamera:MicroVideo=\"1\" GCamera:MicroVideoOffset=\"5\""
                " GCamera:MotionPhotoPresentationTimestampUs=\"1&quot;/&gt;\"", ""),
         K::MicroVideo, 5, ""},
        {"not XML", "<x:xmpmeta GCamera:MotionPhoto=\"1\"", K::None, 0, ""},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        const MotionFacts facts = vantelle::readMotionXmp(reinterpret_cast<const std::uint8_t *>(row.xmp.data()),
                                                          row.xmp.size());
        CHECK(facts.kind == row.kind);
        CHECK(facts.videoLength == row.length);
        CHECK(facts.timestampUs == row.timestamp);
    }
    // What the writer makes, the reader takes back.
    MotionFacts micro;
    micro.kind = K::MicroVideo;
    micro.timestampUs = "-1";
    const std::string written = vantelle::motionXmp(micro, 4321, "image/jpeg");
    const MotionFacts back = vantelle::readMotionXmp(reinterpret_cast<const std::uint8_t *>(written.data()),
                                                     written.size());
    CHECK(back.kind == K::MotionPhoto);
    CHECK(back.microVideo);
    CHECK(back.videoLength == 4321);
    CHECK(back.timestampUs == "-1");
    CHECK(written.find("GCamera:MicroVideoOffset=\"4321\"") != std::string::npos);
}

#ifndef _WIN32
namespace {

fs::path written(const fs::path &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// A corpus photo with GPS and ffmpeg's movies with a place, a camera and a
// date: djpeg decodes the same picture, ffmpeg reads the same packets from
// the video cut at file size - the XMP's length, exiftool finds nothing
// telling in that video and reads the announcement from the whole file.
TEST_CASE("real motion photos: djpeg, ffmpeg and exiftool read the picture, the video and the XMP")
{
    if (commandOutput("for t in djpeg ffmpeg exiftool convert heif-enc heif-convert; do command -v $t; done | wc -l")
        != "6\n") {
        FAIL("djpeg, ffmpeg, exiftool, convert, heif-enc or heif-convert missing (scripts/install-deps.sh test)");
        return;
    }
    TempFolder work;
    const fs::path made = work.path() / "made";
    REQUIRE(commandOutput("sh " + shellQuoted(fs::u8path(VANTELLE_MOVIE_SCRIPT)) + " " + shellQuoted(made) + " 2>&1")
            == "");
    const Bytes photo = readFile(fs::u8path(VANTELLE_CORPUS_DIR) / "jpeg" / "exifsamples-45-gps_ifd.jpg");
    REQUIRE(photo.size() > 1000);
    const auto pixels = [&work](const Bytes &jpegBytes) {
        return commandOutput("djpeg -pnm " + shellQuoted(written(work.path() / "decode.jpg", jpegBytes)) + " 2>&1");
    };
    const auto packets = [](const fs::path &file) {
        return commandOutput("ffmpeg -v error -i " + shellQuoted(file) + " -map 0 -c copy -f framemd5 - 2>&1");
    };
    const std::string telling = "exiftool -q -q -a -G1 -ee -s -GPS:all -Keys:all -UserData:all -ItemList:all "
                                "-XMP:all -Make -Model -Encoder -CreateDate -ModifyDate -TrackCreateDate "
                                "-TrackModifyDate -MediaCreateDate -MediaModifyDate ";
    const std::string photoPixels = pixels(photo);
    REQUIRE(photoPixels.size() > 1000);
    for (const char *movie : {"moov-first.mp4", "moov-last.mp4"}) {
        const Bytes video = readFile(made / movie);
        const std::string videoPackets = packets(made / movie);
        REQUIRE(videoPackets.find("#stream#") != std::string::npos);
        REQUIRE(commandOutput(telling + shellQuoted(made / movie)).find("2024:05:01") != std::string::npos);
        for (const Case &c : allCases()) {
            CAPTURE(movie);
            CAPTURE(nameOf(c));
            const Bytes input = withXmp(photo, sourcePacket(c.kind, video.size() + std::uint64_t(std::int64_t(c.lengthError))))
                + video;
            PlanChoices choices;
            choices.keepMotion = c.keep;
            choices.keepCredit = c.credit;
            const Bytes out = cleanedWith(input, choices);
            const fs::path file = written(work.path() / "motion.jpg", out);
            CHECK(pixels(out) == photoPixels);
            CHECK(cleanedWith(out, choices) == out);
            const std::string whole = commandOutput("exiftool -q -q -a -s3 -XMP-GCamera:MotionPhoto "
                                                      "-XMP-Container:DirectoryItemSemantic "
                                                      "-XMP-Container:DirectoryItemLength " + shellQuoted(file));
            if (!(c.keep && c.lengthError == 0)) {
                CHECK(whole == "");
                CHECK(out.find("ftyp") == Bytes::npos);
                continue;
            }
            // MotionPhoto 1; the items Primary and MotionPhoto; their lengths 0 and the video's.
            const std::size_t lengthAt = whole.rfind('\n', whole.size() - 2);
            REQUIRE(lengthAt != std::string::npos);
            const std::uint64_t length = std::stoull(whole.substr(lengthAt + 1));
            CHECK(whole == "1\nPrimary\nMotionPhoto\n0\n" + std::to_string(length) + "\n");
            REQUIRE(length < out.size());
            const fs::path cut = written(work.path() / "cut.mp4", out.substr(out.size() - std::size_t(length)));
            CHECK(packets(cut) == videoPackets);
            CHECK(commandOutput("ffmpeg -v error -i " + shellQuoted(cut) + " -f null - 2>&1") == "");
            // Only the zeroed times may be left.
            CHECK(withoutLinesEndingIn(commandOutput(telling + shellQuoted(cut)), ": 0000:00:00 00:00:00\n") == "");
            CHECK(commandOutput("exiftool -q -q -s3 -XMP-dc:Creator " + shellQuoted(file))
                  == (c.credit ? "Jane Roe\n" : ""));
            CHECK(commandOutput("exiftool -q -q -s3 -GPS:all -XMP-exif:all " + shellQuoted(file)) == "");
        }
    }

    // An Ultra HDR motion photo, both kept: exiftool follows the MPF to the
    // gain map, which ends where the video starts, and the directory gives
    // both lengths; the video's packets are ffmpeg's.
    const Bytes hdr = readFile(fs::u8path(VANTELLE_CORPUS_DIR) / "hdr" / "uhdr-made-gainmap-exif-gps.jpg");
    const Bytes video = readFile(made / "moov-first.mp4");
    PlanChoices both;
    both.keepHdr = true;
    both.keepMotion = true;
    const Bytes out = cleanedWith(hdrMotionPhoto(hdr, Kind::MotionPhoto, video.size()) + video, both);
    const fs::path file = written(work.path() / "hdr-motion.jpg", out);
    const std::string lengths = commandOutput("exiftool -q -q -a -s3 -XMP-Container:DirectoryItemLength " + shellQuoted(file));
    const std::size_t cut = lengths.find('\n');
    REQUIRE(cut != std::string::npos);
    const std::size_t gainMapSize = std::stoul(lengths.substr(0, cut));
    const std::size_t videoSize = std::stoul(lengths.substr(cut + 1));
    REQUIRE(gainMapSize + videoSize < out.size());
    const Bytes gainMap = out.substr(out.size() - videoSize - gainMapSize, gainMapSize);
    CHECK(commandOutput("exiftool -q -q -b -MPImage2 " + shellQuoted(file)) == gainMap);
    CHECK(commandOutput("exiftool -q -q -a -s3 -XMP-Container:DirectoryItemSemantic " + shellQuoted(file))
          == "Primary\nGainMap\nMotionPhoto\n");
    CHECK(packets(written(work.path() / "cut.mp4", out.substr(out.size() - videoSize))) == packets(made / "moov-first.mp4"));
    CHECK(pixels(out) == pixels(hdr));
    const Bytes sourceGainMap = commandOutput("exiftool -q -q -b -MPImage2 "
                                                + shellQuoted(written(work.path() / "hdr.jpg", hdr)));
    REQUIRE(sourceGainMap.size() > 100);
    CHECK(pixels(gainMap) == pixels(sourceGainMap));

    // A HEIC motion photo: heif-enc's picture, exiftool's XMP item
    // announcing ffmpeg's movie appended after the last box. Kept, exiftool
    // reads the directory with the cleaned length, heif-convert decodes the
    // same pixels from what comes before the video (libheif refuses the
    // whole file, cleaned or not: it takes the video's ftyp for the file's),
    // and the cut video holds ffmpeg's packets.
    const fs::path png = work.path() / "source.png";
    const fs::path heic = work.path() / "source.heic";
    const fs::path xmpFile = work.path() / "motion.xmp";
    std::ofstream(xmpFile, std::ios::binary) << sourcePacket(Kind::MotionPhoto, video.size(), "image/heic");
    REQUIRE(commandOutput("convert -size 96x64 plasma:fractal -depth 8 " + shellQuoted(png) + " 2>&1 && heif-enc -o "
                          + shellQuoted(heic) + " " + shellQuoted(png) + " >/dev/null 2>&1 && exiftool -q "
                          "-overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N " + shellQuoted("-xmp<=" + xmpFile.string())
                          + " " + shellQuoted(heic) + " 2>&1")
            == "");
    const auto heifPixels = [&work](const Bytes &bytes) {
        const fs::path decoded = work.path() / "decoded.png";
        fs::remove(decoded);
        return commandOutput("heif-convert " + shellQuoted(written(work.path() / "decode.heic", bytes)) + " "
                             + shellQuoted(decoded) + " >/dev/null 2>&1 && convert " + shellQuoted(decoded)
                             + " -depth 8 rgba:- | sha256sum");
    };
    const Bytes heicPhoto = readFile(heic);
    REQUIRE(commandOutput("exiftool -q -q -s3 -XMP-GCamera:MotionPhoto " + shellQuoted(heic)) == "1\n");
    const std::string heicPixels = heifPixels(heicPhoto);
    REQUIRE(heicPixels.size() > 64);
    for (const bool credit : {false, true}) {
        CAPTURE(credit);
        PlanChoices choices;
        choices.keepMotion = true;
        choices.keepCredit = credit;
        const Bytes heicOut = cleanedWith(heicPhoto + video, choices);
        const fs::path heicFile = written(work.path() / "motion.heic", heicOut);
        CHECK(cleanedWith(heicOut, choices) == heicOut);
        const std::string directory = commandOutput("exiftool -q -q -a -s3 -XMP-GCamera:MotionPhoto "
                                                    "-XMP-Container:DirectoryItemMime -XMP-Container:DirectoryItemLength "
                                                    + shellQuoted(heicFile));
        const std::size_t lengthAt = directory.rfind('\n', directory.size() - 2);
        REQUIRE(lengthAt != std::string::npos);
        const std::uint64_t length = std::stoull(directory.substr(lengthAt + 1));
        CHECK(directory == "1\nimage/heic\nvideo/mp4\n0\n" + std::to_string(length) + "\n");
        REQUIRE(length < heicOut.size());
        CHECK(length < video.size());
        CHECK(heifPixels(heicOut.substr(0, heicOut.size() - std::size_t(length))) == heicPixels);
        CHECK(packets(written(work.path() / "cut.mp4", heicOut.substr(heicOut.size() - std::size_t(length))))
              == packets(made / "moov-first.mp4"));
        CHECK(commandOutput("exiftool -q -q -s3 -XMP-dc:Creator " + shellQuoted(heicFile)) == (credit ? "Jane Roe\n" : ""));
        CHECK(commandOutput("exiftool -q -q -s3 -GPS:all -XMP-exif:all " + shellQuoted(heicFile)) == "");
    }
}
#endif
