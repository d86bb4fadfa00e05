// MP4, MOV, 3GP and M4V: crafted movies for the keep policy, the moved
// offsets and every refusal, and movies made by ffmpeg and exiftool, checked
// by ffmpeg, ffprobe and exiftool.
#include <doctest/doctest.h>
#include "printing.h"

#include "bytes.h"
#include "moviefiles.h"
#include "plans.h"
#include "tempfolder.h"

#include "cleanjob.h"
#include "disclosing.h"
#include "formattable.h"
#include "model/cleanerror.h"
#include "model/disclosure.h"
#include "exif/movietelling.h"
#include "shellcommand.h"

#include <cstdio>
#include <fstream>
#include <iterator>

using vantelle::CleanError;
using vantelle::RefusalKind;

namespace {

// Parentheses matter here: braces would pick the constructor that takes a list of characters.
Bytes chunkOf(char c, std::size_t size)
{
    return Bytes(size, c);
}

// Each chunk has its own letter and length, so a chunk that is lost, swapped or cut shows up when
// the outputs are compared byte for byte.
MovieTrack videoTrack()
{
    MovieTrack t;
    t.id = 1;
    t.chunks = {chunkOf('V', 40), chunkOf('v', 30), chunkOf('W', 20)};
    return t;
}

MovieTrack soundTrack()
{
    MovieTrack t;
    t.id = 2;
    t.handler = "soun";
    t.entry = "mp4a";
    t.chunks = {chunkOf('A', 12), chunkOf('a', 12), chunkOf('B', 12)};
    return t;
}

// The default id 3 follows the video's 1 and the sound's 2, and the reference cases below name the
// removed track by it. A caller that adds more tracks must pass a fresh id, as the timecode case
// does with 4 and 5.
MovieTrack metadataTrack(const Bytes &handler = "meta", const Bytes &entry = "mebx", std::uint32_t id = 3)
{
    MovieTrack t;
    t.id = id;
    t.handler = handler;
    t.entry = entry;
    t.chunks = {chunkOf('G', 16), chunkOf('g', 16), chunkOf('H', 16)};
    return t;
}

const Bytes Udta = movieBox("udta", movieBox("\xA9xyz", "\0\x13\x15\xC7+48.8584+002.2945/"));
// The keys box holds eight zero bytes, its version and flags and a count of zero, which agrees
// with the empty ilst after it.
const Bytes Meta = movieBox("meta", movieFullBox("hdlr", 0, mBe32(0) + "mdta" + Bytes(13, '\0'))
                                        + movieBox("keys", Bytes(8, '\0')) + movieBox("ilst", ""));
// The payload is the 16-byte UUID followed by the packet. The disclosure test below expects a
// block that starts after the UUID.
const Bytes XmpBox = movieBox("uuid", XmpUuid + "<x:xmpmeta>Jane Roe</x:xmpmeta>");

// A phone's movie: video, sound, and a timed-metadata track, with the
// place in the movie's user data and metadata, and XMP at the top.
MovieFile phoneMovie()
{
    MovieFile m;
    // The value lies above 2^31, so code that read this 32-bit field as signed would get a
    // negative time.
    m.time = 0xE0000000u;
    m.tracks = {videoTrack(), soundTrack(), metadataTrack()};
    m.tracks[0].extra = Udta;
    // The order here is the order of the labels in inMoov below: udta, meta, uuid, free. Change
    // both together.
    m.moovExtra = Udta + Meta + XmpBox + movieBox("free", Bytes(6, 'x'));
    m.beforeMdat = movieBox("free", Bytes(4, '\0')) + XmpBox;
    return m;
}

// What cleaning must make of phoneMovie: no metadata track, no boxes of
// metadata, zero times.
MovieFile phoneMovieCleaned()
{
    // The time is left at MovieFile's default, which has to be zero for the comparisons to hold.
    // With nothing before mdat and one track fewer, the samples lie elsewhere than in phoneMovie,
    // so equality with this movie also proves the chunk offsets were corrected.
    MovieFile m;
    m.tracks = {videoTrack(), soundTrack()};
    return m;
}

// The labels keep the plan's order, so a comparison with this text checks the order of the removed
// parts as well as their names. A plan that removes nothing gives an empty string.
std::string labelsOf(const vantelle::Plan &plan)
{
    std::string text;
    for (const vantelle::RemovedPart &part : plan.removed)
        text += (text.empty() ? "" : ", ") + part.label;
    return text;
}

// The nth box of a type anywhere in bytes (by its type bytes), its offset.
std::size_t nthBox(const Bytes &bytes, const Bytes &type, int n)
{
    // Counting starts at 0. This is a plain search for the four type bytes, with no walk through
    // the boxes, so the same letters inside a payload would count as a hit too.
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        // Each later search starts one byte past the last hit, or it would find the same box
        // again.
        at = bytes.find(type, i == 0 ? 0 : at + 1);
        REQUIRE(at != Bytes::npos);
    }
    // The 32-bit size stands before the type, so the box starts four bytes ahead of the match.
    return at - 4;
}

// Four bytes are replaced by four, big-endian as movies store them, so the length stays the same
// and offsets found earlier remain valid.
void put32(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    bytes.replace(at, 4, mBe32(value));
}

} // namespace

TEST_CASE("movies: metadata boxes and timed-metadata tracks go, the samples stay and offsets move")
{
    // The cleaned bytes of in must equal the bytes built from out, and removed is the text
    // labelsOf must give.
    struct Case {
        const char *name;
        MovieFile in, out;
        std::string removed;
    };
    // The movie is taken by value and returned, so a case can alter a fresh phoneMovie() within
    // the table without touching another case.
    const auto with = [](MovieFile m, auto change) {
        change(m);
        return m;
    };
    // What goes from phoneMovie, in file order: in moov, the video track's
    // udta, the metadata track, the movie's udta, meta, XMP and free; at the
    // top, free and XMP; in mdat, the three chunks of the metadata track.
    const auto inMoov = [](const std::string &entry) {
        return "udta, timed metadata track (" + entry + "), udta, meta, uuid XMP, free";
    };
    // One label for each of the track's three chunks, as each is removed as a part of its own.
    const auto samples = [](const std::string &entry) {
        const std::string one = "timed metadata samples (" + entry + ")";
        return one + ", " + one + ", " + one;
    };
    const std::string top = "free, uuid XMP";
    // With moov first, the file order is moov, then the boxes before mdat, then the samples. The
    // moov-last case puts the same three groups in the order top, samples, moov.
    const std::string phone = inMoov("mebx") + ", " + top + ", " + samples("mebx");
    // In the reference cases, chap names just track 3 and goes whole, while sync {3, 2} shrinks to
    // {2}; that makes two tref labels, both ahead of the video's udta. Where the tref is in the
    // sound track, its label comes after that udta, so phone.substr(6) drops the leading "udta, "
    // (six characters) and the case writes it again in front.
    const Case cases[] = {
        {"moov first", phoneMovie(), phoneMovieCleaned(),
         phone},
        {"moov last", with(phoneMovie(), [](MovieFile &m) { m.moovFirst = false; }),
         with(phoneMovieCleaned(), [](MovieFile &m) { m.moovFirst = false; }),
         top + ", " + samples("mebx") + ", " + inMoov("mebx")},
        {"64-bit offsets, times and mdat size",
         with(phoneMovie(), [](MovieFile &m) {
             m.co64 = true;
             m.timeVersion = 1;
             // This time needs more than 32 bits, so it fits only in the 64-bit fields of version
             // 1 boxes.
             m.time = 0x1234567890ull;
             m.mdatSize = MovieFile::MdatSize::Large;
         }),
         with(phoneMovieCleaned(), [](MovieFile &m) {
             // The cleaned movie keeps its wide forms: co64 stays co64, version 1 times stay 64
             // bits wide though they are zero, and mdat keeps its large size field.
             m.co64 = true;
             m.timeVersion = 1;
             m.mdatSize = MovieFile::MdatSize::Large;
         }),
         phone},
        {"mdat to the end of the file",
         with(phoneMovie(), [](MovieFile &m) { m.mdatSize = MovieFile::MdatSize::ToEnd; }),
         with(phoneMovieCleaned(), [](MovieFile &m) { m.mdatSize = MovieFile::MdatSize::ToEnd; }), phone},
        {"QuickTime without ftyp, wide before mdat, pnot at the end",
         with(phoneMovie(), [](MovieFile &m) {
             m.ftyp.clear();
             // This replaces the free and XMP boxes of phoneMovie, so the expected labels have
             // wide in their place.
             m.beforeMdat = movieBox("wide", "");
             m.afterAll = movieBox("pnot", Bytes(12, '\0'));
         }),
         with(phoneMovieCleaned(), [](MovieFile &m) { m.ftyp.clear(); }),
         inMoov("mebx") + ", wide, " + samples("mebx") + ", pnot"},
        {"GoPro telemetry (gpmd)", with(phoneMovie(), [](MovieFile &m) { m.tracks[2] = metadataTrack("meta", "gpmd"); }),
         phoneMovieCleaned(), inMoov("gpmd") + ", " + top + ", " + samples("gpmd")},
        {"camera motion (camm)", with(phoneMovie(), [](MovieFile &m) { m.tracks[2] = metadataTrack("camm", "camm"); }),
         phoneMovieCleaned(), inMoov("camm") + ", " + top + ", " + samples("camm")},
        {"references to the removed track go, the others stay",
         with(phoneMovie(), [](MovieFile &m) { m.tracks[0].refs = {{"chap", {3}}, {"sync", {3, 2}}}; }),
         with(phoneMovieCleaned(), [](MovieFile &m) { m.tracks[0].refs = {{"sync", {2}}}; }),
         "tref to a removed track, tref to a removed track, " + phone},
        {"a tref naming only the removed track goes whole",
         with(phoneMovie(), [](MovieFile &m) { m.tracks[1].refs = {{"cdsc", {3}}}; }), phoneMovieCleaned(),
         "udta, tref to a removed track, " + phone.substr(6)},
        {"timecode and text tracks stay",
         with(phoneMovie(), [](MovieFile &m) {
             m.tracks.push_back(metadataTrack("tmcd", "tmcd", 4));
             m.tracks.push_back(metadataTrack("text", "tx3g", 5));
             m.tracks[0].refs = {{"tmcd", {4}}};
         }),
         with(phoneMovieCleaned(), [](MovieFile &m) {
             // The tracks that stay keep their ids 4 and 5 although 3 is gone. Renumbering them
             // would break the tmcd reference, which still names 4.
             m.tracks.push_back(metadataTrack("tmcd", "tmcd", 4));
             m.tracks.push_back(metadataTrack("text", "tx3g", 5));
             m.tracks[0].refs = {{"tmcd", {4}}};
         }),
         phone},
        {"a clean movie stays as it is", phoneMovieCleaned(), phoneMovieCleaned(), ""},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        const Bytes input = movieBytes(c.in);
        std::error_code error;
        const vantelle::Plan plan = planOf(input, error);
        // A refused plan ends the test here, with the refusal's text in the message, since the
        // checks below need a plan that can be carried out.
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        CHECK(plan.format == vantelle::Format::Movie);
        const Bytes out = outputOf(plan, input);
        // Both sides are compared as hex so that a failure prints readable text instead of raw
        // bytes.
        CHECK(toHex(out) == toHex(movieBytes(c.out)));
        CHECK(partitionError(plan) == "");
        CHECK(labelsOf(plan) == c.removed);
        // This holds as long as whatever the cleaner rewrites, such as times, offsets and box
        // sizes, keeps its length; the file shrinks by the removed parts alone.
        CHECK(plan.outputSize() == plan.inputSize - plan.removedSize());
        // A second cleaning finds nothing.
        std::error_code again;
        // The second plan must list no kept part either: the times are already zero, so there is
        // nothing left to report about them.
        const vantelle::Plan second = planOf(out, again);
        CHECK(!again);
        CHECK(second.removed.empty());
        CHECK(second.kept.empty());
        CHECK(outputOf(second, out) == out);
    }
}

TEST_CASE("movies: the times are zeroed and listed, or kept with the date")
{
    const Bytes input = movieBytes(phoneMovie());
    for (const bool keepDate : {false, true}) {
        CAPTURE(keepDate);
        vantelle::PlanChoices choices;
        choices.keepDate = keepDate;
        std::error_code error;
        const vantelle::Plan plan = planWith(input, choices, error);
        REQUIRE(!error);
        // A REQUIRE, because kept[0] is read next and would not exist in an empty list.
        REQUIRE(plan.kept.size() == 1);
        // mvhd and the two kept tracks' tkhd and mdhd: ten 32-bit fields.
        CHECK(plan.kept[0].size == 40);
        // The size is 40 bytes under both choices. What differs is whether the original times are
        // copied or zeros are written over them.
        CHECK(plan.kept[0].how == (keepDate ? vantelle::KeptPart::How::Kept : vantelle::KeptPart::How::Written));
        MovieFile expected = phoneMovieCleaned();
        expected.time = keepDate ? phoneMovie().time : 0;
        CHECK(toHex(outputOf(plan, input)) == toHex(movieBytes(expected)));
    }
}

TEST_CASE("movies: what the cleaner does not take for certain is refused, the file untouched")
{
    struct Case {
        const char *name;
        Bytes bytes;
        RefusalKind kind;
        std::string subject;
    };
    const Bytes phone = movieBytes(phoneMovie());
    // Each change works on its own copy of the phone movie, so the offsets found in phone below
    // are valid in every copy until something changes its length.
    const auto patched = [&](auto change) {
        Bytes b = phone;
        change(b);
        return b;
    };
    // The added bytes come after the existing extras, so a broken box stands behind boxes that
    // read well.
    const auto extra = [](const Bytes &moovExtra) {
        MovieFile m = phoneMovie();
        m.moovExtra += moovExtra;
        return movieBytes(m);
    };
    const auto after = [](const Bytes &afterAll) {
        MovieFile m = phoneMovie();
        m.afterAll = afterAll;
        return movieBytes(m);
    };
    // stco of the first track: its count, then the first offset.
    const std::size_t stco = nthBox(phone, "stco", 0);
    // Index 2 is the third track's stco, the metadata track that cleaning removes.
    const std::size_t metaStco = nthBox(phone, "stco", 2);
    // The patches count from the start of a box: size at 0, type at 4, version and flags at 8. In
    // stco the chunk count is at 12 and the first offset at 16; in stsz the common sample size is
    // at 12 and the sample count at 16. Byte 11 of "url " holds the lowest flag bits, and clearing
    // them says the samples are in another file. Offset 4 points into the file's first box, and
    // size - 10 leaves 10 bytes for a 40-byte chunk.
    const Case cases[] = {
        {"fragmented: mvex in moov", extra(movieBox("mvex", movieBox("trex", Bytes(24, '\0')))),
         RefusalKind::FragmentedMovie, ""},
        {"fragmented: moof at the top", after(movieBox("moof", movieBox("mfhd", Bytes(8, '\0')))),
         RefusalKind::FragmentedMovie, ""},
        {"two moov boxes", after(movieBox("moov", "")), RefusalKind::SeveralMoovBoxes, ""},
        // Told a movie by wide and the udta that opens moov, both cut: the
        // cleaned file, opening with moov and an unknown box, would be no movie.
        {"cleaned, no longer a movie", movieBox("wide", "") + movieBox("moov", Udta + movieBox("abcd", "")) + movieBox("mdat", "x"),
         RefusalKind::CleanedMovieUnknown, "abcd"},
        {"no moov", movieBox("ftyp", "isom" + mBe32(0) + "isom") + movieBox("mdat", "data"), RefusalKind::NoMoovBox,
         ""},
        {"compressed moov", extra(movieBox("cmov", Bytes(8, '\0'))), RefusalKind::CompressedMoov, ""},
        {"a box without a size in moov", extra(mBe32(0) + "udta"), RefusalKind::BoxWithoutSizeInMoov, "udta"},
        {"a box past its parent", extra(mBe32(400) + "udta"), RefusalKind::BoxPastParent, "udta"},
        {"a chunk outside mdat", patched([&](Bytes &b) { put32(b, stco + 16, 4); }), RefusalKind::ChunkOutsideMdat,
         "1"},
        {"a chunk past the end of mdat", patched([&](Bytes &b) { put32(b, stco + 16, std::uint32_t(b.size() - 10)); }),
         RefusalKind::ChunkOutsideMdat, "1"},
        {"a removed track's chunk shares a kept one's bytes",
         patched([&](Bytes &b) { b.replace(metaStco + 16, 4, b.substr(stco + 16, 4)); }), RefusalKind::ChunksOverlap,
         "3 and 1"},
        {"a chunk count past its box", patched([&](Bytes &b) { put32(b, stco + 12, 1000); }), RefusalKind::CountPastBox,
         "stco"},
        {"more samples in the chunks than stsz has",
         patched([&](Bytes &b) { put32(b, nthBox(b, "stsz", 0) + 16, 2); }), RefusalKind::SampleTablesDisagree, "1"},
        {"data in another file", patched([&](Bytes &b) { b[nthBox(b, "url ", 0) + 11] = 0; }),
         RefusalKind::DataReferenceToOtherFile, ""},
        {"stray bytes at the end", phone + "xyz", RefusalKind::StrayBytesAtEnd, "3"},
        {"1-byte samples beside a removed track", patched([&](Bytes &b) { put32(b, nthBox(b, "stsz", 1) + 12, 1); }),
         RefusalKind::ChunkSizesUnknown, "2"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        std::error_code error;
        const vantelle::Plan plan = planOf(c.bytes, error);
        // The format is known even for a refused file, so a refusal can still say it concerns a
        // movie.
        CHECK(plan.format == vantelle::Format::Movie);
        CHECK(plan.refusal.kind == c.kind);
        CHECK(plan.refusal.subject == c.subject);
        CHECK(error == vantelle::refusalError(c.kind));
        // A refused plan carries no pieces, so there is nothing from which an output could be
        // written.
        CHECK(plan.pieces.empty());
    }

    // A moov over 64 MiB is refused before it is read.
    Bytes large = movieBox("ftyp", "isom" + mBe32(0) + "isom") + mBe32((64u << 20) + 16) + "moov";
    // The eight header bytes are already there, so 64 MiB + 8 more make the box exactly as long as
    // the 64 MiB + 16 it declares. The refusal is then due to its size and not to a truncated
    // file.
    large.resize(large.size() + (64u << 20) + 8, '\0');
    std::error_code error;
    CHECK(planOf(large, error).refusal.kind == RefusalKind::MoovTooLarge);
    CHECK(error == CleanError::Unsupported);
}

TEST_CASE("movies: the blocks the disclosure reads")
{
    const Bytes input = movieBytes(phoneMovie());
    const vantelle::MemorySource source(data(input), input.size());
    std::vector<vantelle::MetadataBlock> blocks;
    REQUIRE(!vantelle::formatRow(vantelle::Format::Movie)->locateMetadata(source, blocks));
    std::string kinds;
    for (const vantelle::MetadataBlock &block : blocks) {
        // The kinds are joined as numbers into one text, so a single comparison below checks which
        // blocks were found, how many and in what order.
        kinds += std::to_string(int(block.kind)) + " ";
        // Checked before the substr calls below, which would throw on an offset past the end.
        REQUIRE(block.offset + block.size <= input.size());
        if (block.kind == vantelle::BlockKind::Xmp)
            CHECK(input.substr(std::size_t(block.offset), std::size_t(block.size)) == "<x:xmpmeta>Jane Roe</x:xmpmeta>");
        // A user data block covers the whole udta box with its header, unlike the XMP block, which
        // leaves out the box header and the UUID. The same check serves both the track's and the
        // movie's udta, as they have equal bytes.
        if (block.kind == vantelle::BlockKind::MovieUserData)
            CHECK(input.substr(std::size_t(block.offset), std::size_t(block.size)) == Udta);
    }
    using K = vantelle::BlockKind;
    const auto k = [](K kind) { return std::to_string(int(kind)) + " "; };
    // The top uuid, then moov's: the video track's udta, the metadata
    // track's sample table, the movie's udta, meta and uuid; mvhd last.
    CHECK(kinds == k(K::Xmp) + k(K::MovieUserData) + k(K::TelemetryTable) + k(K::MovieUserData) + k(K::MovieMeta)
              + k(K::Xmp) + k(K::MovieHeader));
}

namespace {

// QuickTime metadata: a meta box (no version field) with an mdta handler,
// the keys, and an item of UTF-8 text for each.
Bytes quickTimeMeta(const std::vector<std::pair<Bytes, Bytes>> &values)
{
    // The two lists are built side by side, because an item refers to its key by position alone.
    Bytes keys, items;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An entry in keys has the shape of a box: its size, the namespace mdta where a type would
        // stand, then the key's name.
        keys += movieBox("mdta", values[i].first);
        // The item's type is the key's number, counted from 1 and big-endian: the first key gives
        // 00 00 00 01. In the data box, 1 marks UTF-8 text and the zero after it is the locale.
        items += movieBox(mBe32(std::uint32_t(i + 1)), movieBox("data", mBe32(1) + mBe32(0) + values[i].second));
    }
    return movieBox("meta", movieFullBox("hdlr", 0, mBe32(0) + "mdta" + Bytes(13, '\0'))
                                + movieFullBox("keys", 0, mBe32(std::uint32_t(values.size())) + keys)
                                + movieBox("ilst", items));
}

// QuickTime user data text: a 16-bit size and language, then the text.
Bytes userText(const Bytes &type, const Bytes &text)
{
    // The size counts the text alone, without the language field. "Acme" becomes 00 04, 00 00,
    // then the four letters. Here the braces are meant, as they list two characters. The text must
    // stay below 65536 bytes to fit the size.
    return movieBox(type, Bytes{char(text.size() >> 8), char(text.size())} + Bytes(2, '\0') + text);
}

// One line for each field in the order the disclosure holds them, so the expected texts below fix
// that order too. No fields give an empty string.
std::string tellingText(const vantelle::Disclosure &d)
{
    std::string text;
    for (const vantelle::TellingField &field : d.fields)
        text += std::string(vantelle::tellingName(field.what)) + ": " + field.value + "\n";
    return text;
}

// disclose reads the source together with its plan, so the plan is made first from the same bytes.
vantelle::Disclosure tellingOf(const Bytes &input)
{
    std::error_code error;
    const vantelle::Plan plan = planOf(input, error);
    const vantelle::MemorySource source(data(input), input.size());
    vantelle::Disclosure d;
    REQUIRE(!vantelle::disclose(source, plan, d));
    return d;
}

} // namespace

// Each place a movie keeps what gives it away, told before cleaning and
// gone after: the keys of QuickTime metadata (Apple's and ffmpeg's names,
// Android's version), user data text, iTunes items, 3GPP's loci, XMP in a
// uuid box, mvhd's creation time and a timed-metadata track.
TEST_CASE("movies: what a movie gives away, and nothing after cleaning")
{
    // moovExtra goes inside moov, topExtra before mdat, and more holds tracks added after video
    // and sound. The time is in seconds since 1904: may1 adds the 2082844800 seconds between 1904
    // and 1970 to a Unix time.
    struct Case {
        const char *name;
        Bytes moovExtra, topExtra;
        std::vector<MovieTrack> more;
        std::uint64_t time;
        std::string told;
    };
    // 2024-05-01 10:00:00 UTC in seconds since 1904.
    const std::uint64_t may1 = 1714557600ull + 2082844800ull;
    // Unlike QuickTime's items, an iTunes item is named by its own type, so this meta box needs no
    // keys. The handler mdir marks the difference.
    const Bytes iTunes = movieBox("meta", movieFullBox("hdlr", 0, mBe32(0) + "mdir" + Bytes(13, '\0'))
                                              + movieBox("ilst", movieBox("\xA9too", movieBox("data", mBe32(1) + mBe32(0) + "Lavf60"))));
    // After a language and the name "Home" with its end byte comes one byte for the role, then
    // longitude, latitude and altitude as signed 16.16 fixed point, longitude first. -8192 / 65536
    // is 0.125 W, 51 << 16 | 0x8000 is 51.5 N, and -(10 << 16) is 10 m below sea level. "earth"
    // and an empty note close the box.
    const Bytes loci = movieFullBox("loci", 0, Bytes(2, '\0') + Bytes("Home") + Bytes(1, '\0') + Bytes(1, '\0')
                                                   + mBe32(std::uint32_t(-8192)) + mBe32(51u << 16 | 0x8000)
                                                   + mBe32(std::uint32_t(-(10 << 16))) + "earth" + Bytes(2, '\0'));
    // Minutes and seconds become fractions: -3351.408 is 33 + 51.408 / 60 = 33.8568 S, and
    // +485130.24 is 48 + 51 / 60 + 30.24 / 3600 = 48.8584 N. In the first case both the
    // creationdate key and mvhd give a date, and the key's is told, with its own zone. "\xA9"
    // "day" is split because d and a are hex digits and would be read as part of the escape.
    const Case cases[] = {
        {"Apple's keys", quickTimeMeta({{"com.apple.quicktime.location.ISO6709", "+48.8584+002.2945+035.2/"},
                                        {"com.apple.quicktime.make", "Apple"},
                                        {"com.apple.quicktime.model", "iPhone 15"},
                                        {"com.apple.quicktime.software", "17.1"},
                                        {"com.apple.quicktime.creationdate", "2024-05-01T12:00:00+0200"}}),
         "", {}, may1,
         "GPS position: 48.858400 N, 2.294500 E\nGPS altitude: 35.2 m\nDate taken: 2024-05-01 12:00:00+0200\n"
         "Camera make: Apple\nCamera model: iPhone 15\nSoftware: 17.1\n"},
        {"Android's keys, degrees and minutes",
         quickTimeMeta({{"com.android.version", "14"}, {"location", "-3351.408+15112.918/"}}), "", {}, 0,
         "GPS position: 33.856800 S, 151.215300 E\nSoftware: Android 14\n"},
        {"user data text, degrees, minutes and seconds",
         movieBox("udta", userText("\xA9xyz", "+485130.24-0021740.2/") + userText("\xA9mak", "Acme")
                              + userText("\xA9mod", "Cam 2") + userText("\xA9swr", "Editor 3")
                              + userText("\xA9" "day", "2024-05-01")),
         "", {}, 0,
         "GPS position: 48.858400 N, 2.294500 W\nDate taken: 2024-05-01\nCamera make: Acme\nCamera model: Cam 2\n"
         "Software: Editor 3\n"},
        {"iTunes items in user data, 3GPP loci", movieBox("udta", iTunes + loci), "", {}, 0,
         "GPS position: 51.500000 N, 0.125000 W\nGPS altitude: 10.0 m below sea level\nSoftware: Lavf60\n"},
        {"XMP in a uuid at the top", "",
         movieBox("uuid", XmpUuid + "<x:xmpmeta><rdf:Description exif:GPSLatitude='48,51.504N' "
                                    "exif:GPSLongitude='2,17.67E'/></x:xmpmeta>"),
         {}, 0, "GPS position: 48.858400 N, 2.294500 E\n"},
        {"mvhd's creation time alone", "", "", {}, may1, "Date taken: 2024-05-01 10:00:00 UTC\n"},
        {"broken ISO 6709 texts",
         quickTimeMeta({{"location", "+48.8584/"}}) + movieBox("udta", userText("\xA9xyz", "+99.0+002.0/")), "", {}, 0,
         ""},
        {"GoPro telemetry and Apple's timed metadata", "", "",
         {metadataTrack("meta", "gpmd", 3), metadataTrack("meta", "mebx", 4)}, 0,
         "Embedded: telemetry track (GPS): 3 samples\nEmbedded: telemetry track (mebx): 3 samples\n"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        MovieFile m;
        m.tracks = {videoTrack(), soundTrack()};
        // The extra tracks have ids from 3 upward, so they do not clash with the video's 1 and the
        // sound's 2.
        m.tracks.insert(m.tracks.end(), c.more.begin(), c.more.end());
        m.moovExtra = c.moovExtra;
        m.beforeMdat = c.topExtra;
        m.time = c.time;
        const Bytes input = movieBytes(m);
        CHECK(tellingText(tellingOf(input)) == c.told);
        const Bytes out = cleaned(input);
        // A failed cleaning comes back as text that starts with these nine characters. Without
        // this check, that text could pass the next one, as it would tell nothing about a movie
        // either.
        REQUIRE(out.compare(0, 9, "<failed: ") != 0);
        // This covers the date as well: a zeroed mvhd time must not be told as a day in 1904.
        CHECK(tellingText(tellingOf(out)) == "");
    }
}

TEST_CASE("movies: ISO 6709 positions and altitudes")
{
    struct Case {
        const char *text;
        std::string position, altitude;
    };
    // The number of digits before the point selects the form: latitude has 2 for degrees and 4
    // with minutes, longitude 3 and 5. So +4851.504 is 48 + 51.504 / 60 = 48.8584 and +00217.670
    // is 2 + 17.670 / 60 = 2.2945 to six places. Exactly 90 and 180 are still accepted.
    const Case cases[] = {
        {"+48.8584+002.2945/", "48.858400 N, 2.294500 E", ""},
        {"-33.8568-070.6500-012.5CRSWGS_84/", "33.856800 S, 70.650000 W", "12.5 m below sea level"},
        {"+4851.504+00217.670+100/", "48.858400 N, 2.294500 E", "100.0 m"},
        {"+90+180/", "90.000000 N, 180.000000 E", ""},
        {"+91.0+002.0/", "", ""},      // past the pole
        {"+48.85+181.0/", "", ""},     // past the date line
        {"+4860.0+00200.0/", "", ""},  // 60 minutes
        {"48.8584+002.2945/", "", ""}, // no sign
        {"+4.8+002.2945/", "", ""},    // one degree digit
        {"+48.8584", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        CAPTURE(c.text);
        vantelle::Disclosure d;
        const std::string text = c.text;
        // The return value must agree with the fields: true just where a position is expected. A
        // refused text must leave neither a position nor an altitude behind, which the next checks
        // confirm.
        CHECK(vantelle::readIso6709(reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), d)
              == !c.position.empty());
        const vantelle::TellingField *position = d.find(vantelle::Telling::GpsPosition);
        CHECK((position ? position->value : "") == c.position);
        const vantelle::TellingField *altitude = d.find(vantelle::Telling::GpsAltitude);
        CHECK((altitude ? altitude->value : "") == c.altitude);
    }
}

#ifndef _WIN32
namespace {

std::uint32_t read32(const Bytes &b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | std::uint8_t(b.at(at + i));
    return v;
}

// The same movie with every stco box made a co64 box: only for a movie
// whose moov follows its mdat, so that no sample moves.
Bytes withCo64(const Bytes &box)
{
    const Bytes type = box.substr(4, 4);
    if (type == "stco") {
        // In a stco box the count is at byte 12 and the 32-bit offsets start at 16. Four zero
        // bytes in front of an offset make the same number in 64-bit big-endian form.
        const std::uint32_t count = read32(box, 12);
        Bytes entries;
        for (std::uint32_t i = 0; i < count; ++i)
            entries += Bytes(4, '\0') + box.substr(16 + 4 * i, 4);
        // Bytes 8 to 15, the version, flags and count, are the same in both kinds of box and are
        // taken over as they are.
        return movieBox("co64", box.substr(8, 8) + entries);
    }
    // Only the containers on the way from moov down to stco are opened. Any other box is copied
    // whole, so its contents need not be understood.
    if (type != "moov" && type != "trak" && type != "mdia" && type != "minf" && type != "stbl")
        return box;
    Bytes children;
    for (std::size_t p = 8; p + 8 <= box.size();) {
        const std::size_t size = read32(box, p);
        // A size below 8 could keep the loop from moving on, and one past the end would cut a
        // child short. The second pair of parentheses is needed because doctest cannot take apart
        // an expression with &&.
        REQUIRE((size >= 8 && size <= box.size() - p));
        children += withCo64(box.substr(p, size));
        p += size;
    }
    // movieBox works out the size anew, so each container grows with the longer table inside it.
    return movieBox(type, children);
}

} // namespace

// Movies made by ffmpeg and tagged by exiftool: the cleaned copy has the
// same packets (ffmpeg's framemd5 of a stream copy), the same streams,
// durations and rotation (ffprobe), decodes without an error, and exiftool
// finds no place, camera, software or date left, nor does the disclosure,
// which told them before; a second cleaning changes
// nothing. A fragmented movie is refused and left as it was.
TEST_CASE("real movies: packets, streams and rotation stay, ffmpeg decodes, exiftool finds nothing")
{
    // command -v prints one line for each tool it finds, so three lines mean that all three are
    // there.
    if (commandOutput("for t in ffmpeg ffprobe exiftool; do command -v $t; done | wc -l") != "3\n") {
        FAIL("ffmpeg, ffprobe or exiftool missing (scripts/install-deps.sh test)");
        return;
    }
    TempFolder work;
    const fs::path made = work.path() / "made";
    // The script's errors are merged into its output, so an empty text means that it ran without
    // complaint.
    REQUIRE(commandOutput("sh " + shellQuoted(fs::u8path(VANTELLE_MOVIE_SCRIPT)) + " " + shellQuoted(made) + " 2>&1")
            == "");
    {
        // A 64-bit offset copy of the moov-last movie.
        const Bytes last = readFile(made / "moov-last.mp4");
        // The last "moov" in the file is taken, as the letters could also occur earlier among the
        // samples. Four bytes back is the box's size field, and since moov ends the file, the rest
        // of the bytes are this one box.
        const std::size_t moov = last.rfind("moov") - 4;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when the next line reads it.
        std::ofstream(made / "co64.mp4", std::ios::binary) << last.substr(0, moov) + withCo64(last.substr(moov));
        REQUIRE(readFile(made / "co64.mp4").find("co64") != Bytes::npos);
    }
    // The command ends in a space so that a quoted path can be appended. -ee also looks into
    // embedded tracks, and -a shows duplicate tags that would otherwise be hidden.
    const std::string telling = "exiftool -q -q -a -G1 -ee -s -GPS:all -Keys:all -UserData:all -ItemList:all "
                                "-XMP:all -Make -Model -Software -Encoder -CreateDate -ModifyDate "
                                "-TrackCreateDate -TrackModifyDate -MediaCreateDate -MediaModifyDate ";
    // The packets are copied without decoding and each is hashed, so equal output means equal
    // sample bytes and timing in every stream. Errors are merged in, so they would show up in the
    // comparison too.
    const auto packets = [](const fs::path &file) {
        return commandOutput("ffmpeg -v error -i " + shellQuoted(file) + " -map 0 -c copy -f framemd5 - 2>&1");
    };
    // The lines for creation times and handler names are filtered out, so they play no part in the
    // comparison. Cleaning zeroes the times, so those lines would differ.
    const auto streams = [](const fs::path &file) {
        return commandOutput("ffprobe -v error -show_streams -show_entries format=duration:stream_side_data "
                               "-show_entries stream_tags=rotate " + shellQuoted(file)
                               + " 2>&1 | grep -v -e '^creation_time' -e '^TAG:creation_time' -e '^TAG:handler_name'");
    };
    const fs::path out = work.path() / "out";
    fs::create_directories(out);
    vantelle::CleanOptions options;
    options.outputRoot = out;
    for (const char *name : {"moov-last.mp4", "moov-first.mp4", "quicktime.mov", "phone.3gp", "co64.mp4",
                             "exiftool.mp4"}) {
        CAPTURE(name);
        const fs::path source = made / name;
        // This proves that exiftool can see the date before cleaning. Without it, the empty result
        // after cleaning would prove nothing.
        REQUIRE(commandOutput(telling + shellQuoted(source)).find("2024:05:01") != std::string::npos);
        // What the disclosure tells of it: ffmpeg's keys, or 3GPP's loci
        // alone, and exiftool's XMP creator.
        const std::string name3 = name;
        const bool threeGpp = name3 == "phone.3gp";
        vantelle::Plan inspected;
        vantelle::Disclosure told;
        REQUIRE(vantelle::inspect(source, options, inspected, told).ok());
        const auto valueOf = [](const vantelle::Disclosure &d, vantelle::Telling what) {
            const vantelle::TellingField *field = d.find(what);
            return field ? field->value : std::string("(none)");
        };
        using vantelle::Telling;
        // loci holds 16.16 fixed point: the nearest 1/65536 of a degree.
        CHECK(valueOf(told, Telling::GpsPosition)
              == (threeGpp ? "48.858398 N, 2.294495 E" : "48.858400 N, 2.294500 E"));
        // The first 16 characters reach as far as the minutes, so seconds and the way a zone is
        // written may differ between the movies.
        CHECK(valueOf(told, Telling::DateTaken).substr(0, 16) == "2024-05-01 10:00");
        CHECK(valueOf(told, Telling::Make) == (threeGpp ? "(none)" : "Acme"));
        CHECK(valueOf(told, Telling::Model) == (threeGpp ? "(none)" : "Phone9"));
        // What follows "Lavf" is the version of the installed ffmpeg, so four characters are
        // compared. "(none)" cut to the same length is "(non".
        CHECK(valueOf(told, Telling::Software).substr(0, 4) == (threeGpp ? "(non" : "Lavf"));
        CHECK(valueOf(told, Telling::Creator) == (name3 == "exiftool.mp4" ? "Jane Roe" : "(none)"));
        const vantelle::CleanResult result = vantelle::clean(source, options);
        REQUIRE_MESSAGE(result.ok(), result.reason());
        const fs::path cleaned = out / name;
        const std::string before = packets(source);
        // The header line shows that ffmpeg really listed packets, so the equality below does not
        // rest on two failed runs.
        CHECK(before.find("#stream#") != std::string::npos);
        CHECK(packets(cleaned) == before);
        CHECK(streams(cleaned) == streams(source));
        // Here the streams are really decoded and the result is thrown away. With -v error, any
        // text at all is a decoding fault.
        CHECK(commandOutput("ffmpeg -v error -i " + shellQuoted(cleaned) + " -f null - 2>&1") == "");
        vantelle::Disclosure left;
        REQUIRE(vantelle::inspect(cleaned, options, inspected, left).ok());
        CHECK(left.fields.empty());
        // Only the zeroed times may be left, and exiftool says them as zeros.
        CHECK(withoutLinesEndingIn(commandOutput(telling + shellQuoted(cleaned)), ": 0000:00:00 00:00:00\n") == "");
        // Cleaning the cleaned copy changes nothing.
        const fs::path twice = work.path() / "twice";
        vantelle::CleanOptions again = options;
        // A folder of its own keeps the second copy from replacing the first, which is compared
        // with it below.
        again.outputRoot = twice;
        REQUIRE(vantelle::clean(cleaned, again).ok());
        CHECK(readFile(twice / name) == readFile(cleaned));
    }
    // The comparison in the loop would also hold if neither file had a rotation, so this checks
    // that one is there and survived.
    CHECK(streams(out / "exiftool.mp4").find("rotation=-90") != std::string::npos);

    const fs::path fragmented = made / "fragmented.mp4";
    const Bytes original = readFile(fragmented);
    // No output folder is set, so this cleaning is aimed at the file itself. That gives the last
    // check its meaning: a refusal must leave the original bytes in place.
    vantelle::CleanOptions inPlace;
    const vantelle::CleanResult result = vantelle::clean(fragmented, inPlace);
    CHECK(result.error == CleanError::Unsupported);
    CHECK(result.refusal.kind == RefusalKind::FragmentedMovie);
    CHECK(result.refusal.text() == "fragmented movie (moof boxes)");
    CHECK(readFile(fragmented) == original);
}
#endif
