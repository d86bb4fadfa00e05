// Tests of the JPEG and PNG byte scanners and of the keep/drop policy:
// crafted byte cases first, then properties that must hold over the shared
// corpus of real files.
#include "model/cleanerror.h"
#include "formats/jpegscan.h"
#include "formats/pngscan.h"
#include "formats/webpscan.h"
#include "formats/gifscan.h"

#include "bytes.h"
#include "plans.h"
#include "sampleimages.h"
#include "tempfolder.h"

#include "printing.h"
#include "shellcommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- helpers

// Empty when the elements are in order, contiguous and cover [0, size) exactly;
// otherwise says where the first gap, overlap or overrun is.
template <typename Element>
std::string coverageError(const std::vector<Element> &elements, std::size_t size)
{
    // The running end of the elements checked so far. Each element must start exactly here, so a
    // gap, an overlap and a wrong order all show up as the same kind of mismatch.
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element &e = elements[i];
        std::ostringstream why;
        // The order of these tests matters. Once the offset equals expected, which earlier rounds
        // kept at or below size, the subtraction size - e.offset in the last test cannot wrap.
        // Adding offset and size instead could overflow for a huge element and let it pass.
        if (e.offset != expected)
            why << "element " << i << " starts at " << e.offset << ", expected " << expected;
        else if (e.size == 0)
            why << "element " << i << " at " << e.offset << " is empty";
        else if (e.size > size - e.offset)
            why << "element " << i << " at " << e.offset << " runs past the end";
        // An empty text means no test above fired. The first fault ends the walk, because offsets
        // after it would be judged against a wrong expected value.
        if (!why.str().empty())
            return why.str();
        expected += e.size;
    }
    // Overruns were caught in the loop, so a mismatch here means bytes left over at the end. With
    // no elements at all, just a size of 0 passes.
    if (expected != size)
        return "elements end at " + std::to_string(expected) + " of " + std::to_string(size) + " bytes";
    return {};
}

// Layout of a scan as "kind:size" words, e.g. "marker:2 segment:6 data:3",
// with the fill bytes a marker's element starts with: "segment:5(fill 1)".
std::string layoutOfJpeg(const Bytes &in)
{
    // Indexed by the number of the element's kind, so the words must stand in the order of the
    // enumerators of jpeg::Kind. A kind added or moved there has to be matched here.
    static const char *const names[] = {"marker", "segment", "data", "stray", "fragment", "trailing"};
    std::string words;
    for (const jpeg::Element &e : jpeg::scan(data(in), in.size())) {
        // The first word gets no leading space, so the result can be compared with a table's
        // layout text as it stands.
        words += (words.empty() ? "" : " ") + std::string(names[int(e.kind)]) + ":" + std::to_string(e.size);
        // The fill bytes are already counted in the size: FF FF D0 reads "marker:3(fill 1)", not
        // "marker:2(fill 1)".
        if (e.fill > 0)
            words += "(fill " + std::to_string(e.fill) + ")";
    }
    // A buffer that is no JPEG stream has no elements and so gives an empty text.
    return words;
}

// The same form for PNG, again indexed by the kind's number. A "trunc" is a chunk whose header is
// there but whose data or CRC is not complete, and a "tail" is a rest too short for a chunk
// header, such as seven bytes.
std::string layoutOfPng(const Bytes &in)
{
    static const char *const names[] = {"sig", "chunk", "trunc", "tail", "trailing"};
    std::string words;
    for (const png::Element &e : png::scan(data(in), in.size()))
        words += (words.empty() ? "" : " ") + std::string(names[int(e.kind)]) + ":" + std::to_string(e.size);
    return words;
}

// One row of a cleaning table: the input and the complete output wanted for it. The name goes into
// the failure message, since all rows of a table run through the same check.
struct CleanCase {
    const char *name;
    Bytes input;
    Bytes expected;
};

// One row of a scan table, used for JPEG and PNG alike. The layout is written as layoutOfJpeg or
// layoutOfPng would print it, so their format and these texts have to change together.
struct LayoutCase {
    const char *name;
    Bytes input;
    const char *layout;
};

// The cases of a table whose input cleans to its expected bytes, and whose
// scan covers the input exactly.
template <typename Scan>
void checkCleaning(const CleanCase *begin, const CleanCase *end, Scan scan)
{
    // Both checks are CHECK and not REQUIRE, so a failing row does not keep the rows after it from
    // running.
    for (const CleanCase *c = begin; c != end; ++c) {
        INFO("case: ", c->name);
        // Comparing the error text with "" makes a failure print where the first gap or overlap
        // is, which a plain bool would not.
        CHECK(coverageError(scan(data(c->input), c->input.size()), c->input.size()) == "");
        // cleaned() is given the bytes without a format, so a row also tests that the format is
        // recognised. The hex form keeps zero and control bytes readable in a failure.
        CHECK(toHex(cleaned(c->input)) == toHex(c->expected));
    }
}

// Planted words that must not survive cleaning.
const Bytes PLANTED = "GPS 52.5200N 13.4050E Artist: Alice";

} // namespace

// ---------------------------------------------------------------- JPEG

// Cleaning keeps exactly the expected bytes, and the scan behind it covers the input.
TEST_CASE("jpeg: cleaning keeps exactly the image's bytes")
{
    // The result most rows want once their extras are gone. Rows that write out DQT, SOF0, DHT,
    // SOS and ECS one by one expect it too, so BODY must stay exactly that sequence.
    const Bytes image = SOI + BODY + EOI;
    // A smaller picture without DQT and DHT. The row on fill before RST cuts off its last two
    // bytes, the EOI, to add more bytes to the open scan data, and then puts the EOI back.
    const Bytes scanOnly = SOI + SOF0 + SOS + ECS + EOI;
    // Rows that expect their own input prove that something stays, the others that something goes.
    // In the row with FF, APP1 and D9, an FF left behind would join the D9 to an EOI and end the
    // picture before its tables. In the APP14 row, FF and FD would join in the same way.
    const CleanCase cases[] = {
        {"minimal_soi_eoi", SOI + EOI, SOI + EOI},
        {"clean_image_unchanged", image, image},
        {"app0_app1_com_before_tables_removed", SOI + APP0_JFIF + APP1_EXIF + APP1_XMP + COM + BODY + EOI, image},
        {"appn_between_tables_and_after_scan_removed",
         SOI + DQT + APP2_ICC + SOF0 + DHT + SOS + ECS + APP1_EXIF + EOI, image},
        {"trailing_zeros_after_eoi_removed", image + Bytes(7, '\0'), image},
        {"trailing_text_after_eoi_removed", image + "FotoStation trailer", image},
        {"trailing_with_eoi_pairs_removed", image + "ab" + EOI + hex("00 ffd9 ffe1 0004 ffff"), image},
        {"trailing_eoi_right_after_eoi_removed", image + EOI, image},
        {"image_one_byte_after_eoi_removed", image + Bytes(1, '\0') + SOI + APP1_EXIF + BODY + EOI, image},
        {"appended_image_removed_whole",
         SOI + APP1_EXIF + BODY + EOI + SOI + APP0_JFIF + APP1_XMP + BODY + EOI, image},
        {"appended_image_cut_short_removed", image + SOI + APP0_JFIF + DQT + SOF0 + "\x12\x34", image},
        {"appended_image_then_trailing_text", image + SOI + BODY + EOI + "trailer", image},
        {"bare_soi_after_eoi_removed", image + SOI, image},
        // Nothing after the first EOI is ever parsed, whatever it looks like.
        {"fake_image_of_text_after_eoi_removed", image + SOI + PLANTED + EOI, image},
        {"fake_image_of_a_comment_after_eoi_removed", image + SOI + COM + EOI, image},
        {"appended_image_without_scan_removed", image + SOI + DQT + SOF0 + EOI, image},
        {"appended_image_without_frame_header_removed", image + SOI + DQT + SOS + ECS + EOI, image},
        {"fake_image_after_a_real_second_one_removed", image + image + SOI + PLANTED + EOI + "x", image},
        // Fill bytes go with the marker they stand before, so that removing a
        // segment leaves no FF behind to make a marker of the next byte.
        {"fill_byte_goes_with_removed_app1", SOI + hex("ff") + APP1_EXIF + BODY + EOI, image},
        {"fill_byte_before_removed_app1_makes_no_eoi", SOI + hex("ff") + APP1_EXIF + hex("d9") + BODY + EOI, image},
        {"fill_byte_before_removed_app14_makes_no_marker", hex("ffd8 ff ffee 0002 fd"), SOI},
        {"fill_bytes_before_eoi_stay", SOI + BODY + hex("ffff") + EOI, SOI + BODY + hex("ffff") + EOI},
        {"fill_bytes_before_kept_table_stay", SOI + hex("ffff") + BODY + EOI, SOI + hex("ffff") + BODY + EOI},
        // Adobe APP14: its fixed fields carry the colour transform; nothing after them is read.
        {"app14_adobe_stays", SOI + APP14_ADOBE + BODY + EOI, SOI + APP14_ADOBE + BODY + EOI},
        {"app14_adobe_longer_than_fixed_fields_written_short",
         SOI + seg(jpeg::M_APP14, lit("Adobe\0\x64\0\0\0\0\x01") + PLANTED) + BODY + EOI, SOI + APP14_ADOBE + BODY + EOI},
        {"app14_adobe_after_fill_written_short_fill_kept",
         SOI + hex("ff") + seg(jpeg::M_APP14, lit("Adobe\0\x64\0\0\0\0\x01") + "x") + BODY + EOI,
         SOI + hex("ff") + APP14_ADOBE + BODY + EOI},
        {"app14_adobe_shorter_than_fixed_fields_goes", SOI + seg(jpeg::M_APP14, lit("Adobe\0\x64\0\0\0\0")) + BODY + EOI,
         image},
        {"app14_not_adobe_goes", SOI + seg(jpeg::M_APP14, "Adobf-ish") + BODY + EOI, image},
        {"app14_shorter_than_adobe_id_goes_with_its_rest", SOI + hex("ffee 0005") + "Adobe" + BODY + EOI, image},
        {"app13_adobe_cm_goes", SOI + seg(jpeg::M_APP13, lit("Adobe_CM\0")) + BODY + EOI, image},
        // JPEG-LS segments stay only in a JPEG-LS file.
        {"jpegls_sof55_and_lse_stay", SOI + SOF55 + LSE + SOS + ECS + EOI, SOI + SOF55 + LSE + SOS + ECS + EOI},
        {"jpegls_lse_before_sof55_stays", SOI + LSE + SOF55 + SOS + ECS + EOI, SOI + LSE + SOF55 + SOS + ECS + EOI},
        {"lse_in_baseline_file_goes", SOI + LSE + BODY + EOI, image},
        {"sof55_after_first_scan_goes", SOI + BODY + SOF55 + LSE + EOI, image},
        {"other_f0_to_fd_go", SOI + seg(0xF0, "a") + seg(0xF6, "b") + seg(0xF9, "c") + seg(0xFD, "d") + BODY + EOI,
         image},
        {"reserved_marker_segments_go", SOI + seg(0x02, "a") + seg(0x4F, PLANTED) + seg(0xBF, "c") + BODY + EOI, image},
        // Stray bytes outside scan data: no decoder reads them.
        {"too_short_exif_leaves_stray_bytes_that_go", SOI + seg(jpeg::M_APP1, lit("Exif\0\0")) + PLANTED + BODY + EOI,
         image},
        {"stray_text_between_tables_goes", SOI + DQT + PLANTED + SOF0 + DHT + SOS + ECS + EOI, image},
        {"stray_text_between_scans_goes", SOI + BODY + DHT + PLANTED + SOS + ECS + EOI, SOI + BODY + DHT + SOS + ECS + EOI},
        {"stuffed_pair_outside_scan_goes", SOI + APP14_ADOBE + hex("ff00 1234") + BODY + EOI,
         SOI + APP14_ADOBE + BODY + EOI},
        {"stray_text_after_tem_goes", SOI + hex("ff01") + PLANTED + BODY + EOI, SOI + hex("ff01") + BODY + EOI},
        {"stray_text_after_rst_outside_scan_goes", SOI + hex("ffd3") + PLANTED + BODY + EOI,
         SOI + hex("ffd3") + BODY + EOI},
        {"stray_bytes_at_the_end_go", SOI + DQT + hex("12 34"), SOI + DQT},
        // Scan data runs from its SOS to the next marker other than RSTn.
        {"appn_inside_scan_ends_scan_data", SOI + BODY + hex("ffd0 11") + APP1_EXIF + hex("22 ffd1 33") + EOI,
         SOI + BODY + hex("ffd0 11 ffd1") + EOI},
        {"rst_tem_stuffed_and_reserved_inside_scan_stay", SOI + BODY + hex("ff00 ffd0 12 ff01 ffd7 ff00 ff4f 0003 aa") + EOI,
         SOI + BODY + hex("ff00 ffd0 12 ff01 ffd7 ff00 ff4f 0003 aa") + EOI},
        {"fill_before_rst_inside_scan_stays", scanOnly.substr(0, scanOnly.size() - 2) + hex("ffff d0 12") + EOI,
         scanOnly.substr(0, scanOnly.size() - 2) + hex("ffff d0 12") + EOI},
        {"soi_inside_image_stays", SOI + DQT + SOI + BODY + EOI, SOI + DQT + SOI + BODY + EOI},
        // A file cut short keeps its image data; only metadata goes.
        {"no_eoi_metadata_still_removed", SOI + APP1_EXIF + BODY + hex("12 34 56"), SOI + BODY + hex("12 34 56")},
        {"no_eoi_last_ff_byte_stays", SOI + APP1_EXIF + BODY + hex("ff"), SOI + BODY + hex("ff")},
        {"fragment_of_kept_marker_stays", SOI + DQT + hex("ffc4 0040 0102"), SOI + DQT + hex("ffc4 0040 0102")},
        // A length below 2 covers the length field itself.
        {"appn_length_zero_covers_its_length_field", SOI + hex("ffe1 0000") + BODY + EOI, image},
        {"appn_length_one_covers_its_length_field", SOI + hex("ffe1 0001") + BODY + EOI, image},
        {"dqt_length_zero_stays", SOI + hex("ffdb 0000") + EOI, SOI + hex("ffdb 0000") + EOI},
    };
    // The lambda picks the overload that takes a pointer and a size. jpeg::scan also takes a
    // window and a visitor, and an overloaded name cannot be deduced as a template argument.
    checkCleaning(std::begin(cases), std::end(cases),
                  [](const std::uint8_t *d, std::size_t n) { return jpeg::scan(d, n); });
}

// Element kinds and sizes, in order.
TEST_CASE("jpeg: the scan's elements")
{
    // A picture without scan data, sized 2 + 13 + 10 + 2 = 27 bytes. That is why a second copy
    // behind it must show as "trailing:27", and one without its SOS as "trailing:17".
    const Bytes image = SOI + SOF0 + SOS + EOI;
    // Sizes include the marker and its length field. In "11 ffc4 0002 22 ffd0 33" after an SOS, 11
    // is data, but FFC4 ends the scan data. So 22 and 33 are stray, although an RST marker stands
    // between them. Only another SOS would make data again.
    const LayoutCase cases[] = {
        {"soi_only", SOI, "marker:2"},
        {"fill_bytes_go_with_their_marker", SOI + hex("ffff e1 0002 12 ff00 34 56"),
         "marker:2 segment:5(fill 1) stray:5"},
        {"rst_splits_entropy_data", SOI + SOS + hex("11 22 ffd0 33 ffd7 44") + EOI,
         "marker:2 segment:10 data:2 marker:2 data:1 marker:2 data:1 marker:2"},
        {"fill_before_rst_in_scan", SOI + SOS + hex("11 ffff d0 22") + EOI,
         "marker:2 segment:10 data:1 marker:3(fill 1) data:1 marker:2"},
        {"stuffed_tem_and_reserved_in_scan_are_data", SOI + SOS + hex("11 ff00 ff01 ff4f 0001 ffff 00") + EOI,
         "marker:2 segment:10 data:12 marker:2"},
        {"non_rst_marker_ends_scan_data", SOI + SOS + hex("11 ffc4 0002 22 ffd0 33") + EOI,
         "marker:2 segment:10 data:1 segment:4 stray:1 marker:2 stray:1 marker:2"},
        {"length_zero_segment_covers_length_field", SOI + hex("ffe1 0000") + EOI, "marker:2 segment:4 marker:2"},
        {"length_one_segment_covers_length_field", SOI + hex("ffe1 0001") + EOI, "marker:2 segment:4 marker:2"},
        {"marker_with_three_bytes_left", SOI + hex("ffdb 00"), "marker:2 fragment:3"},
        {"marker_at_the_end", SOI + hex("ffff e1"), "marker:2 fragment:3(fill 1)"},
        {"length_past_end", SOI + hex("12 ffdb 0010 01"), "marker:2 stray:1 fragment:5"},
        {"length_one_past_end", SOI + hex("ffdb 0004 01"), "marker:2 fragment:5"},
        {"length_exactly_to_end", SOI + hex("ffdb 0004 0102"), "marker:2 segment:6"},
        {"cut_short_outside_scan", SOI + hex("12 34"), "marker:2 stray:2"},
        {"cut_short_in_scan_after_ff", SOI + SOS + hex("12 ff"), "marker:2 segment:10 data:2"},
        {"fill_bytes_to_the_end", SOI + hex("ffff ff"), "marker:2 stray:3"},
        {"cut_short_after_marker", SOI + hex("ffd0 34"), "marker:2 marker:2 stray:1"},
        {"trailing_looks_like_markers", SOI + EOI + hex("00 ffd8 ffd9"), "marker:2 marker:2 trailing:5"},
        {"two_images", image + image, "marker:2 segment:13 segment:10 marker:2 trailing:27"},
        {"second_image_without_scan_is_trailing", image + SOI + SOF0 + EOI, "marker:2 segment:13 segment:10 marker:2 trailing:17"},
        {"second_bare_image_is_trailing", SOI + EOI + SOI + EOI, "marker:2 marker:2 trailing:4"},
        {"appended_image_cut_short_is_one_trailing", SOI + EOI + SOI + DQT + hex("12 34"),
         "marker:2 marker:2 trailing:12"},
        {"appended_image_cut_before_last_byte", SOI + EOI + SOI + hex("12 34 56"), "marker:2 marker:2 trailing:5"},
        {"soi_after_eoi_at_end", SOI + EOI + SOI, "marker:2 marker:2 trailing:2"},
    };
    for (const LayoutCase &c : cases) {
        INFO("case: ", c.name);
        // The left side is a std::string, so this compares the texts and not two pointers.
        CHECK(layoutOfJpeg(c.input) == c.layout);
    }
}

// A label comes from the marker's code and, for APPn, from the identifier at the start of its
// payload. The rows check both the names and the near misses that must fall back to the bare
// marker name.
TEST_CASE("jpeg: labels of removed parts")
{
    // The index is the element's place in the scan. SOI is element 0, so most rows look at 1, the
    // part right behind it.
    struct Case {
        const char *name;
        Bytes input;
        std::size_t index;
        const char *label;
    };
    // An identifier counts only when complete and in its own marker: the XMP name without its
    // closing zero gives plain "APP1", and the Exif name in an APP2 gives plain "APP2". DHT has
    // its row because its code C4 lies among the SOF codes C0 to CF without being a frame header.
    const Case cases[] = {
        {"app0_jfif", SOI + APP0_JFIF, 1, "APP0 JFIF"},
        {"app0_jfxx", SOI + seg(jpeg::M_APP0, lit("JFXX\0\x10")), 1, "APP0 JFXX"},
        {"app0_corrupted_jfif_id", SOI + seg(jpeg::M_APP0, lit("JFIf\0\x01")), 1, "APP0"},
        {"app1_exif", SOI + APP1_EXIF, 1, "APP1 Exif"},
        {"app1_exif_after_fill_bytes", SOI + hex("ffff") + APP1_EXIF, 1, "APP1 Exif"},
        {"app1_xmp", SOI + APP1_XMP, 1, "APP1 XMP"},
        {"app1_extended_xmp", SOI + seg(jpeg::M_APP1, lit("http://ns.adobe.com/xmp/extension/\0ABCD")), 1,
         "APP1 extended XMP"},
        {"app1_xmp_id_without_zero", SOI + seg(jpeg::M_APP1, "http://ns.adobe.com/xap/1.0/"), 1, "APP1"},
        {"app2_icc", SOI + APP2_ICC, 1, "APP2 ICC_PROFILE"},
        {"app2_mpf", SOI + seg(jpeg::M_APP2, lit("MPF\0MM\0*")), 1, "APP2 MPF"},
        {"exif_id_in_app2_not_named", SOI + seg(jpeg::M_APP2, lit("Exif\0\0")), 1, "APP2"},
        {"app13_photoshop", SOI + seg(jpeg::M_APP13, lit("Photoshop 3.0\08BIM")), 1, "APP13 Photoshop/IPTC"},
        {"app14_adobe", SOI + APP14_ADOBE, 1, "APP14 Adobe"},
        {"app11_unknown", SOI + seg(0xEB, lit("JP\0\x01")), 1, "APP11"},
        {"com", SOI + COM, 1, "COM comment"},
        {"dqt", SOI + DQT, 1, "DQT"},
        {"sof2", SOI + seg(0xC2, hex("08")), 1, "SOF2"},
        {"dht_not_a_sof", SOI + DHT, 1, "DHT"},
        {"sof55", SOI + seg(jpeg::M_SOF55, hex("08")), 1, "SOF55"},
        {"rst3", SOI + hex("ffd3"), 1, "RST3"},
        {"soi", SOI, 0, "SOI"},
        {"reserved_marker_in_hex", SOI + seg(0x02, "x"), 1, "marker FF02"},
        {"stray_bytes", SOI + "xyz" + EOI, 1, "stray bytes"},
        {"fragment_names_its_marker", SOI + hex("ffe1 0040") + lit("Exif\0\0"), 1, "APP1 Exif (cut short)"},
        {"trailing", SOI + EOI + "xyz", 2, "trailing data"},
    };
    for (const Case &c : cases) {
        INFO("case: ", c.name);
        const auto elements = jpeg::scan(data(c.input), c.input.size());
        // REQUIRE leaves the test here, since going on would read past the end of the vector in
        // the next check.
        REQUIRE(c.index < elements.size());
        CHECK(jpeg::describe(data(c.input), c.input.size(), elements[c.index]) == c.label);
    }
}

// JPEG-LS segments are kept only where the first image's headers say the
// file is JPEG-LS: SOF55 before the first scan, found by length fields alone.
TEST_CASE("jpeg: a JPEG-LS file is known by its headers")
{
    // The flag is the whole answer the row tests. It decides elsewhere whether SOF55 and LSE
    // segments survive cleaning, as the rows of the cleaning table show.
    struct Case {
        const char *name;
        Bytes input;
        bool jpegLs;
    };
    // In the row with SOF55 inside an APPn, the bytes FF F7 do occur before the first scan, but as
    // payload. A plain byte search would find them, while a walk by length fields steps over them.
    // A segment whose length runs past the end before any SOF55 leaves the answer at false.
    const Case cases[] = {
        {"sof55_first", SOI + SOF55 + SOS + ECS + EOI, true},
        {"lse_and_appn_before_sof55", SOI + APP1_EXIF + LSE + SOF55 + SOS + EOI, true},
        {"stray_and_fill_bytes_before_sof55", SOI + "xy" + hex("ffff") + SOF55 + SOS + EOI, true},
        {"baseline", SOI + BODY + EOI, false},
        {"sof55_after_first_scan", SOI + BODY + SOF55 + EOI, false},
        {"sof55_inside_an_appn", SOI + seg(jpeg::M_APP1, SOF55) + BODY + EOI, false},
        {"sof55_after_eoi", SOI + EOI + SOI + SOF55 + SOS + EOI, false},
        {"lse_only", SOI + LSE + EOI, false},
        {"cut_short_before_sof55", SOI + hex("ffe1 00ff 00"), false},
    };
    for (const Case &c : cases) {
        INFO("case: ", c.name);
        CHECK(jpeg::readFacts(data(c.input), c.input.size()).jpegLs == c.jpegLs);
    }
}

TEST_CASE("jpeg: what is no JPEG stream is not scanned")
{
    // The rows cover too few bytes, a wrong first marker, a right one at the wrong place, and
    // another format. A stream must begin with SOI at offset 0; it is not searched for.
    const std::pair<const char *, Bytes> cases[] = {
        {"empty", Bytes()},
        {"one_ff_byte", hex("ff")},
        {"eoi_first", EOI + SOI},
        {"soi_one_byte_late", hex("00") + SOI + EOI},
        {"png_signature", PNG_SIG + IHDR},
    };
    for (const auto &[name, input] : cases) {
        INFO("case: ", name);
        CHECK_FALSE(jpeg::isJpegStream(data(input), input.size()));
        // No elements, rather than one stray element for the whole buffer. The corpus test relies
        // on this when it takes an empty list to mean that the file is no JPEG.
        CHECK(jpeg::scan(data(input), input.size()).empty());
        // A null pointer with a size above 0 must give an empty list too, without a read through
        // the pointer.
        CHECK(jpeg::scan(nullptr, input.size()).empty());
    }
}

// The buffer helpers are the gate for copying bytes out: an element that does
// not lie in the buffer must never be kept, whatever its kind.
TEST_CASE("jpeg: elements outside the buffer are not kept")
{
    // SOI takes 2 bytes and SOS 10, so the scan data starts at offset 12, the offset the first
    // check uses.
    const Bytes in = SOI + SOS + ECS + EOI;
    const std::uint8_t *d = data(in);
    const std::uint64_t n = in.size();
    const jpeg::FileFacts facts;
    // The one element here that lies in the buffer, ending exactly at n. It shows that the
    // refusals below come from the bounds and not from the way the elements are built by hand.
    CHECK(jpeg::decide(d, in.size(), {12, n - 12, jpeg::Kind::Data}, facts) == jpeg::Action::Keep);
    // One byte too long: the smallest overrun there can be.
    CHECK(jpeg::decide(d, in.size(), {0, n + 1, jpeg::Kind::Data}, facts) == jpeg::Action::Remove);
    // An offset equal to the size is already outside, even for a single byte.
    CHECK(jpeg::decide(d, in.size(), {n, 1, jpeg::Kind::Marker}, facts) == jpeg::Action::Remove);
    // The sum 2 + (2^64 - 1) wraps to 1, which is less than n. A check that adds offset and size
    // would let this element through, so the bounds must be tested by subtraction.
    CHECK(jpeg::decide(d, in.size(), {2, std::uint64_t(-1), jpeg::Kind::Segment}, facts) == jpeg::Action::Remove);
    // The element lies in the buffer, but claims 3 fill bytes in a size of 2, so its marker code
    // would lie beyond its own end.
    CHECK(jpeg::decide(d, in.size(), {0, 2, jpeg::Kind::Marker, 3}, facts) == jpeg::Action::Remove);
    // Without a buffer no element can be kept, however well its numbers fit.
    CHECK(jpeg::decide(nullptr, in.size(), {0, 2, jpeg::Kind::Marker}, facts) == jpeg::Action::Remove);
}

// Where a run ends, found one byte at a time: the first FF whose next byte
// neither is 00 nor, in scan data, below C0; an FF at the end; or size.
std::size_t runEndByBytes(const std::uint8_t *d, std::size_t size, bool inScan)
{
    // Example with bytes 11 FF 01 22 FF D0: in scan data the pair FF 01 is passed over and the run
    // ends at 4, before FF D0. Outside scan data the run already ends at 1.
    for (std::size_t i = 0; i < size; ++i) {
        if (d[i] != 0xFF)
            continue;
        // Without a second byte nobody can tell a stuffed pair from a marker, so the FF is left
        // out of the run. Testing this first also keeps d[i + 1] inside the buffer.
        if (i + 1 == size)
            return i;
        const std::uint8_t next = d[i + 1];
        // FF 00 stays in the run both inside and outside scan data. Codes below C0, such as TEM
        // and the reserved ones, stay only inside. RST codes are above C0 and end the run.
        if (next == 0x00 || (inScan && next < 0xC0)) {
            ++i; // the pair stays in the run
            continue;
        }
        // FF FF also ends here, at its first FF, so that fill bytes go to the marker after them
        // and not to the run before them.
        return i;
    }
    // No FF ended the run, or the buffer was empty. In both cases the run is the whole buffer.
    return size;
}

// The wide search looks at 32 bytes a step and at the byte after them; every
// second byte, at every place in a step and across step and buffer edges,
// must give the byte walk's answer.
TEST_CASE("jpeg: the wide search for a run's end agrees with a byte walk")
{
    SUBCASE("one FF before every second byte, at every position")
    {
        for (bool inScan : {false, true}) {
            for (unsigned second = 0; second < 256; ++second) {
                // 70 places cover two whole steps of 32 bytes and the start of a third, so an FF
                // also stands last in a step with its second byte in the next one.
                for (std::size_t at = 0; at < 70; ++at) {
                    // 72 bytes leave room for a second byte behind the last place, 69, and for one
                    // more after it. The filler 11 never ends a run.
                    Bytes buffer(72, '\x11');
                    buffer[at] = '\xFF';
                    buffer[at + 1] = char(second);
                    // The three sizes cut the buffer right after the FF, right after its second
                    // byte, and not at all. The first one makes the FF the last byte even though
                    // another follows it in memory, so a search that reads past size gives a
                    // different answer.
                    for (std::size_t size : {at + 1, at + 2, std::size_t(72)}) {
                        INFO("in scan ", inScan, ", FF ", second, " at ", at, " of ", size);
                        // The const view matters: for a non-const string, a bare data() call can
                        // pick std::data by argument-dependent lookup, which gives a char pointer
                        // and not bytes.
                        const std::uint8_t *d = data(std::as_const(buffer));
                        CHECK(jpeg::findRunEnd(d, size, inScan) == runEndByBytes(d, size, inScan));
                    }
                }
            }
        }
    }

    SUBCASE("random buffers dense with FF, every start and length")
    {
        // A fixed seed gives the same buffers on every run, so a failing round can be repeated.
        // The engine's numbers are used directly, because the standard fixes them but leaves the
        // results of its distributions open.
        std::mt19937 random(20);
        // FF most often, then the second bytes at the edges of the rule.
        const std::uint8_t choices[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xBF, 0xC0, 0xC4,
                                        0xD0, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xFE, 0x7F, 0x80, 0x12};
        for (int round = 0; round < 300; ++round) {
            // 1 to 160 bytes, up to five steps of the wide search. Empty input is still covered,
            // by size 0 in the innermost loop.
            Bytes buffer(1 + random() % 160, '\0');
            const unsigned denseness = 1 + random() % 8; // one byte in so many is chosen, the rest random
            for (char &b : buffer)
                b = char(random() % denseness == 0 ? choices[random() % std::size(choices)] : random() & 0xFF);
            const std::uint8_t *d = data(std::as_const(buffer));
            for (bool inScan : {false, true}) {
                for (std::size_t start = 0; start < buffer.size(); ++start) {
                    // The stride grows with the length: sizes 0 to 8 one by one, then 10, 12, 14,
                    // 16, 19 and so on. Short lengths, where the edges are close together, are
                    // tested densely without trying every long one.
                    for (std::size_t size = 0; start + size <= buffer.size(); size += 1 + size / 8) {
                        INFO("round ", round, ", in scan ", inScan, ", bytes ", start, "+", size, ": ",
                             toHex(buffer.substr(start, size)));
                        // REQUIRE stops at the first disagreement. One wrong rule would otherwise
                        // report a flood of nearly equal failures from these nested loops.
                        REQUIRE(jpeg::findRunEnd(d + start, size, inScan) == runEndByBytes(d + start, size, inScan));
                    }
                }
            }
        }
    }
}

namespace {

// The bytes of a memory buffer, read as from a file: nothing is held, so
// every view is read into the window's own block.
class ReadOnlySource : public vantelle::ByteSource {
public:
    // The memory source is given a bare pointer. The tests below keep the bytes in a local
    // variable that outlives each source made here.
    explicit ReadOnlySource(const Bytes &bytes) : m_memory(data(bytes), bytes.size()) {}
    std::uint64_t size() const override { return m_memory.size(); }
    // Passes the call on unchanged, offset, byte count and error alike. The class differs from
    // MemorySource by what it does not pass on, not by how it reads.
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        return m_memory.read(offset, buffer, size, got);
    }

private:
    // A member and not a base class: whatever else a ByteSource offers keeps its default behaviour
    // here, instead of the one MemorySource may give it.
    vantelle::MemorySource m_memory;
};

// Each element as "offset+size kind fill head-bytes", one per line.
template <typename Scan>
std::string elementsText(Scan scan)
{
    // The scans are compared as text, so a single string comparison covers the number, order,
    // place, size, kind and head of the elements, and a failure shows both lists.
    std::ostringstream out;
    scan([&out](const auto &e, const std::uint8_t *head, std::size_t headSize) {
        // A null head is written as no bytes, whatever size came with it. An EOI at offset 300
        // gives the line "300+2 0 ff d9", the form the tests below search for.
        out << e.offset << "+" << e.size << " " << int(e.kind) << " " << toHex(Bytes(reinterpret_cast<const char *>(head),
                                                                                   head ? headSize : 0)) << "\n";
        return true;
    });
    return out.str();
}

// A JPEG whose scan data is dense with FF: stuffed bytes, restart markers,
// fill, reserved markers, and now and then a segment inside or after it.
Bytes denseJpeg(std::mt19937 &random, std::size_t dataSize)
{
    // A value's share in the list is its weight. 00 stands 4 times among 15 entries, so stuffed
    // pairs are the most frequent and scan data runs on past most of them.
    const std::uint8_t seconds[] = {0x00, 0x00, 0x00, 0x00, 0xD0, 0xD3, 0xD7, 0x01, 0x4F, 0xBF, 0xFF, 0xC4, 0xFE, 0xE1, 0xDB};
    // SOI, then an APP0 of length 6, a DQT of length 4 and an SOS of length 8, each length
    // counting its own two bytes. That makes 26 bytes, and scan data follows at once.
    Bytes out = hex("ffd8 ffe0 0006 4a46 4946 ffdb 0004 0102 ffda 0008 0102 0304 0506");
    // The limit counts the header too. The last round may overshoot it by a few bytes, since a
    // pair or a segment is added whole.
    while (out.size() < dataSize) {
        // Five bytes in six are plain, so an FF comes about every sixth step, far more often than
        // in real scan data.
        if (random() % 6 != 0) {
            out.push_back(char(random() % 0xFF)); // never FF
            continue;
        }
        out.push_back('\xFF');
        // An FF is never left without its second byte. The loop therefore cannot end on a lone FF,
        // which would become fill before the closing EOI and move its element's start.
        const std::uint8_t second = seconds[random() % std::size(seconds)];
        out.push_back(char(second));
        // FF is tested first because it is also above D7 and would otherwise count as a segment
        // marker. C4, FE, E1 and DB get a segment of length 4, then an SOS of length 3 with one
        // byte, without which the bytes after it would be stray rather than data. RST codes and
        // those below C0 need nothing more.
        if (second == 0xFF) // fill before a stuffed byte
            out.push_back('\0');
        else if (second >= 0xC4 && (second < 0xD0 || second > 0xD7)) // a short segment, then scan data again
            out += hex("0004 ab cd ffda 0003 01");
    }
    // The EOI is followed by 5 bytes, so it starts 7 bytes before the end. The test below counts
    // on that distance.
    return out + hex("ff d9") + "after";
}

} // namespace

// The scan moves its window over the file in blocks; whatever the block's
// size, and whether the source is held in memory or read, it must cut the
// file into the same elements with the same heads.
TEST_CASE("jpeg and gif: the scan is the same through windows of every size")
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const Bytes jpegFile = denseJpeg(random, 200 + random() % 3000);
        // Takes the source and the block size, so that the reference and all variants run through
        // the same code and differ in these two things only.
        const auto jpegScan = [&](const vantelle::ByteSource &source, std::size_t block) {
            return elementsText([&](const auto &visit) {
                vantelle::ByteWindow window(source, block);
                // A true result is an error, and a scan that failed half way would give a shorter
                // list. REQUIRE keeps such a list from being compared as if it were complete.
                REQUIRE_FALSE(jpeg::scan(window, visit));
            });
        };
        const vantelle::MemorySource held(data(jpegFile), jpegFile.size());
        // The reference: the source held in memory, with the default block size. The variants
        // below change both.
        const std::string expected = jpegScan(held, vantelle::ByteWindow::DefaultBlockSize);
        // Comparing scans with each other would also succeed if all of them were wrong in the same
        // way. This ties the reference to a known fact: a marker of 2 bytes, kind 0, at 7 bytes
        // before the end.
        CHECK(expected.find("\n" + std::to_string(jpegFile.size() - 7) + "+2 0 ff d9\n") != std::string::npos);
        // Block 1 is smaller than a marker, so even FF and its code come in separate reads. 31 and
        // 33 lie on either side of the wide search's step, and 4096 is larger than these files,
        // which stay near 3200 bytes at most.
        for (std::size_t block : {1, 2, 3, 5, 16, 31, 33, 64, 100, 4096}) {
            INFO("round ", round, ", block ", block);
            CHECK(jpegScan(ReadOnlySource(jpegFile), block) == expected);
        }
    }

    // Images whose sub-blocks (of every length) cross the window's edges.
    for (int round = 0; round < 10; ++round) {
        // A screen of 1 by 1 pixel with no global colour table, so the first block starts right
        // after these 13 bytes.
        Bytes gifFile = "GIF89a" + hex("0100 0100 00 00 00");
        for (int block = 0; block < 6; ++block) {
            // Even rounds start an image and odd ones a graphic control extension whose first
            // sub-block of 4 bytes is already there. Both leave the chain of sub-blocks open for
            // the loop below.
            gifFile += block % 2 ? hex("21 f9 04 04 0a00 00") : hex("2c 0000 0000 0100 0100 00 02");
            // 0 to 7 sub-blocks. With none, the closing zero follows at once, which tests the
            // empty chain as well.
            for (unsigned n = random() % 8; n-- > 0;) {
                // 1 to 255. Zero is left out because a sub-block of length 0 would end the chain
                // early and turn the random bytes after it into blocks.
                const std::size_t length = 1 + random() % 255;
                gifFile.push_back(char(length));
                for (std::size_t i = 0; i < length; ++i)
                    gifFile.push_back(char(random() & 0xFF));
            }
            // The zero length that ends the chain. Without it the next block's first byte would be
            // read as a length.
            gifFile.push_back('\0');
        }
        // A comment of 3 bytes, its closing zero, the trailer 3B and 5 bytes behind it. The
        // trailer thus stands 6 bytes before the end.
        gifFile += hex("21 fe 03") + "abc" + hex("00 3b") + "after";
        const auto gifScan = [&](const vantelle::ByteSource &source, std::size_t block) {
            return elementsText([&](const auto &visit) {
                vantelle::ByteWindow window(source, block);
                REQUIRE_FALSE(gif::scan(window, visit));
            });
        };
        const vantelle::MemorySource held(data(std::as_const(gifFile)), gifFile.size());
        const std::string expected = gifScan(held, vantelle::ByteWindow::DefaultBlockSize);
        // The fixed point for GIF, as for JPEG above: one byte 3B, kind 3, where the file was
        // built to have it. It can be found only if the chains before it were followed correctly.
        CHECK(expected.find("\n" + std::to_string(gifFile.size() - 6) + "+1 3 3b") != std::string::npos);
        // 255 and 256 are the longest sub-block without and with its length byte, so blocks of
        // these sizes just miss or just hold one.
        for (std::size_t block : {1, 2, 3, 14, 64, 255, 256, 4096}) {
            INFO("round ", round, ", block ", block);
            CHECK(gifScan(ReadOnlySource(gifFile), block) == expected);
        }
    }
}

// Told of its progress in steps of any size, the scan cuts the file the same
// way (a step that ends on an FF, inside a stuffed byte or fill, must not
// cut a marker), and what it tells of is scan data it then visits whole.
TEST_CASE("jpeg: the scan told of its progress cuts the file the same way")
{
    // Another seed than the test above, so these are other files from the same generator.
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        const Bytes jpegFile = denseJpeg(random, 200 + random() % 3000);
        const auto scanText = [&](const vantelle::ByteSource &source, std::size_t block,
                                  const jpeg::ScanProgress &progress) {
            return elementsText([&](const auto &visit) {
                vantelle::ByteWindow window(source, block);
                REQUIRE_FALSE(jpeg::scan(window, visit, progress));
            });
        };
        const vantelle::MemorySource held(data(jpegFile), jpegFile.size());
        // Empty braces ask for no progress. This is the undisturbed scan that each combination of
        // step and block must reproduce.
        const std::string expected = scanText(held, vantelle::ByteWindow::DefaultBlockSize, {});
        // Steps 1 to 3 stop between the bytes of nearly every pair, and 1000 is longer than the
        // smallest files.
        for (std::uint64_t step : {1, 2, 3, 7, 64, 1000}) {
            for (std::size_t block : {std::size_t(5), std::size_t(64), vantelle::ByteWindow::DefaultBlockSize}) {
                INFO("round ", round, ", step ", step, ", block ", block);
                // The calls are collected and checked after the scan, when the complete list of
                // elements is known to compare them with.
                std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
                const jpeg::ScanProgress progress{
                    step, [&told](std::uint64_t from, std::uint64_t to) { told.emplace_back(from, to); }};
                // The default block runs on the held source and the small ones on the read one, so
                // both ways of getting bytes are tried with progress.
                const std::string text = block == vantelle::ByteWindow::DefaultBlockSize
                    ? scanText(held, block, progress)
                    : scanText(ReadOnlySource(jpegFile), block, progress);
                CHECK(text == expected);
                // The reference for the reports comes from the overload that takes the whole
                // buffer and has no progress argument.
                const std::vector<jpeg::Element> elements = jpeg::scan(data(jpegFile), jpegFile.size());
                std::uint64_t last = 0;
                for (const auto &[from, to] : told) {
                    // The name is captured anew because C++17 does not let a lambda capture a
                    // structured binding directly.
                    const auto run = std::find_if(elements.begin(), elements.end(),
                                                  [from = from](const jpeg::Element &e) { return e.offset == from; });
                    // Each report must begin where an element of the final list begins. A start
                    // inside a run would mean that the run had been cut to make the report.
                    REQUIRE(run != elements.end());
                    CHECK(to >= from); // none yet: the run starts where the last element ended
                    // A report may be empty, with from equal to to. The element starting there
                    // need not be scan data, so the two checks inside apply just to reports that
                    // claim some bytes.
                    if (to > from) {
                        CHECK(run->kind == jpeg::Kind::Data);
                        // Progress must not run ahead of the data: a report may reach the end of
                        // its run but not touch the marker behind it.
                        CHECK(to <= run->offset + run->size);
                    }
                    // The distance is measured from the end of the previous report, across
                    // elements, and from 0 for the first. With step 64 and a report ending at 100,
                    // the next must end at 164 or later.
                    CHECK(to >= last + step); // no more often than asked
                    last = to;
                }
                // The files have more than 200 bytes, so steps below 64 must be heard of at least
                // once. Larger ones may pass in silence, and a step of 1000 does not even fit the
                // smallest files.
                if (step < 64)
                    CHECK_FALSE(told.empty());
            }
        }
    }
}

// ---------------------------------------------------------------- PNG

TEST_CASE("png: cleaning keeps exactly the image's chunks")
{
    // The least a picture needs: signature, header, one data chunk and the end. Most rows expect
    // exactly this.
    const Bytes image = PNG_SIG + IHDR + IDAT + IEND;
    // All that affects the pixels or the animation, with the ancillary tRNS, acTL, fcTL and fdAT
    // among it. They show that a lower-case first letter alone does not get a chunk removed.
    const Bytes animated = PNG_SIG + IHDR + chunk("acTL", hex("00000002 00000000")) + chunk("PLTE", hex("000000 ffffff"))
        + chunk("tRNS", hex("00")) + chunk("fcTL", hex("00000000")) + IDAT + chunk("fcTL", hex("00000001"))
        + chunk("fdAT", hex("00000002 789c")) + IEND;
    // The type decides, not the content. An IDAT with a wrong CRC stays and a tEXt with one still
    // goes. An unknown type with a capital first letter is critical and stays, as a decoder must
    // know it to show the picture. The type "iEND" is an unknown ancillary chunk, so it goes and
    // the picture runs on to the real IEND.
    const CleanCase cases[] = {
        {"text_chunk_removed", PNG_SIG + IHDR + chunk("tEXt", lit("Author\0someone")) + IDAT + IEND, image},
        {"pixel_and_animation_chunks_kept", animated, animated},
        {"metadata_and_colour_ancillaries_removed",
         PNG_SIG + IHDR + chunk("iCCP", lit("icc\0\0x")) + chunk("sRGB", hex("00")) + chunk("gAMA", hex("0000b18f"))
             + chunk("cHRM", hex("00")) + chunk("sBIT", hex("08")) + chunk("bKGD", hex("00")) + chunk("pHYs", hex("00"))
             + chunk("hIST", hex("00")) + chunk("sPLT", hex("00")) + chunk("eXIf", lit("MM\0*"))
             + chunk("tIME", hex("07e8")) + IDAT + chunk("zTXt", hex("00")) + chunk("iTXt", hex("00")) + IEND,
         image},
        {"private_and_unknown_ancillaries_removed",
         PNG_SIG + IHDR + chunk("juNk") + chunk("orNT", hex("01")) + chunk("vpAg") + IDAT + IEND, image},
        {"unknown_critical_chunk_kept", PNG_SIG + IHDR + chunk("XyZw", "x") + IDAT + IEND,
         PNG_SIG + IHDR + chunk("XyZw", "x") + IDAT + IEND},
        {"bad_crc_idat_kept_bad_crc_text_removed",
         PNG_SIG + IHDR + badCrcChunk("tEXt", lit("a\0b")) + badCrcChunk("IDAT", "xy") + IEND,
         PNG_SIG + IHDR + badCrcChunk("IDAT", "xy") + IEND},
        {"rubbish_after_iend_removed", image + "cropped screenshot rest", image},
        {"one_byte_after_iend_removed", image + hex("00"), image},
        {"critical_chunks_after_iend_removed", image + IDAT + IEND, image},
        {"bad_type_after_iend_removed", image + chunk("1@#!", "x"), image},
        {"no_iend_text_still_removed", PNG_SIG + IHDR + IDAT + chunk("tEXt", "k"), PNG_SIG + IHDR + IDAT},
        {"truncated_idat_kept", PNG_SIG + IHDR + be32(100) + "IDAT" + "0123456789",
         PNG_SIG + IHDR + be32(100) + "IDAT" + "0123456789"},
        {"huge_length_idat_kept", PNG_SIG + IHDR + be32(0xFFFFFFFF) + "IDAT" + "abcd",
         PNG_SIG + IHDR + be32(0xFFFFFFFF) + "IDAT" + "abcd"},
        {"short_tail_kept", PNG_SIG + IHDR + IDAT + hex("000000 0049"), PNG_SIG + IHDR + IDAT + hex("000000 0049")},
        {"signature_only", PNG_SIG, PNG_SIG},
        {"lowercase_iend_does_not_end_image", PNG_SIG + IHDR + chunk("iEND") + IDAT + IEND, image},
    };
    checkCleaning(std::begin(cases), std::end(cases),
                  [](const std::uint8_t *d, std::size_t n) { return png::scan(d, n); });
}

TEST_CASE("png: the scan's elements")
{
    // A whole chunk is its data plus 12 bytes, so 4 bytes of data need 16, and 15 make it "trunc".
    // The lengths near 2^32 test that sum: 0xFFFFFFF4 + 12 is 0 in 32 bits and 0xFFFFFFFF + 12 is
    // 11, and both would seem to fit in the file.
    const LayoutCase cases[] = {
        {"signature_only", PNG_SIG, "sig:8"},
        {"chunks_then_iend_at_end", PNG_SIG + IHDR + IEND, "sig:8 chunk:25 chunk:12"},
        {"trailing_after_iend", PNG_SIG + IEND + "abc", "sig:8 chunk:12 trailing:3"},
        {"trailing_after_iend_looks_like_chunks", PNG_SIG + IEND + IDAT + IEND, "sig:8 chunk:12 trailing:34"},
        {"tail_of_seven_bytes", PNG_SIG + hex("00000000 494441"), "sig:8 tail:7"},
        {"header_without_crc", PNG_SIG + hex("00000000") + "IDAT", "sig:8 trunc:8"},
        {"data_one_byte_short", PNG_SIG + be32(4) + "IDAT" + "abcd" + "CRC", "sig:8 trunc:15"},
        {"data_exactly_fits", PNG_SIG + be32(4) + "IDAT" + "abcd" + "CRC!", "sig:8 chunk:16"},
        {"huge_length_no_wraparound", PNG_SIG + be32(0xFFFFFFFF) + "IDAT" + "abcd", "sig:8 trunc:12"},
        {"length_just_below_wraparound", PNG_SIG + be32(0xFFFFFFF4) + "IDAT" + "abcd", "sig:8 trunc:12"},
    };
    for (const LayoutCase &c : cases) {
        INFO("case: ", c.name);
        CHECK(layoutOfPng(c.input) == c.layout);
    }
}

TEST_CASE("png: chunk types, labels and damage")
{
    // Three answers about one element: its raw type, the printable label and the damage text,
    // which is empty when the element is no reason to refuse the file.
    struct Case {
        const char *name;
        Bytes input;
        std::size_t index;
        Bytes type;
        const char *label;
        const char *damage;
    };
    // A critical chunk cut short is no damage, as it is kept to the end, but a removable one is.
    // Its false length may have swallowed parts of the picture, which would go with it. A bad type
    // is reported before a bad length, as the row with both shows. A zero byte ends the type, so
    // "tE", 0, "t" reads "tE".
    const Case cases[] = {
        {"text", PNG_SIG + chunk("tEXt", "k"), 1, "tEXt", "tEXt", ""},
        {"critical_cut_short", PNG_SIG + be32(50) + "IDAT" + "abc", 1, "IDAT", "IDAT (cut short)", ""},
        {"removed_chunk_cut_short", PNG_SIG + be32(50) + "iCCP" + "abc", 1, "iCCP", "iCCP (cut short)",
         "iCCP chunk runs past the end of the file"},
        {"zero_byte_ends_type", PNG_SIG + chunk(lit("tE\0t")), 1, "tE", "tE", "chunk type is not four letters"},
        {"zero_first_byte", PNG_SIG + chunk(lit("\0IDA")), 1, "", "unnamed chunk", "chunk type is not four letters"},
        {"latin1_byte_kept_raw_escaped_in_label", PNG_SIG + chunk("\xE9XIf"), 1, "\xE9XIf", "\\xE9XIf",
         "chunk type is not four letters"},
        {"backslash_escaped_in_label", PNG_SIG + chunk("a\\bc"), 1, "a\\bc", "a\\x5Cbc", "chunk type is not four letters"},
        {"bytes_next_to_letters", PNG_SIG + chunk("@ABC"), 1, "@ABC", "@ABC", "chunk type is not four letters"},
        {"bad_type_cut_short", PNG_SIG + be32(50) + "[ABC" + "x", 1, "[ABC", "[ABC (cut short)",
         "chunk type is not four letters"},
        {"signature_has_no_type", PNG_SIG, 0, "", "PNG signature", ""},
        {"tail_has_no_type", PNG_SIG + "IEND", 1, "", "leftover bytes", ""},
        {"trailing_has_no_type", PNG_SIG + IEND + IEND, 2, "", "trailing data", ""},
    };
    for (const Case &c : cases) {
        INFO("case: ", c.name);
        const auto elements = png::scan(data(c.input), c.input.size());
        REQUIRE(c.index < elements.size());
        const png::Element &e = elements[c.index];
        // Compared in hex because the raw type may hold bytes such as E9 that are not valid UTF-8.
        // The label is checked in its escaped form instead.
        CHECK(toHex(png::chunkType(data(c.input), c.input.size(), e)) == toHex(c.type));
        CHECK(png::describe(data(c.input), c.input.size(), e) == c.label);
        CHECK(png::damage(data(c.input), c.input.size(), e).text() == c.damage);
    }
}

TEST_CASE("png: what is no PNG stream is not scanned")
{
    // The signature has 8 bytes, so 7 must fail even though all of them match. The damaged one
    // lacks its 1A, the kind of loss it is made to reveal.
    const std::pair<const char *, Bytes> cases[] = {
        {"empty", Bytes()},
        {"seven_signature_bytes", PNG_SIG.substr(0, 7)},
        {"signature_damaged_by_text_conversion", hex("89504e470d0a0a") + IHDR},
        {"jpeg", SOI + EOI},
    };
    for (const auto &[name, input] : cases) {
        INFO("case: ", name);
        CHECK_FALSE(png::isPngStream(data(input), input.size()));
        CHECK(png::scan(data(input), input.size()).empty());
    }
}

// ---------------------------------------------------------------- corpus

namespace {

// The two manifest columns that are kept for a file. The structure begins with the format, as in
// "JPEG: ", followed by marker or chunk names with spaces between them.
struct ManifestRow {
    std::string structure;
    std::string notes;
};

// With skipEmpty false, "a", two tabs and "b" give three parts, so a column keeps its number when
// a cell before it is empty. With true, repeated separators and one at the end leave nothing
// behind.
std::vector<std::string> split(const std::string &text, char separator, bool skipEmpty)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // When no separator is left, the part runs to the end of the text. It is stored before the
        // return below, so the last part is not lost.
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!(skipEmpty && part.empty()))
            parts.push_back(part);
        if (end == std::string::npos)
            return parts;
        // If the separator was the last character, start now equals the text's size. Both find and
        // substr allow that, and the next round adds an empty part or skips it.
        start = end + 1;
    }
}

// Lists are compared in this form so that a failed check prints both sequences in full.
std::string join(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

bool startsWith(const std::string &text, const char *prefix)
{
    // Searching backwards from position 0 can match at the start alone, so the rest of a long text
    // is not searched as find would do.
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string &text, const std::string &part)
{
    // The search goes by the length of part and not up to a zero byte, so identifiers that contain
    // zeros are matched whole.
    return text.find(part) != std::string::npos;
}

// MANIFEST.tsv rows by relative path; empty when the file is missing.
std::map<std::string, ManifestRow> readManifest(const fs::path &corpus)
{
    std::map<std::string, ManifestRow> rows;
    // Empty lines are dropped, so the newline at the end of the file makes no row of its own.
    const std::vector<std::string> lines = split(readFile(corpus / "MANIFEST.tsv"), '\n', true);
    if (lines.empty())
        return rows;
    const std::vector<std::string> header = split(lines.front(), '\t', false);
    // Columns are found by name, so their order in the file is free. A name that is not there
    // gives header.size(), which no real column has.
    const auto column = [&header](const char *name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t pathCol = column("path"), structureCol = column("structure"), notesCol = column("notes");
    // A renamed column yields no rows instead of wrong ones. The corpus test demands a manifest
    // that is not empty, so this is noticed.
    if (pathCol == header.size() || structureCol == header.size() || notesCol == header.size())
        return rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cols = split(lines[i], '\t', false);
        // A row with too few or too many cells is skipped, which also keeps the three indexes
        // within the row. If a path occurs twice, the later row replaces the earlier one.
        if (cols.size() == header.size())
            rows[cols[pathCol]] = {cols[structureCol], cols[notesCol]};
    }
    return rows;
}

// Marker or chunk names listed in a manifest structure, with "X×3" expanded,
// annotations such as "(8bit,3c)", ":Exif" and "<garbage 5>" removed.
std::vector<std::string> structureNames(std::string structure)
{
    // Whatever follows the first " | " is no part of the listing. Without one, find gives npos and
    // the whole text stays.
    structure = structure.substr(0, structure.find(" | "));
    structure = std::regex_replace(structure, std::regex("^(JPEG|PNG): "), "");
    // This has to come before the split at spaces: "<garbage 5>" contains one and would otherwise
    // leave the two words "<garbage" and "5>" in the list.
    structure = std::regex_replace(
        structure,
        std::regex(R"(<(garbage|fill) \d+>|<truncated[-a-z]*>|<after IEND \d+ bytes>|\([^()]*\))"), "");
    static const std::regex repeat(u8"\u00d7(\\d+)$");
    std::vector<std::string> names;
    for (std::string word : split(structure, ' ', true)) {
        // A word without a repeat count stands for one marker or chunk.
        int count = 1;
        std::smatch m;
        if (std::regex_search(word, m, repeat)) {
            count = std::stoi(m[1].str());
            // The match is measured in bytes, and the sign takes two of them in UTF-8. "DQT×2" has
            // 6 bytes, of which the match covers 3, leaving "DQT".
            word.resize(word.size() - std::size_t(m.length(0)));
        }
        // The annotation is cut after the count has been read. In "APP1:Exif×2" the count stands
        // behind the colon and would be lost the other way round.
        word = word.substr(0, word.find(':'));
        for (int i = 0; i < count; ++i)
            names.push_back(word);
    }
    return names;
}

// Names of the markers of the first image (up to its EOI) in the manifest's
// spelling: "APP1", "DQT", "SOF2", "RST", ...
std::vector<std::string> firstImageMarkers(const Bytes &in)
{
    std::vector<std::string> names;
    for (const jpeg::Element &e : jpeg::scan(data(in), in.size())) {
        // Scan data, stray bytes and trailing data are no markers, and the manifest's names are
        // compared with markers only.
        if (e.kind != jpeg::Kind::Marker && e.kind != jpeg::Kind::Segment && e.kind != jpeg::Kind::Fragment)
            continue;
        // The label's first word is the marker's name. What follows, as in "APP1 Exif (cut
        // short)", is detail the manifest's names do not have.
        std::string name = jpeg::describe(data(in), in.size(), e);
        name = name.substr(0, name.find(' '));
        // The scan tells RST0 to RST7 apart, while the manifest writes the same name for all of
        // them.
        if (startsWith(name, "RST"))
            name = "RST";
        names.push_back(name);
        // EOI is added before the loop ends, since the manifest lists it as well.
        if (name == "EOI")
            break;
    }
    return names;
}

std::vector<std::string> chunkTypes(const Bytes &in)
{
    std::vector<std::string> types;
    for (const png::Element &e : png::scan(data(in), in.size())) {
        // A chunk cut short still has its type and its place in the listing. The signature, a
        // short tail and trailing data have no type and are left out.
        if (e.kind == png::Kind::Chunk || e.kind == png::Kind::TruncatedChunk)
            types.push_back(png::chunkType(data(in), in.size(), e));
    }
    return types;
}

// The corpus files the scanners are checked against, relative to the corpus
// folder with "/" between names, sorted.
std::vector<std::string> corpusFiles(const fs::path &corpus)
{
    std::vector<std::string> paths;
    for (const char *sub : {"jpeg", "png", "webp", "gif", "bad"}) {
        std::error_code ec;
        // A folder that cannot be opened sets ec and is passed over, and an error on the way ends
        // the walk of that folder. Neither throws; the corpus test notices missing files by their
        // number.
        for (auto it = fs::recursive_directory_iterator(corpus / sub, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file())
                paths.push_back(fs::relative(it->path(), corpus).generic_u8string());
        }
    }
    // A directory is walked in no fixed order. Sorting makes failures come in the same order on
    // each machine.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The corpus files whose structure is damaged so that cleaning would cut
// into the image: they are refused, with these reasons.
const std::map<std::string, std::string> DamagedCorpusFiles = {
    {"bad/imagepng-x_unexpected_eof.png", "chunk type is not four letters"},
    {"bad/jpegdec-missing-sof.jpg", "APP14 runs past the end of the file"},
    {"bad/libpng-huge_iCCP_chunk.png", "iCCP chunk runs past the end of the file"},
    {"bad/pillow-broken.png", "chunk type is not four letters"},
    {"bad/exiv2-issue_1841_poc.webp", "chunk type is not four characters"},
    {"bad/exiv2-issue_960.poc.webp", "chunk type is not four characters"},
    {"bad/exiv2-issue_791_poc1.webp", "RIFF size ends inside a chunk header"},
    {"bad/imagers-id_000000_orig_tbbn0g04.webp", "0000 chunk runs past the end of the file"},
    {"bad/imagegif-issue-117-out-of-range.gif", "unknown block type 0xFF"},
    {"bad/imagers-zero-loop-count.gif", "unknown block type 0x0A"},
    {"bad/libvips-invalid_multiframe.gif", "unknown block type 0x0A"},
    {"bad/pillow-test_extents_transparency.gif", "unknown block type 0x47"},
};

// WebP chunk types of the scan, without the space that pads "VP8 " and
// "XMP "; the manifest lists frames' inner chunks in brackets, which go.
std::vector<std::string> webpChunkTypes(const Bytes &in)
{
    std::vector<std::string> types;
    for (const webp::Element &e : webp::scan(data(in), in.size())) {
        std::string type = webp::describe(data(in), in.size(), e);
        // Only chunks are compared with the manifest; elements of other kinds have a label as well
        // but no place in its listing.
        if (e.kind != webp::Kind::Chunk && e.kind != webp::Kind::TruncatedChunk)
            continue;
        while (!type.empty() && type.back() == ' ')
            type.pop_back();
        types.push_back(type);
    }
    return types;
}

// Every check of one corpus file (see the test case below).
void checkCorpusFile(const fs::path &corpus, const std::string &path, const std::map<std::string, ManifestRow> &manifest)
{
    // The path is UTF-8 from the manifest's point of view, and u8path converts it to what the
    // platform uses for file names.
    const fs::path file = corpus / fs::u8path(path);
    const Bytes in = readFile(file);
    // Without this, a file read only in part would be tested as a shorter file, and many of the
    // checks below would still pass.
    CHECK(in.size() == fs::file_size(file));
    const std::uint8_t *d = data(in);
    const std::size_t n = in.size();
    const bool isJpeg = jpeg::isJpegStream(d, n);
    const bool isPng = png::isPngStream(d, n);
    const bool isWebp = webp::isWebpStream(d, n);
    const bool isGif = gif::isGifStream(d, n);

    const auto jpegElements = jpeg::scan(d, n);
    const auto pngElements = png::scan(d, n);
    // Both ways round: a stream must give elements, and anything else must give none.
    CHECK(jpegElements.empty() == !isJpeg);
    CHECK(pngElements.empty() == !isPng);
    CHECK((isJpeg ? coverageError(jpegElements, n) : isPng ? coverageError(pngElements, n) : std::string()) == "");
    if (isWebp)
        CHECK(coverageError(webp::scan(d, n), n) == "");
    if (isGif)
        CHECK(coverageError(gif::scan(d, n), n) == "");

    // Cleaning: the plan never grows the file, and cleaning what it made
    // changes nothing more. Only the files known to be damaged are refused.
    std::error_code error;
    // The plan is made for all files, even those of no known format, because the refusal itself is
    // checked below.
    const vantelle::Plan plan = planOf(in, error);
    // Found by the same relative path with "/" that corpusFiles returns, so an entry only matches
    // if it is spelled that way.
    const auto refusal = DamagedCorpusFiles.find(path);
    if (!isJpeg && !isPng && !isWebp && !isGif) {
        // HEIF files have their own checks (tst_heif).
        if (plan.format != vantelle::Format::Heif)
            CHECK(error == vantelle::CleanError::NotAnImage);
    } else if (refusal != DamagedCorpusFiles.end()) {
        // Three things belong to a refusal: the error, the reason shown for it, and a plan without
        // pieces, so that nothing could be written from it.
        CHECK(error == vantelle::CleanError::Damaged);
        CHECK(plan.refusal.text() == refusal->second);
        CHECK(plan.pieces.empty());
    } else {
        // A file that is not on the list must be planned without an error. A newly refused file
        // therefore fails here until it is added with its reason.
        CHECK_MESSAGE(!error, "refused: ", error.message(), plan.refusal.text());
    }
    const bool planned = !error;
    // Empty for a refused file. The size and privacy checks further down hold for it trivially,
    // and those that need real output ask for planned first.
    const Bytes out = planned ? outputOf(plan, in) : Bytes();
    if (planned) {
        CHECK(partitionError(plan) == "");
        CHECK(out.size() <= in.size());
        std::error_code again;
        // The second pass runs on the output. Finding nothing to remove and giving back the same
        // bytes shows that the first pass left nothing behind that a new scan would see
        // differently.
        const vantelle::Plan second = planOf(out, again);
        CHECK_FALSE(again);
        CHECK(removedOf(second) == "");
        // The inner parentheses hand doctest a single bool, so a failure does not print two whole
        // image files.
        CHECK((outputOf(second, out) == out));
    }

    // Files under "bad/" may be damaged so much that no format is recognised. All others must be
    // one of the four.
    const bool wellFormed = !startsWith(path, "bad/");
    if (wellFormed)
        CHECK_MESSAGE((isJpeg || isPng || isWebp || isGif), "well-formed corpus file is no JPEG, PNG, WebP or GIF");

    // Privacy check on raw bytes, independent of how the scan cut the file.
    if (isJpeg) {
        // The closing zeros are part of the identifiers. Only the message uses c_str(), which
        // stops at the first zero.
        for (const Bytes &id : {lit("Exif\0\0"), lit("http://ns.adobe.com/xap/1.0/\0"), lit("ICC_PROFILE\0"),
                                lit("Photoshop 3.0\0")}) {
            INFO("identifier: ", id.c_str());
            CHECK_FALSE(contains(out, id));
        }
    }
    if (isWebp && planned) {
        // The output is scanned afresh, so this tests what a reader of the file would find, not
        // what the plan says about it. Types are four characters long, hence the space in "XMP ".
        for (const webp::Element &e : webp::scan(data(out), out.size())) {
            const std::string type = webp::describe(data(out), out.size(), e);
            CHECK(type != "EXIF");
            CHECK(type != "XMP ");
            CHECK(type != "ICCP");
        }
    }
    if (isGif && planned) {
        // The rule that chose the elements must accept each one that is left, judged in its new
        // place in the output.
        for (const gif::Element &e : gif::scan(data(out), out.size()))
            CHECK(gif::keep(data(out), out.size(), e));
    }

    const auto found = manifest.find(path);
    // The manifest need not list each file. The checks above have run by then, and the caller
    // counts how many files are listed.
    if (found == manifest.end())
        return;
    const ManifestRow &row = found->second;
    if (startsWith(row.structure, "JPEG:"))
        CHECK(isJpeg);
    // The marking NOT-PNG is for files that the manifest lists under PNG although their bytes do
    // not begin as one.
    if (startsWith(row.structure, "PNG:") && !contains(row.structure, "NOT-PNG"))
        CHECK(isPng);

    // Data behind the picture's EOI goes; a whole image there (a gain map,
    // an original) is listed as what it is: a gain map as one.
    static const std::regex trail(R"(TRAIL (\d+)( \[([^\]]*)\])?)");
    // Group 1 is the number of bytes behind the picture and group 3 the text in brackets, empty
    // when there are none. For "TRAIL 120 [starts-with-SOI]" the output must be at least 120 bytes
    // shorter, and a removed image must be listed from 120 bytes before the end.
    std::smatch t;
    if (planned && std::regex_search(row.structure, t, trail)) {
        CHECK(out.size() <= in.size() - std::stoull(t[1].str()));
        if (contains(t[3].str(), "starts-with-SOI")) {
            // Label and offset must fit the same part. An appended image listed at another place
            // would mean that the picture's end was found wrongly.
            const bool listed = std::any_of(plan.removed.begin(), plan.removed.end(), [&](const auto &part) {
                return (part.label == "appended JPEG image" || part.label == "gain map JPEG")
                    && part.offset == in.size() - std::stoull(t[1].str());
            });
            CHECK_MESSAGE(listed, "appended image not listed as one");
        }
    }
    static const std::regex afterIend(R"(<after IEND (\d+) bytes>)");
    std::smatch a;
    if (planned && std::regex_search(row.structure, a, afterIend))
        CHECK(out.size() <= in.size() - std::stoull(a[1].str()));

    // The element sequence matches the manifest's marker/chunk listing.
    if (wellFormed && isJpeg)
        CHECK(join(firstImageMarkers(in)) == join(structureNames(row.structure)));
    // A "?" or "..." in the structure means the listing is not complete, so it cannot be compared
    // name by name.
    const bool listed = !contains(row.structure, "?") && !contains(row.structure, "...");
    if (isPng && listed)
        CHECK(join(chunkTypes(in)) == join(structureNames(row.structure)));
    if (isWebp && listed && wellFormed) {
        // structureNames strips the prefixes of JPEG and PNG alone, so the WebP prefix and the
        // bracketed lists of inner chunks are removed before the call.
        const std::string structure = std::regex_replace(row.structure, std::regex(R"(^WebP: |\[[^\]]*\])"), "");
        CHECK(join(webpChunkTypes(in)) == join(structureNames(structure)));
    }
}

} // namespace

// Every corpus file: the scan covers it, cleaning never grows it and cleaning
// the result changes nothing, only the known damaged files are refused, and
// where the manifest describes the file, the scan agrees with it.
TEST_CASE("corpus: every real file")
{
    const fs::path corpus = fs::u8path(VANTELLE_CORPUS_DIR);
    INFO("corpus folder: ", VANTELLE_CORPUS_DIR);
    // REQUIRE, because without the folder no file would be visited, and the loop below would pass
    // having tested nothing.
    REQUIRE(fs::is_directory(corpus));
    const std::map<std::string, ManifestRow> manifest = readManifest(corpus);
    REQUIRE_FALSE(manifest.empty());
    const std::vector<std::string> paths = corpusFiles(corpus);
    // A lower bound against a corpus that is there but incomplete, such as one where a subfolder
    // could not be read.
    REQUIRE(paths.size() >= 100);

    // Counts the files that have a manifest row. More than half of them must, so that paths which
    // no longer match the manifest do not silently switch off its checks.
    std::size_t described = 0;
    for (const std::string &path : paths) {
        INFO("file: ", path);
        checkCorpusFile(corpus, path, manifest);
        // The map holds a path once at most, so this adds 1 or 0.
        described += manifest.count(path);
    }
    // The manifest must still describe the files, or its checks test nothing.
    CHECK(described * 2 > paths.size());
}

#ifndef _WIN32
namespace {

// The samples djpeg or pngtopam decodes from the file; empty when it cannot.
std::string samples(const fs::path &file, bool jpeg)
{
    // Both tools write plain samples without the file's metadata, so two outputs are equal when
    // the pixels are. The option for PNG keeps the transparency in the comparison.
    const std::string tool = jpeg ? "djpeg -pnm " : "pngtopam -alphapam ";
    // The tool's messages are thrown away, and a failed decode shows as empty text. Callers must
    // check for that before they compare two results.
    return commandOutput(tool + shellQuoted(file) + " 2>/dev/null");
}

} // namespace

// Decoders read nothing after the picture's end, so removing it changes no
// pixel; exiftool finds no trailer, MPF image or appended data in what is
// left; and an appended original, carved out of the input as listed, is that
// original byte for byte.
TEST_CASE("real files: what follows the picture goes, djpeg, pngtopam and exiftool agree")
{
    // Each tool found prints one line with its path, and counting the lines answers for all three
    // at once. Any other output than a 3 skips the test.
    if (commandOutput("for t in djpeg pngtopam exiftool; do command -v $t; done | wc -l") != "3\n") {
        MESSAGE("djpeg, pngtopam or exiftool missing: not checked");
        return;
    }
    const fs::path corpus = fs::u8path(VANTELLE_CORPUS_DIR);
    const Bytes edited = readFile(corpus / "jpeg/exifsamples-BlueSquare.jpg");
    const Bytes original = readFile(corpus / "jpeg/exifsamples-Canon_40D.jpg");
    const Bytes png = readFile(corpus / "png/imagepng-basic_f20.png");
    // Stops here if a file is missing, as the joined inputs below would otherwise be built from
    // empty parts and test something else.
    REQUIRE(!edited.empty());
    REQUIRE(!original.empty());
    REQUIRE(!png.empty());
    const Bytes video = be32(24) + "ftypisom" + be32(0) + "isom" + be32(16) + "mdat" + "frames!!";
    // The jpeg flag chooses the decoder, the expected end and the file extension. A pictureSize of
    // 0 leaves out the check of where the removed part begins, and a null appendedLabel leaves out
    // the carving.
    struct Case {
        const char *name;
        Bytes input;
        std::size_t pictureSize; // where what follows the picture starts, when known
        bool jpeg;
        const char *appendedLabel; // the part that must be the original, byte for byte
    };
    // In the second row the video follows the original directly. The carved part must still equal
    // the original, so it has to end at the original's own EOI and not at the end of the file.
    const Case cases[] = {
        {"edited screenshot with its original behind", edited + original, edited.size(), true, "appended JPEG image"},
        {"original and a motion photo's video", edited + original + video, edited.size(), true, "appended JPEG image"},
        {"png with a jpeg behind", png + original, png.size(), false, "appended JPEG image"},
        {"png with random bytes behind", png + hex("8f 13 00 ff d8 a7"), png.size(), false, nullptr},
        {"gain map behind an MPF picture", readFile(corpus / "jpeg/libavif-seine_sdr_gainmap_srgb.jpg"), 114562, true,
         nullptr},
        {"FotoStation trailer", readFile(corpus / "jpeg/exiftool-FotoStation.jpg"), 0, true, nullptr},
        {"PhotoMechanic trailer", readFile(corpus / "jpeg/exiftool-PhotoMechanic.jpg"), 0, true, nullptr},
        {"AFCP trailer", readFile(corpus / "jpeg/exiftool-AFCP.jpg"), 0, true, nullptr},
    };
    // One folder for all rows. Each row writes its files anew under the same names before a tool
    // reads them.
    TempFolder work;
    for (const Case &c : cases) {
        CAPTURE(c.name);
        // Catches the rows that read their input straight from a file, which the checks before the
        // table do not cover.
        REQUIRE(!c.input.empty());
        std::error_code error;
        const vantelle::Plan plan = planOf(c.input, error);
        REQUIRE_FALSE(error);
        const Bytes out = outputOf(plan, c.input);
        // The output ends with the picture's own end: EOI, or PNG's IEND chunk.
        const Bytes end = c.jpeg ? EOI : IEND;
        CHECK(out.size() >= end.size());
        // Checked on the bytes alone, without the scanner, so a wrong idea of the picture's end
        // cannot confirm itself.
        CHECK(out.compare(out.size() - end.size(), end.size(), end) == 0);
        // The removed parts must reach the end of the input. A trailer dropped without being
        // listed would leave the last part ending too early.
        CHECK(plan.removed.back().offset + plan.removed.back().size == c.input.size());
        if (c.pictureSize > 0) {
            // A part must begin exactly at the known end of the picture and be named as something
            // that follows it, not as a segment of the picture itself.
            const bool listedFromEnd = std::any_of(plan.removed.begin(), plan.removed.end(), [&](const auto &p) {
                return p.offset == c.pictureSize
                    && (startsWith(p.label, "appended ") || p.label == "trailing data" || p.label == "gain map JPEG");
            });
            CHECK(listedFromEnd);
        }
        const fs::path in = work / (c.jpeg ? "in.jpg" : "in.png");
        const fs::path cleaned = work / (c.jpeg ? "out.jpg" : "out.png");
        writeFile(in, c.input);
        writeFile(cleaned, out);
        const std::string before = samples(in, c.jpeg);
        // Two failed decodes would both be empty and pass as equal in the next check.
        CHECK(!before.empty());
        CHECK((samples(cleaned, c.jpeg) == before));
        // Duplicates and group names are asked for, so that a tag hidden behind another of the
        // same name, or known only by its group, shows in the text too.
        const std::string told = commandOutput("exiftool -a -G1 -s -validate -warning " + shellQuoted(cleaned));
        for (const char *word : {"Trailer", "trailer", "MPImage", "MPF", "FotoStation", "PhotoMechanic", "AFCP"}) {
            CAPTURE(word);
            CHECK(told.find(word) == std::string::npos);
        }
        // The spaces are those of exiftool's own column layout in this output mode. The check
        // depends on that layout as well as on the result.
        CHECK(told.find("Validate                        : OK") != std::string::npos);
        if (c.appendedLabel != nullptr) {
            const auto part = std::find_if(plan.removed.begin(), plan.removed.end(),
                                           [&](const vantelle::RemovedPart &p) { return p.label == c.appendedLabel; });
            // REQUIRE, since the iterator is used in the lines below and must not be the end.
            REQUIRE(part != plan.removed.end());
            CHECK(part->offset == c.pictureSize);
            // Cut from the input by the plan's own offset and size, as anyone would who saves the
            // removed image from what the plan lists.
            const Bytes carved = c.input.substr(std::size_t(part->offset), std::size_t(part->size));
            CHECK((carved == original));
            writeFile(work / "carved.jpg", carved);
            // Decodes the carved file on its own, to show that it stands as a picture without the
            // bytes that were around it.
            CHECK((samples(work / "carved.jpg", true) == samples(corpus / "jpeg/exifsamples-Canon_40D.jpg", true)));
        }
    }
}
#endif
