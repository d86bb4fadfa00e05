// HEIF and AVIF: which items and boxes go, that the rewritten meta box and
// the moved offsets make exactly the file the same description without the
// metadata makes, every refusal (through the real file job: nothing
// written, the file unchanged), and every corpus file.
#include "formattable.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "cleanjob.h"
#include "disclosing.h"
#include "model/disclosure.h"
#include "model/format.h"
#include "formats/heifscan.h"
#include "formats/moviescan.h"
#include "model/plan.h"
#include "exif/exifwrite.h"
#include "exif/xmpwrite.h"

#include "bytes.h"
#include "heiffiles.h"
#include "moviefiles.h"
#include "exif/motionxmp.h"
#include "planning.h"
#include "plans.h"
#include "tempfolder.h"

#include "printing.h"
#include "shellcommand.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using vantelle::CleanError;
using vantelle::MotionFacts;

namespace {

// The picture bytes that both the dirty and the clean descriptions share. Because image() uses
// them by default, a kept picture compares equal in both files unless the cleaner alters or
// misplaces its data.
const Bytes Picture = "HEVC picture bytes";
// An Exif item's payload: a 32-bit offset field first, then the Exif marker and a big-endian TIFF
// header. The text holds NUL bytes, where a plain conversion from a string literal would stop, so
// it goes through lit. The readable words at its end make a leftover easy to spot in a failing
// comparison.
const Bytes ExifData = lit("\0\0\0\0Exif\0\0MM\0*\0\0\0\x08 camera serial 1234 GPS 48.85N");
const Bytes XmpData = "<x:xmpmeta><dc:creator>Jane Roe</dc:creator></x:xmpmeta>";

// Describes a coded picture item. The numbers in properties are places in the file's property
// list, counted from 1, so the default {1} ties the picture to the first property. A row that
// changes the order or number of properties must pass numbers that match.
HeifItem image(std::uint32_t id, Bytes data = Picture, std::vector<std::uint16_t> properties = {1})
{
    HeifItem item;
    item.id = id;
    item.type = "hvc1";
    item.data = std::move(data);
    item.properties = std::move(properties);
    return item;
}

// Describes a metadata item, which has no property associations unless a row adds them.
// contentType has a meaning only for type mime, where it tells an XMP packet from other content
// such as text/plain.
HeifItem metadata(std::uint32_t id, Bytes type, Bytes data, Bytes contentType = {})
{
    HeifItem item;
    item.id = id;
    item.type = std::move(type);
    item.data = std::move(data);
    item.contentType = std::move(contentType);
    return item;
}

// This helper and the next two take the item by value and return it changed, so they can be nested
// inside an item list without touching an item that another description uses.
HeifItem hidden(HeifItem item)
{
    item.hidden = true;
    return item;
}

HeifItem named(HeifItem item, Bytes name)
{
    item.name = std::move(name);
    return item;
}

// Puts the item's bytes into the idat box inside meta instead of into mdat. Its offsets then count
// from the start of idat and not from the start of the file, so removals elsewhere in the file
// must not move them.
HeifItem inIdat(HeifItem item)
{
    item.inIdat = true;
    return item;
}

// A photo as cameras write it: a picture, its Exif and XMP, a named handler.
HeifFile photo()
{
    HeifFile file;
    file.handlerName = "CameraMaker Handler";
    // The order counts as well as the IDs: rows below reach the picture as items[0], the Exif as
    // items[1] and the XMP as items[2]. An item put in between would make them change the wrong
    // one.
    file.items = {named(image(1), "Primary"), metadata(2, "Exif", ExifData),
                  metadata(3, "mime", XmpData, "application/rdf+xml")};
    // A cdsc reference runs from the metadata item to the picture it describes, so the source ID
    // is 2 or 3 and the target is the primary, 1.
    file.refs = {{"cdsc", 2, {1}}, {"cdsc", 3, {1}}};
    return file;
}

// The same file after cleaning: no metadata items, no names.
HeifFile cleanedPhoto()
{
    HeifFile file;
    // The picture keeps ID 1, and there are no references, since both of photo()'s references
    // started at items that go. Many rows also use this description as the plain base to which
    // they add one thing to be removed.
    file.items = {image(1)};
    return file;
}

// Copies a description, lets the change edit the copy and returns it. The original stays as it
// was, so a dirty and a clean description can start from the same value inside one table row.
template <typename Change>
HeifFile with(HeifFile file, Change change)
{
    change(file);
    return file;
}

// A colr property holding an ICC profile that calls itself description.
Bytes iccColour(const Bytes &description)
{
    // The description tag is the type signature, four zero bytes, a length that counts the closing
    // NUL, the text and the NUL. "Display P3" has 10 letters, so the length field says 11 and the
    // tag takes 8 + 4 + 11 = 23 bytes.
    const Bytes tag = lit("desc\0\0\0\0") + be32(std::uint32_t(description.size() + 1)) + description + lit("\0");
    // A profile is a 128-byte header, a tag count and 12 bytes for each tag table entry. With one
    // tag, its data begins at 128 + 4 + 12 = 144, the offset written in the table. The header
    // stays all zero, so this is just enough of a profile to read a description from.
    const Bytes profile = Bytes(128, '\0') + be32(1) + "desc" + be32(128 + 4 + 12) + be32(std::uint32_t(tag.size())) + tag;
    return heifBox("colr", "prof" + profile);
}

// An nclx colour description: primaries, transfer, matrix, full range.
const Bytes NclxColour = heifBox("colr", "nclx" + be16(1) + be16(13) + be16(6) + lit("\x80"));

// Wraps a payload as a property with version 0 and no flags. The colr boxes above are built with
// heifBox instead, because colr has no version and flags field.
Bytes property(const Bytes &type, const Bytes &payload)
{
    return heifFullBox(type, 0, 0, payload);
}

// dinf with one dref holding these entries.
Bytes dataInfo(const Bytes &entries, std::uint32_t count = 1)
{
    // The count is written as given and not worked out from the entries, so a caller with two
    // entries must pass 2. Rows also use this freedom to put bytes after the last counted entry.
    return heifBox("dinf", heifFullBox("dref", 0, 0, be32(count) + entries));
}

// A data reference saying the data are in this file, as every writer makes it.
const Bytes ThisFile = heifFullBox("url ", 0, 1, "");

// Joins the labels of the removed parts in the plan's order, so a comparison checks the order as
// well as the set. A removed item can show up twice: once for its entries in meta and once for its
// bytes in mdat. With meta after mdat the bytes come first.
std::string labelsOf(const vantelle::Plan &plan)
{
    std::string out;
    for (const vantelle::RemovedPart &part : plan.removed)
        out += (out.empty() ? "" : ", ") + part.label;
    return out;
}

} // namespace

TEST_CASE("heif: which files are HEIF")
{
    // Builds the brand box from major brand, a zero minor version and the compatible brands, four
    // letters each, and puts an empty mdat behind it so that the stream doesn't end with ftyp.
    const auto ftyp = [](const Bytes &major, const Bytes &compatible) {
        return heifBox("ftyp", major + be32(0) + compatible) + heifBox("mdat", "");
    };
    struct Row {
        const char *name;
        Bytes bytes;
        bool heif;
    };
    // Either the major brand or a compatible one is enough: jpeg with mif1 among the compatible
    // brands counts. The short ftyp declares 12 bytes, which hold the header and the major brand
    // but no minor version, so heic in it doesn't count. The last row declares 24 bytes but has
    // only the 8-byte header.
    const Row rows[] = {
        {"heic", ftyp("heic", "mif1heic"), true},
        {"avif", ftyp("avif", "mif1avif"), true},
        {"major_brand_unknown_compatible_mif1", ftyp("jpeg", "jpegmif1"), true},
        {"image_sequence_brand", ftyp("msf1", "isom"), true},
        {"video", ftyp("isom", "iso2mp41"), false},
        {"ftyp_shorter_than_its_brands", hex("0000000c") + "ftypheic" + be32(0), false},
        {"not_ftyp_first", heifBox("free", "heicheic") + ftyp("heic", "mif1"), false},
        {"eight_bytes", hex("00000018") + "ftyp", false},
    };
    for (const Row &row : rows) {
        INFO("case: ", row.name);
        CHECK(heif::isHeifStream(data(row.bytes), row.bytes.size()) == row.heif);
        // detectFormat sees at most the probe size, as a caller that reads just the start of a
        // file would give it, while isHeifStream above gets the whole stream. Both must come to
        // the same answer.
        const std::size_t probe = std::min(row.bytes.size(), vantelle::FormatProbeSize);
        CHECK((vantelle::detectFormat(data(row.bytes), probe) == vantelle::Format::Heif) == row.heif);
    }
    for (const char *name : {"a.heic", "b.HEIF", "c.Avif", "d.HIF", "e.avifs", "f.HEICS", "g.heifs"})
        CHECK(vantelle::hasImageSuffix(name));
    // Near misses: a.avi is the start of a known suffix and a.heicx goes on after one, so neither
    // a prefix match nor a match on the first letters may pass.
    for (const char *name : {"a.mkv", "a.avi", "a.heicx"})
        CHECK_FALSE(vantelle::hasImageSuffix(name));
}

// Each dirty file cleans into exactly the file its clean description
// makes: the items that go, their iloc, iinf, iref and ipma entries and
// their bytes are gone, names are empty, every count and size and every
// offset that moved is rewritten, and nothing else changes.
TEST_CASE("heif: what goes and what stays")
{
    // The clean side is a description and not a list of expected bytes. buildHeif works out every
    // count, size and offset for it anew, which gives the cleaner's patched fields an independent
    // result to be compared with.
    struct Row {
        const char *name;
        HeifFile dirty;
        HeifFile clean;
        const char *labels;
    };
    // The labels follow file order. Entries in meta that go for the same reason share one label,
    // while the bytes in mdat are listed for each item: a thumbnail and its alpha plane give one
    // "item thumbnail" from meta and two from mdat.
    const std::vector<Row> rows = {
        {"exif_and_xmp", photo(), cleanedPhoto(), "hdlr name, item Exif, item XMP, item names, item Exif, item XMP"},
        {"meta_after_mdat", with(photo(), [](HeifFile &f) { f.metaAfterMdat = true; }),
         with(cleanedPhoto(), [](HeifFile &f) { f.metaAfterMdat = true; }),
         "item Exif, item XMP, hdlr name, item Exif, item XMP, item names"},
        {"other_metadata_items",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // Metadata is known by its type and not by its references: just the iptc item
                  // here has a cdsc reference, yet all three go. The type uri has a trailing space
                  // in the file, which its label leaves out.
                  f.items.push_back(metadata(4, "mime", "plain words", "text/plain"));
                  f.items.push_back(metadata(5, "uri ", "urn:maker:notes"));
                  f.items.push_back(metadata(6, "iptc", "IPTC record"));
                  f.refs = {{"cdsc", 6, {1}}};
              }),
         cleanedPhoto(), "item mime, item uri, item iptc, item mime, item uri, item iptc"},
        {"thumbnail_with_its_alpha_plane",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // Property 2, the small ispe, is shared by the alpha plane that stays and by the
                  // two items that go. One kept user is enough to keep it, so the clean
                  // description lists both properties and no ispe label appears.
                  f.properties = ispe(64, 64) + ispe(8, 8);
                  f.items = {image(1), image(2, "alpha of the picture", {2}), image(3, "thumbnail", {2}),
                             image(4, "alpha of the thumbnail", {2})};
                  // Item 4 belongs to the thumbnail and not to the picture, since its auxl
                  // reference points at 3. When 3 goes, 4 serves nothing that is kept and goes as
                  // well, while 2 stays because it points at 1.
                  f.refs = {{"auxl", 2, {1}}, {"thmb", 3, {1}}, {"auxl", 4, {3}}};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + ispe(8, 8);
                  f.items = {image(1), image(2, "alpha of the picture", {2})};
                  f.refs = {{"auxl", 2, {1}}};
              }),
         "item thumbnail, item thumbnail, item thumbnail"},
        {"grid_thumbnail_and_its_tiles_go_kept_grid_stays",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // Both grids are built from hidden tiles through dimg references. The tiles 5
                  // and 6 go because the grid they serve goes, and 2 and 3 stay with the primary
                  // grid, though all four look alike when seen on their own.
                  HeifItem grid = image(1, "grid 2x1", {1});
                  grid.type = "grid";
                  HeifItem thumb = image(4, "thumb grid", {2});
                  thumb.type = "grid";
                  f.properties = ispe(64, 64) + ispe(8, 8);
                  f.items = {grid, hidden(image(2, "tile A", {})), hidden(image(3, "tile B", {})), thumb,
                             hidden(image(5, "thumb tile A", {})), hidden(image(6, "thumb tile B", {}))};
                  f.refs = {{"dimg", 1, {2, 3}}, {"thmb", 4, {1}}, {"dimg", 4, {5, 6}}};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  HeifItem grid = image(1, "grid 2x1", {1});
                  grid.type = "grid";
                  // The small ispe was used by the thumbnail grid alone, so it goes too, and the
                  // clean description falls back on the default properties. That is the "ispe
                  // property" label between the entries and the three stretches of data.
                  f.items = {grid, hidden(image(2, "tile A", {})), hidden(image(3, "tile B", {}))};
                  f.refs = {{"dimg", 1, {2, 3}}};
              }),
         "item thumbnail, ispe property, item thumbnail, item thumbnail, item thumbnail"},
        {"a_reference_to_a_kept_and_a_removed_item_loses_the_removed_one",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + ispe(8, 8);
                  f.items = {image(1), image(2, "thumbnail", {2}), image(3, "shared depth map", {2})};
                  // Item 3 points at both the picture and the thumbnail. It must stay because of
                  // the picture, so only the target 2 is cut from its reference: the count drops
                  // from 2 to 1 and the box shrinks by one ID.
                  f.refs = {{"thmb", 2, {1}}, {"auxl", 3, {1, 2}}};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + ispe(8, 8);
                  f.items = {image(1), image(3, "shared depth map", {2})};
                  f.refs = {{"auxl", 3, {1}}};
              }),
         "item thumbnail, item thumbnail"},
        {"metadata_in_idat_and_a_grid_description_after_it",
         with(photo(),
              [](HeifFile &f) {
                  // The Exif lies first in idat and the grid description after it, so removing the
                  // Exif moves the grid's idat offset down by the length of ExifData. The tile's
                  // data are in mdat and move by what meta loses, so the two kinds of offset
                  // change by different amounts.
                  HeifItem grid = inIdat(image(4, "grid description", {1}));
                  grid.type = "grid";
                  f.items = {inIdat(metadata(2, "Exif", ExifData)), grid, hidden(image(1, "tile", {}))};
                  // The primary is no longer the first item or the one with ID 1. Code that takes
                  // either for granted would drop the grid or keep the wrong item.
                  f.primary = 4;
                  f.refs = {{"cdsc", 2, {4}}, {"dimg", 4, {1}}};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  HeifItem grid = inIdat(image(4, "grid description", {1}));
                  grid.type = "grid";
                  f.items = {grid, hidden(image(1, "tile", {}))};
                  f.primary = 4;
                  f.refs = {{"dimg", 4, {1}}};
              }),
         "hdlr name, item Exif"},
        {"boxes_of_no_use_go",
         with(photo(),
              [](HeifFile &f) {
                  f.beforeMeta = heifBox("free", "old Exif left by an editor");
                  // Unknown boxes go from every place they can stand in: before meta, inside it
                  // and after mdat. The label of the xml box shows two spaces, since here the type
                  // is printed with its own trailing space.
                  f.metaExtra = heifBox("uuid", "vendor notes 0123") + heifBox("xml ", "<x/>");
                  f.afterAll = heifBox("sefd", "phone's trailer");
              }),
         cleanedPhoto(),
         "free box, hdlr name, item Exif, item XMP, item names, uuid box in meta, xml  box in meta, item Exif, "
         "item XMP, sefd box"},
        {"iloc_version_2_with_base_offsets_and_64_bit_offsets",
         with(photo(),
              [](HeifFile &f) {
                  // Wider offset fields and a base offset must be patched in place at the width
                  // they have. The clean description asks for the same version and sizes, so a
                  // rewrite that turned the table into a shorter form would fail here.
                  f.ilocVersion = 2;
                  f.offsetSize = 8;
                  f.baseOffsetSize = 4;
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.ilocVersion = 2;
                  f.offsetSize = 8;
                  f.baseOffsetSize = 4;
              }),
         "hdlr name, item Exif, item XMP, item names, item Exif, item XMP"},
        {"iloc_version_0", with(photo(), [](HeifFile &f) { f.ilocVersion = 0; }),
         with(cleanedPhoto(), [](HeifFile &f) { f.ilocVersion = 0; }),
         "hdlr name, item Exif, item XMP, item names, item Exif, item XMP"},
        {"a_long_chain_of_items_that_serve_only_a_thumbnail",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + ispe(8, 8);
                  f.items.push_back(image(2, "thumbnail", {2}));
                  f.refs = {{"thmb", 2, {1}}};
                  // The IDs 3 to 19999 each point at the one before, so the thumbnail's removal
                  // has to travel down almost twenty thousand links. Following them by recursion,
                  // or with a full pass over the references for each link, would become very deep
                  // or very slow. The IDs still fit 16 bits.
                  for (std::uint32_t id = 3; id < 20000; ++id) {
                      // These items have no bytes, so they add nothing to mdat. That is why the
                      // expected labels name the thumbnail's data just once for the whole chain.
                      f.items.push_back(hidden(image(id, "", {})));
                      f.refs.push_back({"auxl", id, {id - 1}});
                  }
              }),
         cleanedPhoto(), "item thumbnail, ispe property, item thumbnail"},
        {"icc_profile_goes_nclx_stays",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + iccColour("Jane's scanner") + NclxColour;
                  // The properties are 1 ispe, 2 the ICC profile and 3 nclx. Once 2 is gone, nclx
                  // becomes 2, so {1, 2|Essential, 3} turns into {1, 2}. The essential flag
                  // belongs to the association and must move along with the new number, as item 2
                  // shows with its flagged nclx.
                  f.items = {image(1, Picture, {1, Essential | 2, 3}), hidden(image(2, "alpha", {1, 2, Essential | 3}))};
                  f.refs = {{"auxl", 2, {1}}};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + NclxColour;
                  f.items = {image(1, Picture, {1, 2}), hidden(image(2, "alpha", {1, Essential | 2}))};
                  f.refs = {{"auxl", 2, {1}}};
              }),
         "colr ICC profile"},
        {"an_item_whose_only_property_goes_keeps_an_empty_entry",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + iccColour("sRGB");
                  f.items = {image(1), image(2, "overlay", {2})};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  HeifItem overlay = image(2, "overlay", {});
                  // Removing an item's last association lowers its count to zero but leaves the
                  // ipma entry itself in place. An item with no properties would normally get no
                  // entry from the builder, so the description has to ask for an empty one.
                  overlay.associated = true;
                  f.items = {image(1), overlay};
              }),
         "colr ICC profile"},
        {"words_about_the_photo_and_properties_no_kept_item_uses_go",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // The numbers here are 1 ispe, 2 udes, 3 crtt, 4 pixi, 5 mdft and 6 the small
                  // ispe. The description and both times go by type, and the small ispe goes
                  // because just the thumbnail used it.
                  f.properties = ispe(64, 64) + property("udes", lit("en\0Holiday\0At Jane's house\0family\0"))
                      + property("crtt", beN(3900000000u, 8)) + property("pixi", lit("\x03\x08\x08\x08"))
                      + property("mdft", beN(3900000001u, 8)) + ispe(8, 8);
                  f.items = {image(1, Picture, {1, 2, 3, 4, 5}), image(2, "thumbnail", {6}), metadata(3, "Exif", ExifData)};
                  f.items[2].properties = {2}; // a description of the Exif item itself
                  f.refs = {{"thmb", 2, {1}}, {"cdsc", 3, {1}}};
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.properties = ispe(64, 64) + property("pixi", lit("\x03\x08\x08\x08"));
                  // Of the picture's associations 1 to 5, just ispe (1) and pixi (4) stay. Three
                  // removed properties change the numbering, two of them in front of pixi, so its
                  // old number 4 becomes 2.
                  f.items = {image(1, Picture, {1, 2})};
              }),
         "item thumbnail, item Exif, udes property, crtt property, mdft property, ispe property, item thumbnail, "
         "item Exif"},
        {"wide_indexes_and_32_bit_item_ids_renumbered",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.ipmaVersion = 1;
                  // Narrow association fields have 7 bits for the number, so they end at 127. With
                  // 202 properties the wide form is needed, and the cleaner must read and write
                  // the 15-bit numbers without losing the flag above them.
                  f.wideIndexes = true;
                  f.properties = iccColour("Display P3");
                  // The ispe stands last: one profile and 200 pixi boxes come before it, which
                  // makes it number 202, and 201 once the profile goes. The number 0 means no
                  // property, so it must pass through as 0 and not be lowered or treated as
                  // unknown.
                  f.items = {image(1, Picture, {Essential | 202, 0})};
                  for (std::uint16_t i = 0; i < 200; ++i) {
                      // Each pixi box has a different last byte. An association that is renumbered
                      // to a neighbour would point at other bytes, though the comparison of the
                      // whole file catches a wrong number in any case.
                      f.properties += property("pixi", lit("\x01") + char(i));
                      f.items[0].properties.push_back(std::uint16_t(i + 2));
                  }
                  f.properties += ispe(64, 64);
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.ipmaVersion = 1;
                  f.wideIndexes = true;
                  f.items = {image(1, Picture, {Essential | 201, 0})};
                  for (std::uint16_t i = 0; i < 200; ++i) {
                      f.properties += property("pixi", lit("\x01") + char(i));
                      f.items[0].properties.push_back(std::uint16_t(i + 1));
                  }
                  f.properties += ispe(64, 64);
              }),
         "colr ICC profile"},
        {"appended_jpeg_image",
         with(photo(), [](HeifFile &f) { f.afterAll = lit("\xFF\xD8\xFF\xE1\0\x10" "Exif\0\0 original\xFF\xD9"); }),
         cleanedPhoto(), "hdlr name, item Exif, item XMP, item names, item Exif, item XMP, appended JPEG image"},
        {"appended_png_image", with(cleanedPhoto(), [](HeifFile &f) { f.afterAll = lit("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"); }),
         cleanedPhoto(), "appended PNG image"},
        {"appended_mp4_video",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // A second ftyp after the HEIF boxes marks the start of an appended movie. The
                  // ftyp, moov and mdat go together as one part with a single label and aren't
                  // taken for boxes of the picture.
                  f.afterAll = heifBox("ftyp", "isom" + be32(0) + "isommp42") + heifBox("moov", "tracks")
                      + heifBox("mdat", "video frames");
              }),
         cleanedPhoto(), "appended MP4 video"},
        {"motion_photo_video_box",
         with(cleanedPhoto(),
              [](HeifFile &f) { f.afterAll = heifBox("mpvd", heifBox("ftyp", "isom" + be32(0) + "isom")); }),
         cleanedPhoto(), "appended MP4 video"},
        {"appended_heif_original",
         with(cleanedPhoto(), [](HeifFile &f) { f.afterAll = buildHeif(photo()); }), cleanedPhoto(),
         "trailing data"},
        {"stray_bytes_after_the_last_box", with(photo(), [](HeifFile &f) { f.afterAll = "abc"; }), cleanedPhoto(),
         "hdlr name, item Exif, item XMP, item names, item Exif, item XMP, trailing data"},
        {"a_box_cut_short_that_no_item_needs",
         with(cleanedPhoto(), [](HeifFile &f) { f.afterAll = be32(4000) + "free" + "cut"; }), cleanedPhoto(),
         "trailing data"},
        {"an_mdat_no_kept_item_uses",
         with(cleanedPhoto(), [](HeifFile &f) { f.beforeMeta = heifBox("mdat", "an old picture"); }),
         cleanedPhoto(), "mdat box"},
        {"bytes_in_mdat_no_item_refers_to",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.items[0].data = Picture + "old picture, GPS 48.85N";
                  // The data are longer than the length written in iloc, so the old picture's
                  // words lie inside mdat but in no item's extent. Cleaning has to cut them and
                  // shorten mdat, though no box or item names them.
                  f.items[0].length = std::int64_t(Picture.size());
              }),
         cleanedPhoto(), "unreferenced data in mdat"},
        {"url_flagged_this_file_loses_its_location",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // Flag 1 says that the data are in this same file, so the address has no use for
                  // reading them. The text goes, but the entry must stay in its place: the item
                  // names it by its number, 1.
                  f.metaExtra = dataInfo(heifFullBox("url ", 0, 1, lit("https://example.org/jane/IMG_0042.heic\0")));
                  f.items[0].dataReference = 1;
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.metaExtra = dataInfo(ThisFile);
                  f.items[0].dataReference = 1;
              }),
         "url location"},
        {"urn_flagged_this_file_loses_its_name_and_location_flags_kept",
         with(photo(),
              [](HeifFile &f) {
                  // The lowest flag bit marks the data as being in this file, and the other bit
                  // set in 0x000101 has nothing to do with that. Both must come out as they were,
                  // so the cleaner may not write a fixed value of 1. The second entry shows that
                  // even one stray byte in a url entry goes.
                  f.metaExtra = dataInfo(heifFullBox("urn ", 0, 0x000101, lit("urn:jane:camera\0file:///home/jane\0"))
                                         + heifFullBox("url ", 0, 1, "x"),
                                         2);
              }),
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  f.metaExtra = dataInfo(heifFullBox("urn ", 0, 0x000101, "") + ThisFile, 2);
              }),
         "hdlr name, item Exif, item XMP, item names, urn name and location, url location, item Exif, item XMP"},
        {"other_boxes_in_dinf_and_bytes_after_dref_entries_go",
         with(cleanedPhoto(),
              [](HeifFile &f) {
                  // The count covers one entry, so the words after it belong to none and a reader
                  // that stops at the count would never see them. They go, as does the unknown box
                  // beside dref, and both box sizes shrink.
                  f.metaExtra = heifBox("dinf", heifFullBox("dref", 0, 0, be32(1) + ThisFile + "Jane Roe")
                                                    + heifBox("abcd", "maker notes"));
              }),
         with(cleanedPhoto(), [](HeifFile &f) { f.metaExtra = dataInfo(ThisFile); }),
         "bytes after dref entries, abcd box in dinf"},
        {"a_bare_url_stays_byte_for_byte",
         with(photo(), [](HeifFile &f) { f.metaExtra = dataInfo(ThisFile + ThisFile, 2); }),
         with(cleanedPhoto(), [](HeifFile &f) { f.metaExtra = dataInfo(ThisFile + ThisFile, 2); }),
         "hdlr name, item Exif, item XMP, item names, item Exif, item XMP"},
        {"a_clean_file_stays_as_it_is", cleanedPhoto(), cleanedPhoto(), ""},
    };
    for (const Row &row : rows) {
        INFO("case: ", row.name);
        const Bytes in = buildHeif(row.dirty);
        const Bytes expected = buildHeif(row.clean);
        std::error_code error;
        // planOf plans without any of the keep choices. On failure it sets the error code and the
        // plan carries the reason, which the message below prints.
        const vantelle::Plan plan = planOf(in, error);
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        CHECK(plan.format == vantelle::Format::Heif);
        CHECK(partitionError(plan) == "");
        // Compared as hex so that a mismatch prints as readable text, in spite of the NUL and
        // control bytes in these files.
        CHECK(toHex(outputOf(plan, in)) == toHex(expected));
        CHECK(labelsOf(plan) == row.labels);
        // This sum works out because rewritten fields keep their width in these rows: a changed
        // count or offset replaces the same number of bytes. Rows that write a new Exif or XMP
        // can't be checked in this way and are in other test cases.
        CHECK(plan.removedSize() == in.size() - expected.size());
        // Cleaning the cleaned file changes nothing.
        std::error_code again;
        // The second plan is made from the expected file, so its result doesn't depend on what the
        // first plan wrote. If the cleaner found anything to remove in it, the clean description
        // itself would not be clean by its own rules.
        const vantelle::Plan second = planOf(expected, again);
        CHECK_FALSE(again);
        CHECK(removedOf(second) == "");
        CHECK(outputOf(second, expected) == expected);
    }
}

// Keep colour keeps the ICC profile of a kept picture byte for byte and
// lists it with the description it gives itself; a thumbnail's profile goes
// with the thumbnail all the same.
TEST_CASE("heif: keep colour keeps the picture's ICC profile")
{
    const HeifFile dirty = with(cleanedPhoto(), [](HeifFile &f) {
        // The numbers are 1 and 2 for the picture's size and profile, 3 and 4 for the thumbnail's.
        // The kept pair comes first, so no association has to be renumbered, and the two removed
        // properties are the end of the list.
        f.properties = ispe(64, 64) + iccColour("Display P3") + ispe(8, 8) + iccColour("Thumbnail profile");
        f.items = {image(1, Picture, {1, Essential | 2}), image(2, "thumbnail", {3, 4})};
        f.refs = {{"thmb", 2, {1}}};
    });
    const HeifFile clean = with(dirty, [](HeifFile &f) {
        f.properties = ispe(64, 64) + iccColour("Display P3");
        f.items.pop_back();
        f.refs.clear();
    });
    const Bytes in = buildHeif(dirty);
    const vantelle::MemorySource source(data(in), in.size());
    vantelle::PlanChoices choices;
    choices.keepColour = true;
    vantelle::Plan plan;
    // makePlan returns an error code that is false on success, so REQUIRE_FALSE stands for "the
    // plan was made".
    REQUIRE_FALSE(vantelle::makePlan(source, choices, plan));
    CHECK(partitionError(plan) == "");
    CHECK(toHex(outputOf(plan, in)) == toHex(buildHeif(clean)));
    // The one "colr ICC profile" among the removed parts is the thumbnail's. It stands next to the
    // small ispe because the two follow each other in the property list.
    CHECK(labelsOf(plan) == "item thumbnail, ispe property, colr ICC profile, item thumbnail");
    REQUIRE(plan.kept.size() == 1);
    CHECK(plan.kept[0].label == "colr ICC profile \"Display P3\"");
    // The kept part gives its offset and size in the source. They must cover the whole colr box,
    // header included, and not just the profile inside it.
    CHECK(in.substr(std::size_t(plan.kept[0].offset), std::size_t(plan.kept[0].size)) == iccColour("Display P3"));

    // Without the choice both profiles go; the clean description with
    // no profile is the file made.
    std::error_code error;
    const vantelle::Plan plain = planOf(in, error);
    REQUIRE_FALSE(error);
    CHECK(plain.kept.empty());
    // Starts from the clean description, which has lost the thumbnail already, and takes the
    // profile away too. The item's association list must shrink along with the property list, or
    // it would name a property that isn't there.
    CHECK(toHex(outputOf(plain, in)) == toHex(buildHeif(with(clean, [](HeifFile &f) {
              f.properties = ispe(64, 64);
              f.items[0].properties = {1};
          }))));
}

// One entry of a TIFF directory for exifItem. The number of bytes in value is written as the
// entry's count, so type must be one with single-byte units, such as 2 (ASCII) or 7 (undefined).
// Entries go into the directory in the order given, so lists should be in rising tag order.
struct TiffEntry {
    unsigned tag = 0;
    Bytes value; // ASCII with its NUL, or the bytes of an undefined one
    unsigned type = 2;
};
using TiffEntries = std::vector<TiffEntry>;

// A big-endian TIFF as an Exif item holds it: IFD0's text entries, then a
// pointer to an Exif IFD with its own; every value after the IFDs.
Bytes exifItem(const TiffEntries &ifd0, const TiffEntries &exif, const Bytes &offsetField = lit("\0\0\0\0"))
{
    const std::uint32_t ifd0At = 8;
    // A directory takes 2 bytes for its count, 12 for each entry and 4 for the link to the next
    // one. IFD0 gets one entry more for the Exif pointer. With three text entries the Exif
    // directory starts at 8 + 2 + 12 * 4 + 4 = 62.
    const std::uint32_t exifAt = ifd0At + 2 + 12 * std::uint32_t(ifd0.size() + 1) + 4;
    // The values start right after the second directory: with four Exif entries that is 62 + 2 +
    // 48 + 4 = 116. All these offsets count from the TIFF header, so the offset field in front of
    // the header doesn't enter into them.
    std::uint32_t valuesAt = exifAt + 2 + 12 * std::uint32_t(exif.size()) + 4;
    Bytes values;
    // Writes one directory and, as a side effect, appends its long values to the shared block and
    // moves valuesAt on. The calls must therefore be made in the order in which the values are to
    // lie. A pointer of 0 means that the directory gets no pointer entry.
    const auto ifd = [&](const TiffEntries &entries, std::uint32_t exifPointer) {
        Bytes out = be16(unsigned(entries.size() + (exifPointer ? 1 : 0)));
        for (const auto &[tag, text, type] : entries) {
            out += be16(tag) + be16(type) + be32(std::uint32_t(text.size()));
            Bytes value = text;
            // TIFF stores a value of up to 4 bytes in the entry itself, filled up with zeros, and
            // a longer one elsewhere with its offset in the entry. "120" with its NUL is exactly 4
            // bytes and stays in the entry, while "+02:00" with its NUL has 7 and goes to the
            // block.
            if (value.size() <= 4) {
                value.resize(4, '\0');
            } else {
                values += value;
                value = be32(valuesAt);
                // Uses the size of text, since value has just been replaced by the 4-byte offset.
                // Taking its size here would place every later value wrongly.
                valuesAt += std::uint32_t(text.size());
            }
            out += value;
        }
        // The pointer is one 32-bit number under tag 0x8769. Written last, it keeps the directory
        // in rising tag order as long as the entries passed in have lower tags, as those used here
        // do.
        if (exifPointer)
            out += be16(0x8769) + be16(4) + be32(1) + be32(exifPointer);
        return out + be32(0);
    };
    // The order of these two calls sets the order of the values: IFD0's long values first, then
    // those of the Exif directory. Both are done before the parts are joined, when the block of
    // values is complete.
    const Bytes first = ifd(ifd0, exifAt);
    const Bytes second = ifd(exif, 0);
    return offsetField + lit("MM\0*") + be32(ifd0At) + first + second + values;
}

// A packet with both kinds of content: the creator and rights that the credit choice keeps, and a
// CreatorTool that must be gone even then. It has no date, so in the next test case a kept date
// can come from the Exif alone.
const Bytes CreditXmp = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                        "xmp:CreatorTool='Phone Camera 2.1'><dc:creator><rdf:Seq><rdf:li>Ana Lopez</rdf:li>"
                        "</rdf:Seq></dc:creator><dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>(c) Ana Lopez"
                        "</rdf:li></rdf:Alt></dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>"
                        "<?xpacket end='w'?>";

// Keeping the date or the credit: the Exif and XMP items that describe the
// primary keep their IDs and references, and their bytes are written anew
// in their place, holding only what is kept; every offset after them moves
// by what they lost or gained. Nothing else of the source's metadata stays.
TEST_CASE("heif: the date and credit choices write the Exif and XMP items anew")
{
    const TiffEntries cameraIfd0 = {{0x010F, lit("PhoneMaker\0")}, {0x013B, lit("Ana Lopez\0")},
                                    {0x8298, lit("(c) Ana Lopez\0")}};
    // The original date, its time zone offset, its fraction of a second and the body's serial
    // number. The first three belong together as the kept date, while the serial number must never
    // get through.
    const TiffEntries cameraExif = {{0x9003, lit("2023:06:14 18:22:05\0")}, {0x9011, lit("+02:00\0")},
                                    {0x9291, lit("120\0")}, {0xA431, lit("SERIAL12345\0")}};
    // The offset field says 6, which leads past the marker to the TIFF header, so a reader that
    // ignores the field would miss the header. The literal is split because E is a hex digit:
    // written in one piece, it would become part of the escape before it.
    const Bytes cameraExifItem = exifItem(cameraIfd0, cameraExif, lit("\0\0\0\x06" "Exif\0\0"));
    // With only a date, a source Exif is smaller than the one written.
    // Apple's maker note: a private tag, then the HDR headroom (33 and 48),
    // offsets from the note's start; what is kept of it, written anew.
    const Bytes appleHeader = lit("Apple iOS\0\0\x01MM");
    // Two fractions of 8 bytes each, 0x101/0x100 and 3/2, one for each of the two kept tags. The
    // same bytes are used in both notes, so only the offsets that lead to them differ.
    const Bytes headroom = be32(0x101) + be32(0x100) + be32(3) + be32(2);
    // The note's header has 14 bytes, followed by 2 for the count, 36 for three entries and 4 for
    // the link. The fractions therefore start at 56 and 64. The first entry, tag 8, holds the
    // private number that the check for leaks searches for.
    const Bytes appleNote = appleHeader + be16(3) + be16(8) + be16(4) + be32(1) + be32(0x5EC2E7)
        + be16(33) + be16(10) + be32(1) + be32(56) + be16(48) + be16(10) + be32(1) + be32(64) + be32(0) + headroom;
    // Without the private entry the directory is 12 bytes shorter, so the fractions move to 14 + 2
    // + 24 + 4 = 44 and to 52. Copying the old entries with their old offsets would point past the
    // fractions.
    const Bytes keptNote = appleHeader + be16(2) + be16(33) + be16(10) + be32(1) + be32(44) + be16(48) + be16(10)
        + be32(1) + be32(52) + be32(0) + headroom;
    TiffEntries appleExif = cameraExif;
    // Goes in as the third entry so that the tags stay in rising order: 0x927C lies between 0x9011
    // and 0x9291. Type 7 makes it a block of undefined bytes whose count is the length of the
    // note.
    appleExif.insert(appleExif.begin() + 2, {0x927C, appleNote, 7});
    const Bytes appleExifItem = exifItem(cameraIfd0, appleExif);
    const Bytes smallExifItem = exifItem({}, {{0x9003, lit("2023:06:14 18:22:05\0")}});

    const auto source = [](const Bytes &exif, bool metaAfterMdat, bool exifInIdat = false) {
        HeifFile file;
        file.handlerName = "CameraMaker Handler";
        file.metaAfterMdat = metaAfterMdat;
        file.properties = ispe(4032, 3024);
        HeifItem exifItem = named(metadata(2, "Exif", exif), "Exif");
        exifItem.inIdat = exifInIdat;
        // A picture whose bytes follow the metadata. When the Exif and XMP are written anew,
        // longer or shorter than before, its offset has to move by the sum of both changes, which
        // a file ending with the metadata would not show.
        HeifItem last = image(4, "after the metadata");
        last.inIdat = exifInIdat; // so that idat stays, not emptied
        file.items = {named(image(1), "Primary"), exifItem,
                      metadata(3, "mime", CreditXmp, "application/rdf+xml"), last};
        file.refs = {{"cdsc", 2, {1}}, {"cdsc", 3, {1}}};
        return file;
    };
    // The expected contents as the Exif writer takes them. The width and height repeat the ispe
    // property of the source above, because the camera Exif here has no size entries to take them
    // from.
    vantelle::MinimalExif date;
    date.jpeg = false;
    date.width = 4032;
    date.height = 3024;
    date.taken.dateTime = "2023:06:14 18:22:05";
    vantelle::MinimalExif dateInFull = date;
    dateInFull.taken.offset = "+02:00";
    dateInFull.taken.subSec = "120";
    // Starts from date for the picture's size and then clears the time, since the credit choice
    // alone must not let the date through. hdr below does the same with the credit.
    vantelle::MinimalExif credit = date;
    credit.taken = {};
    credit.artist = "Ana Lopez";
    credit.copyright = "(c) Ana Lopez";
    vantelle::MinimalExif hdr = credit;
    hdr.artist = hdr.copyright = "";
    hdr.appleMakerNote.assign(keptNote.begin(), keptNote.end());
    vantelle::MinimalExif both = dateInFull;
    both.artist = credit.artist;
    both.copyright = credit.copyright;
    // An Exif item as cleaning writes it: an offset field of zero with the TIFF header right
    // behind it, even if the source had a marker in between. Since the expected bytes come from
    // writeExif, these rows check which fields are kept and where they go, not how the writer
    // encodes them.
    const auto exifPayload = [](const vantelle::MinimalExif &exif) {
        const std::vector<std::uint8_t> tiff = vantelle::writeExif(exif);
        return lit("\0\0\0\0") + Bytes(tiff.begin(), tiff.end());
    };
    vantelle::XmpCredit xmpCredit;
    xmpCredit.creators = {"Ana Lopez"};
    xmpCredit.rights = "(c) Ana Lopez";
    const std::string creditPacket = vantelle::writeCreditXmp(xmpCredit);
    const Bytes creditXmp(creditPacket.begin(), creditPacket.end());

    // What cleaning makes: the names gone, the kept items' bytes written
    // anew, the other metadata items gone with their references.
    const auto cleanedFile = [](HeifFile file, const Bytes *exif, const Bytes *xmp) {
        file.handlerName.clear();
        for (HeifItem &item : file.items)
            item.name.clear();
        file.refs.clear();
        std::vector<HeifItem> items;
        for (HeifItem &item : file.items) {
            if (item.id == 2 && exif != nullptr) {
                item.data = *exif;
                file.refs.push_back({"cdsc", 2, {1}});
            } else if (item.id == 3 && xmp != nullptr) {
                item.data = *xmp;
                file.refs.push_back({"cdsc", 3, {1}});
            } else if (item.id == 2 || item.id == 3) {
                continue;
            }
            items.push_back(item);
        }
        file.items = items;
        return file;
    };

    struct Row {
        const char *name;
        Bytes exif;
        bool metaAfterMdat;
        bool keepDate, keepCredit;
        Bytes writtenExif, writtenXmp; // empty: the item goes
        const char *written;
        bool keepHdr = false;
        bool exifInIdat = false; // an Exif in idat: the next test case
    };
    // The first row shows the parts of the date put together in the label: time, fraction .120 and
    // zone +02:00. In the last row the Exif has only a maker, so with the date choice on there is
    // still nothing to keep and the item goes, as the empty expected payload says.
    const Row rows[] = {
        {"date", cameraExifItem, false, true, false, exifPayload(dateInFull), {},
         "item Exif date taken 2023:06:14 18:22:05.120+02:00"},
        {"credit", cameraExifItem, false, false, true, exifPayload(credit), creditXmp,
         "item Exif Artist, Copyright | item XMP dc:creator, dc:rights"},
        {"date and credit, meta after mdat", cameraExifItem, true, true, true, exifPayload(both), creditXmp,
         "item Exif date taken 2023:06:14 18:22:05.120+02:00, Artist, Copyright | item XMP dc:creator, dc:rights"},
        {"a written Exif larger than the source's", smallExifItem, false, true, false, exifPayload(date), {},
         "item Exif date taken 2023:06:14 18:22:05"},
        {"Apple's HDR headroom", appleExifItem, false, false, false, exifPayload(hdr), {}, "item Exif Apple HDR headroom",
         true},
        {"an Exif without a date goes as without the choice",
         exifItem({{0x010F, lit("PhoneMaker\0")}}, {}), false, true, false, {}, {}, ""},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        const HeifFile dirty = source(row.exif, row.metaAfterMdat, row.exifInIdat);
        const Bytes in = buildHeif(dirty);
        vantelle::PlanChoices choices;
        choices.keepDate = row.keepDate;
        choices.keepCredit = row.keepCredit;
        choices.keepHdr = row.keepHdr;
        const vantelle::MemorySource memory(data(in), in.size());
        vantelle::Plan plan;
        REQUIRE_FALSE(vantelle::makePlan(memory, choices, plan));
        CHECK(partitionError(plan) == "");
        const Bytes out = outputOf(plan, in);
        // An empty expected payload becomes a null pointer here, which is how cleanedFile is told
        // to drop the item.
        const Bytes expected = buildHeif(cleanedFile(dirty, row.writtenExif.empty() ? nullptr : &row.writtenExif,
                                                 row.writtenXmp.empty() ? nullptr : &row.writtenXmp));
        CHECK(toHex(out) == toHex(expected));
        std::string written;
        for (const vantelle::KeptPart &part : plan.kept)
            written += (written.empty() ? "" : " | ") + part.label;
        CHECK(written == row.written);
        // Searches the whole output for source words, apart from the comparison above. Each choice
        // keeps one thing out of an item full of others, and these are the others: maker, serial
        // number, software, handler name and the private entry of the maker note.
        for (const Bytes &leak : {Bytes("PhoneMaker"), Bytes("SERIAL"), Bytes("Phone Camera"), Bytes("CameraMaker"),
                                  be32(0x5EC2E7)})
            CHECK(out.find(leak) == Bytes::npos);
        // Cleaning the cleaned file with the same choices changes nothing.
        const vantelle::MemorySource again(data(out), out.size());
        vantelle::Plan second;
        // The source is now the cleaner's own output, so this checks that it can read back what it
        // writes. A field lost or put in another form on the second pass would show as a
        // difference.
        REQUIRE_FALSE(vantelle::makePlan(again, choices, second));
        CHECK(toHex(outputOf(second, out)) == toHex(out));
    }

    // A file without an Exif or XMP item gets none: as without the choices.
    const HeifFile bare = with(source(cameraExifItem, false), [](HeifFile &f) {
        // Erases the second and third items, the Exif and the XMP, and leaves the two pictures.
        // Their references have to go as well, or they would name items that don't exist.
        f.items.erase(f.items.begin() + 1, f.items.begin() + 3);
        f.refs.clear();
    });
    const Bytes in = buildHeif(bare);
    vantelle::PlanChoices choices;
    choices.keepDate = choices.keepCredit = choices.keepHdr = true;
    const vantelle::MemorySource memory(data(in), in.size());
    vantelle::Plan plan;
    REQUIRE_FALSE(vantelle::makePlan(memory, choices, plan));
    CHECK(plan.kept.empty());
    CHECK(outputOf(plan, in) == cleaned(in));
}

// Where no Exif or XMP item that describes the primary can take the kept
// fields in its place (there is none, or its bytes are in idat), a new one
// is added: its infe (hidden, no name) after the kept ones, its iloc entry
// after theirs, a cdsc reference to the primary (in the kept iref, or a new
// one), its bytes in a new mdat at the end of the file. The same
// description with those items is the file cleaning must make.
TEST_CASE("heif: the choices add an Exif or XMP item where none can take the kept fields")
{
    const Bytes cameraExif = exifItem({{0x010F, lit("PhoneMaker\0")}, {0x013B, lit("Ana Lopez\0")},
                                       {0x8298, lit("(c) Ana Lopez\0")}},
                                      {{0x9003, lit("2023:06:14 18:22:05\0")}, {0xA431, lit("SERIAL12345\0")}});
    // The date in the XMP only, with the credit.
    Bytes datedXmp = CreditXmp;
    // Replacing zero characters inserts the text in front of the CreatorTool attribute, so the
    // date becomes an attribute of the same description element. This date has a zone, +02:00, and
    // the one in the Exif above has none, which shows from which of the two a written date was
    // taken.
    datedXmp.replace(datedXmp.find("xmp:CreatorTool="), 0,
                     "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2023-06-14T18:22:05+02:00' ");

    // None leaves the item out, InFile puts its bytes in mdat, where they can be rewritten in
    // place, and InIdat puts them in idat, where they go and a new item is needed.
    enum Place { None, InFile, InIdat };
    // A picture, its Exif and XMP where the row says, and a second picture
    // (in idat when iloc can say so, so that idat stays); IDs from first.
    const auto source = [&](const Bytes &brand, Place exif, Place xmp, int ilocVersion, std::uint32_t first,
                            bool metaAfterMdat = false) {
        HeifFile file;
        file.majorBrand = brand;
        file.metaAfterMdat = metaAfterMdat;
        file.handlerName = "CameraMaker Handler";
        file.ilocVersion = ilocVersion;
        // Version 0 of ipma has 16-bit item IDs, so a first ID such as 0x10000 needs version 1.
        // For the same reason the rows with these IDs ask for iloc version 2.
        file.ipmaVersion = first > 0xFFFF ? 1 : 0;
        file.primary = first;
        file.properties = ispe(4032, 3024);
        const Bytes pictureType = brand == "avif" ? "av01" : "hvc1";
        HeifItem primary = named(image(first), "Primary");
        primary.type = pictureType;
        file.items = {primary};
        if (exif != None) {
            // The IDs are fixed steps from first: the Exif is one above, the XMP two and the last
            // picture three. An item left out leaves a gap, so the largest ID in the file is
            // always first + 3.
            file.items.push_back(named(metadata(first + 1, "Exif", cameraExif), "Exif"));
            file.items.back().inIdat = exif == InIdat;
            file.refs.push_back({"cdsc", first + 1, {first}});
        }
        if (xmp != None) {
            file.items.push_back(metadata(first + 2, "mime", datedXmp, "application/rdf+xml"));
            file.items.back().inIdat = xmp == InIdat;
            file.refs.push_back({"cdsc", first + 2, {first}});
        }
        HeifItem last = image(first + 3, "after the metadata");
        last.type = pictureType;
        // Version 0 of iloc has no construction method, so it can't say that data are in idat.
        // There the last picture goes into mdat with the rest.
        last.inIdat = ilocVersion >= 1;
        file.items.push_back(last);
        return file;
    };

    vantelle::MinimalExif exifDate; // from the Exif
    exifDate.jpeg = false;
    exifDate.width = 4032;
    exifDate.height = 3024;
    exifDate.taken.dateTime = "2023:06:14 18:22:05";
    exifDate.artist = "Ana Lopez";
    exifDate.copyright = "(c) Ana Lopez";
    vantelle::MinimalExif xmpDate = exifDate; // from the XMP: no Artist or Copyright there
    xmpDate.taken.offset = "+02:00";
    xmpDate.artist = xmpDate.copyright = "";
    const auto exifPayload = [](const vantelle::MinimalExif &exif) {
        const std::vector<std::uint8_t> tiff = vantelle::writeExif(exif);
        return lit("\0\0\0\0") + Bytes(tiff.begin(), tiff.end());
    };
    vantelle::XmpCredit xmpCredit;
    xmpCredit.creators = {"Ana Lopez"};
    xmpCredit.rights = "(c) Ana Lopez";
    const std::string creditPacket = vantelle::writeCreditXmp(xmpCredit);
    const Bytes creditXmp(creditPacket.begin(), creditPacket.end());

    struct Row {
        const char *name;
        Bytes brand;
        Place exif, xmp;
        int ilocVersion;
        std::uint32_t first;   // the primary's ID
        std::uint32_t exifId;  // of the added Exif; 0: none added
        std::uint32_t xmpId;   // of the added XMP; 0: none added
        const char *written;
        bool metaAfterMdat = false;
    };
    // The XMP comes first because it is rewritten where it stands, while the new Exif lies in an
    // mdat at the end of the file. The labels follow that order.
    const char *const xmpDateWritten = "item XMP dc:creator, dc:rights | item Exif date taken 2023:06:14 18:22:05+02:00";
    // A new ID is one more than the largest: the IDs run up to 4, so the added items get 5 and 6,
    // and with 0x10003 as the largest the next is 0x10004. With a first ID of 0xFFFC the largest
    // is 0xFFFF, and one more doesn't fit the 16 bits of iloc version 1, so the smallest free ID,
    // 1, is taken.
    const Row rows[] = {
        {"HEIC, the date in the XMP only, iloc version 1", "heic", None, InFile, 1, 1, 5, 0, xmpDateWritten},
        {"AVIF, the date in the XMP only, iloc version 0", "avif", None, InFile, 0, 1, 5, 0, xmpDateWritten},
        {"HEIC, 32-bit IDs, iloc version 2", "heic", None, InFile, 2, 0x10000, 0x10004, 0, xmpDateWritten},
        {"the Exif in idat: a new Exif, the old one goes", "heic", InIdat, InFile, 1, 1, 5, 0,
         "item XMP dc:creator, dc:rights | item Exif date taken 2023:06:14 18:22:05, Artist, Copyright"},
        {"the Exif and the XMP in idat: both new, in a new iref", "avif", InIdat, InIdat, 1, 1, 5, 6,
         "item Exif date taken 2023:06:14 18:22:05, Artist, Copyright | item XMP dc:creator, dc:rights"},
        {"the XMP in idat, 32-bit IDs", "heic", InFile, InIdat, 2, 0x10000, 0, 0x10004,
         "item Exif date taken 2023:06:14 18:22:05, Artist, Copyright | item XMP dc:creator, dc:rights"},
        {"the largest ID past 16-bit iloc: the smallest free one", "heic", None, InFile, 1, 0xFFFC, 1, 0,
         xmpDateWritten},
        {"meta after mdat: the XMP before meta stays where it is", "heic", None, InFile, 1, 1, 5, 0, xmpDateWritten,
         true},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        const HeifFile dirty = source(row.brand, row.exif, row.xmp, row.ilocVersion, row.first, row.metaAfterMdat);
        // Cleaned: no names; an item in the file rewritten in place; one in
        // idat gone; the added ones last, in a second mdat.
        HeifFile clean = dirty;
        clean.handlerName.clear();
        clean.items.clear();
        clean.refs.clear();
        // Goes through the dirty list by copy, since clean's own list was just emptied and is
        // filled again here. An Exif or XMP in idat is skipped and so loses its reference too. One
        // in mdat keeps its ID and gets the new bytes.
        for (HeifItem item : dirty.items) {
            item.name.clear();
            if (item.type == "Exif" || item.type == "mime") {
                if (item.inIdat)
                    continue;
                item.data = item.type == "Exif" ? exifPayload(exifDate) : creditXmp;
                clean.refs.push_back({"cdsc", item.id, {row.first}});
            }
            clean.items.push_back(item);
        }
        // The Exif comes before the XMP, so when both are added the Exif gets the lower ID and its
        // bytes lie first. Without an Exif in the source the new one takes its date from the XMP.
        // With one, even if it goes, its own date and credit are used.
        for (const auto &[id, type, payload] :
             {std::tuple(row.exifId, Bytes("Exif"), exifPayload(row.exif == None ? xmpDate : exifDate)),
              std::tuple(row.xmpId, Bytes("mime"), creditXmp)}) {
            if (id == 0)
                continue;
            HeifItem added = hidden(metadata(id, type, payload, type == "mime" ? "application/rdf+xml" : ""));
            // Marks the bytes for a second mdat after everything else. The existing mdat keeps its
            // contents, so adding an item moves the older data just by the growth of meta.
            added.inTail = true;
            clean.items.push_back(added);
            clean.refs.push_back({"cdsc", id, {row.first}});
        }

        const Bytes in = buildHeif(dirty);
        vantelle::PlanChoices choices;
        choices.keepDate = choices.keepCredit = true;
        const vantelle::MemorySource memory(data(in), in.size());
        vantelle::Plan plan;
        REQUIRE_FALSE(vantelle::makePlan(memory, choices, plan));
        CHECK(partitionError(plan) == "");
        const Bytes out = outputOf(plan, in);
        CHECK(toHex(out) == toHex(buildHeif(clean)));
        std::string written;
        for (const vantelle::KeptPart &part : plan.kept)
            written += (written.empty() ? "" : " | ") + part.label;
        CHECK(written == row.written);
        for (const Bytes &leak : {Bytes("PhoneMaker"), Bytes("SERIAL"), Bytes("Phone Camera"), Bytes("CameraMaker")})
            CHECK(out.find(leak) == Bytes::npos);
        // Again with the choices: nothing changes; without them: the added
        // items go as the source's did.
        const vantelle::MemorySource again(data(out), out.size());
        vantelle::Plan second;
        REQUIRE_FALSE(vantelle::makePlan(again, choices, second));
        CHECK(toHex(outputOf(second, out)) == toHex(out));
        // Cleaning without the choices must remove the added items with their entries, references
        // and extra mdat, and end at the same file as cleaning the source directly. Anything the
        // adding step left behind would show here.
        CHECK(toHex(cleaned(out)) == toHex(cleaned(in)));
    }

    // An mdat that runs to the end of the file (size 0) would take in a new
    // mdat after it: no item is added; the XMP is still written in place.
    Bytes built = buildHeif(source("heic", None, InFile, 1, 1));
    // The four bytes before a box type are its size, and rfind gives the last mdat in the file. A
    // size of 0 means that the box runs to the end of the file, which is allowed for the last box
    // only.
    built.replace(built.rfind("mdat") - 4, 4, be32(0));
    const Bytes in = built;
    vantelle::PlanChoices choices;
    choices.keepDate = choices.keepCredit = true;
    const vantelle::MemorySource memory(data(in), in.size());
    vantelle::Plan plan;
    REQUIRE_FALSE(vantelle::makePlan(memory, choices, plan));
    CHECK(partitionError(plan) == "");
    // Only the XMP is left as a kept part. The date would have needed a new Exif item, so it is
    // given up, but the file is still cleaned and not refused.
    REQUIRE(plan.kept.size() == 1);
    CHECK(plan.kept[0].label == "item XMP dc:creator, dc:rights");
    const Bytes out = outputOf(plan, in);
    const vantelle::MemorySource again(data(out), out.size());
    vantelle::Plan second;
    REQUIRE_FALSE(vantelle::makePlan(again, choices, second));
    CHECK(toHex(outputOf(second, out)) == toHex(out));
}

// What a photo gives away names its auxiliary pictures by their auxC
// type: depth maps and Apple's mattes as a depth map, Apple's gain map as
// an HDR gain map; an alpha plane, or an auxC no picture uses, as nothing.
TEST_CASE("heif: what a photo gives away names a depth map and a gain map")
{
    // The used flag decides if the auxiliary picture is tied to the auxC property. The last row
    // has the same URN as the first but no association, so an answer found by searching the
    // property list alone would be wrong.
    const struct {
        const char *urn;
        bool used;
        std::vector<std::string> shown;
    } rows[] = {
        {"urn:mpeg:hevc:2015:auxid:2", true, {"depth map"}},
        {"urn:mpeg:mpegB:cicp:systems:auxiliary:depth", true, {"depth map"}},
        {"urn:com:apple:photo:2018:aux:portraiteffectsmatte", true, {"depth map"}},
        {"urn:com:apple:photo:2020:aux:hdrgainmap", true, {"HDR gain map"}},
        {"urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", true, {}},
        {"urn:mpeg:hevc:2015:auxid:2", false, {}},
    };
    for (const auto &row : rows) {
        CAPTURE(row.urn);
        CAPTURE(row.used);
        HeifFile file;
        // The URN is stored with a closing NUL, which is added here because the conversion from a
        // C string leaves it out. As the second property it has the number 2 in the lists below.
        file.properties = ispe(64, 64) + heifFullBox("auxC", 0, 0, Bytes(row.urn) + lit("\0"));
        file.items = {image(1), hidden(image(2, "auxiliary picture", row.used ? std::vector<std::uint16_t>{1, 2}
                                                                              : std::vector<std::uint16_t>{1}))};
        file.refs = {{"auxl", 2, {1}}};
        const Bytes in = buildHeif(file);
        const vantelle::MemorySource source(data(in), in.size());
        vantelle::Plan plan;
        REQUIRE_FALSE(vantelle::makePlan(source, vantelle::PlanChoices(), plan));
        vantelle::Disclosure disclosure;
        REQUIRE_FALSE(vantelle::disclose(source, plan, disclosure));
        std::vector<std::string> shown;
        for (const vantelle::TellingField &field : disclosure.fields) {
            // A disclosure can hold other kinds of fields as well. Just the embedded ones name
            // auxiliary pictures, so the others are left out before the comparison.
            if (field.what == vantelle::Telling::Embedded)
                shown.push_back(field.value);
        }
        CHECK(shown == row.shown);
    }
}

// Refused files: the file job writes nothing, and the file is as it was.
TEST_CASE("heif: refusals leave the file as it is")
{
    const auto cut = [](Bytes bytes, std::size_t n) { return bytes.substr(0, bytes.size() - n); };
    // A size field of 1 says that the real size follows the type in 8 bytes. The value 16 is
    // exactly that longer header, so the box is empty and correct, and it is refused for the form
    // of its size alone.
    const auto box64 = [](const Bytes &type) { return hex("00000001") + type + beN(16, 8); };
    // An entity group: version and flags, a group ID of 7, the number of entities and their IDs.
    // With {1, 2} it holds the picture and the Exif, and since the Exif has to go, the group could
    // not stay as it is.
    const auto group = [](std::vector<std::uint32_t> ids) {
        Bytes body = be32(0) + be32(7) + be32(std::uint32_t(ids.size()));
        for (const std::uint32_t id : ids)
            body += be32(id);
        return heifBox("altr", body);
    };
    struct Row {
        const char *name;
        Bytes bytes;
        CleanError error;
        const char *detail;
    };
    // The error tells two cases apart: Damaged for a file that contradicts itself, such as a count
    // or length that runs too far, and Unsupported for one that may be valid but can't be cleaned.
    // The detail text is compared in full, so a change of wording has to be made here too.
    const std::vector<Row> rows = {
        // An image sequence's moov is read as a movie's.
        {"sequence_moov_cut_short",
         buildHeif(with(photo(), [](HeifFile &f) { f.afterAll = heifBox("moov", "tracks"); })),
         CleanError::Damaged, "moov box header cut short"},
        {"sequence_two_moov_boxes",
         buildHeif(with(photo(), [](HeifFile &f) { f.afterAll = heifBox("moov", "") + heifBox("moov", ""); })),
         CleanError::Unsupported, "more than one moov box"},
        {"sequence_fragmented",
         buildHeif(with(photo(), [](HeifFile &f) { f.afterAll = heifBox("moov", "") + heifBox("moof", ""); })),
         CleanError::Unsupported, "fragmented movie (moof boxes)"},
        {"built_from_other_items",
         buildHeif(with(photo(), [](HeifFile &f) { f.items[1].constructionMethod = 2; })), CleanError::Unsupported,
         "item data built from other items (construction method 2)"},
        {"iloc_version_3", buildHeif(with(photo(), [](HeifFile &f) { f.ilocVersion = 3; })),
         CleanError::Unsupported, "iloc version 3"},
        {"64_bit_box_in_meta", buildHeif(with(photo(), [&](HeifFile &f) { f.metaExtra = box64("free"); })),
         CleanError::Unsupported, "64-bit box size in meta"},
        {"exif_shares_the_pictures_bytes",
         buildHeif(with(photo(), [](HeifFile &f) { f.items[1].sameBytesAs = 1; })), CleanError::Unsupported,
         "a removed item shares bytes with another item"},
        {"mdat_runs_past_the_end", cut(buildHeif(photo()), 1), CleanError::Damaged,
         "mdat box runs past the end of the file"},
        {"picture_data_after_a_second_ftyp",
         buildHeif(with(photo(), [](HeifFile &f) { f.beforeMdat = heifBox("ftyp", "isom" + be32(0) + "isom"); })),
         CleanError::Unsupported, "item data after a second ftyp box"},
        {"xmp_runs_into_stray_bytes",
         // The XMP's extent runs into the bytes after the last box: they are
         // not trailing data, and the file is cut short or wrong.
         buildHeif(with(photo(), [](HeifFile &f) { f.items[2].length = std::int64_t(XmpData.size()) + 2; })) + "ab",
         CleanError::Damaged, "2 stray bytes at the end of the file"},
        {"ipma_names_an_unknown_property",
         buildHeif(with(photo(), [](HeifFile &f) { f.items[0].properties = {1, 2}; })), CleanError::Damaged,
         "ipma names an unknown property"},
        {"item_data_past_the_end",
         buildHeif(with(photo(), [](HeifFile &f) { f.items[1].length = 100000; })), CleanError::Damaged,
         "item data runs past the end of the file"},
        {"ftyp_not_first", heifBox("free", "") + buildHeif(photo()), CleanError::NotAnImage,
         "JPEG, PNG, WebP, GIF, HEIF or MP4/MOV"},
        {"no_meta", heifBox("ftyp", "heic" + be32(0) + "mif1") + heifBox("mdat", Picture), CleanError::Unsupported,
         "no meta box"},
        {"meta_inside_another_box",
         heifBox("ftyp", "heic" + be32(0) + "mif1") + heifBox("abcd", heifFullBox("meta", 0, 0, ""))
             + heifBox("mdat", Picture),
         CleanError::Unsupported, "no meta box"},
        {"two_meta_boxes",
         buildHeif(with(photo(), [](HeifFile &f) { f.afterAll = heifFullBox("meta", 0, 0, ""); })),
         CleanError::Unsupported, "more than one meta box"},
        {"reference_to_an_unknown_item",
         buildHeif(with(photo(), [](HeifFile &f) { f.refs.push_back({"thmb", 1, {9}}); })), CleanError::Damaged,
         "thmb reference names an unknown item"},
        {"reference_from_an_unknown_item",
         buildHeif(with(photo(), [](HeifFile &f) { f.refs.push_back({"cdsc", 9, {1}}); })), CleanError::Damaged,
         "cdsc reference names an unknown item"},
        {"unknown_item_type",
         buildHeif(with(photo(), [](HeifFile &f) { f.items.push_back(metadata(4, "abcd", "?")); })),
         CleanError::Unsupported, "item type abcd"},
        {"primary_item_is_exif", buildHeif(with(photo(), [](HeifFile &f) { f.primary = 2; })),
         CleanError::Unsupported, "the primary item is not a picture"},
        {"group_holds_a_removed_item", buildHeif(with(photo(), [&](HeifFile &f) { f.groups = group({1, 2}); })),
         CleanError::Unsupported, "an entity group holds a removed item"},
        {"data_in_another_file",
         buildHeif(with(photo(), [](HeifFile &f) { f.items[0].dataReference = 1; })), CleanError::Unsupported,
         "item data in another file"},
        {"data_in_another_file_named_by_a_url",
         buildHeif(with(photo(),
                        [](HeifFile &f) {
                            f.metaExtra = dataInfo(heifFullBox("url ", 0, 0, lit("https://example.org/p.hvc\0")));
                            // Names the first dref entry, whose flags are 0, so the picture's
                            // bytes would have to be fetched from the address. In the row before,
                            // the same number is used without any dinf at all, and the answer is
                            // the same.
                            f.items[0].dataReference = 1;
                        })),
         CleanError::Unsupported, "item data in another file"},
        {"removed_exif_in_another_file",
         buildHeif(with(photo(),
                        [](HeifFile &f) {
                            f.metaExtra = dataInfo(ThisFile + heifFullBox("urn ", 0, 0, lit("urn:x\0")), 2);
                            // Number 2 is the urn entry, which lacks the flag for this file. The
                            // item is the Exif, which would be removed anyway, but the file is
                            // refused even so, as its bytes can't be found to be removed.
                            f.items[1].dataReference = 2;
                        })),
         CleanError::Unsupported, "item data in another file"},
        {"a_url_to_another_file_no_item_uses",
         buildHeif(with(photo(),
                        [](HeifFile &f) {
                            // No item names the second entry. The reference alone is enough to
                            // refuse the file.
                            f.metaExtra = dataInfo(ThisFile + heifFullBox("url ", 0, 0, lit("https://example.org/\0")), 2);
                        })),
         CleanError::Unsupported, "data reference to another file"},
        {"data_reference_of_another_kind",
         buildHeif(with(photo(), [](HeifFile &f) { f.metaExtra = dataInfo(heifFullBox("alis", 0, 1, "Macintosh HD")); })),
         CleanError::Unsupported, "data reference of type alis"},
        {"two_drefs",
         buildHeif(with(photo(),
                        [](HeifFile &f) {
                            f.metaExtra = heifBox("dinf", heifFullBox("dref", 0, 0, be32(1) + ThisFile)
                                                              + heifFullBox("dref", 0, 0, be32(1) + ThisFile));
                        })),
         CleanError::Unsupported, "two dref boxes in dinf"},
        {"url_without_version_and_flags",
         buildHeif(with(photo(), [](HeifFile &f) { f.metaExtra = dataInfo(heifBox("url ", "") + be32(0)); })),
         CleanError::Damaged, "url  box is too short"},
        {"extent_without_a_length", buildHeif(with(photo(), [](HeifFile &f) { f.items[0].length = 0; })),
         CleanError::Unsupported, "item extent without a length"},
        {"meta_larger_than_16_MiB",
         buildHeif(with(photo(), [](HeifFile &f) { f.metaExtra = heifBox("free", Bytes(16u << 20, '\0')); })),
         CleanError::Unsupported, "meta box larger than 16 MiB"},
        {"iloc_count_past_its_box",
         [] {
             Bytes bytes = buildHeif(photo());
             const std::size_t iloc = bytes.find("iloc");
             // From the type name, 4 bytes of version and flags and 2 bytes of field sizes follow,
             // so the item count starts at +10. Setting its high byte turns a count of 3 into
             // 0x7F03, or 32515 entries, far more than the box has room for.
             bytes[iloc + 10] = char(0x7F); // item count, high byte
             return bytes;
         }(),
         CleanError::Damaged, "iloc count runs past its box"},
        {"thumbnail_is_a_tile_of_the_kept_grid",
         buildHeif(with(cleanedPhoto(),
                        [](HeifFile &f) {
                            HeifItem grid = image(1, "grid", {1});
                            grid.type = "grid";
                            f.items = {grid, image(2, "tile and thumbnail", {})};
                            // Item 2 is a tile of the primary grid and at the same time its
                            // thumbnail. As a thumbnail it should go, but the kept grid can't be
                            // decoded without it, so the file is refused instead of being written
                            // with a broken picture.
                            f.refs = {{"dimg", 1, {2}}, {"thmb", 2, {1}}};
                        })),
         CleanError::Unsupported, "a kept picture is made of a removed item"},
    };
    for (const Row &row : rows) {
        INFO("case: ", row.name);
        const TempFolder dir;
        const fs::path source = dir / "photo.heic";
        REQUIRE(writeFile(source, row.bytes));
        // Runs the same job that cleans a user's file, and not just the planner, so the checks
        // below also cover what happens on disk after a refusal.
        const vantelle::CleanResult result = vantelle::clean(source, vantelle::CleanOptions());
        CHECK(result.error == row.error);
        CHECK(result.detail == row.detail);
        CHECK(readFile(source) == row.bytes);
        // The folder must hold the one file and nothing else, which shows that no temporary or
        // partly written file was left beside it.
        CHECK(entriesOf(dir.path()) == std::vector<std::string>{"photo.heic"});
        if (row.error == CleanError::Unsupported)
            CHECK(result.reason() == std::string("not cleaned: ") + row.detail);
    }
}

// A cleaned file written by the real job is the one the plan describes.
TEST_CASE("heif: the file job writes the cleaned file")
{
    const TempFolder dir;
    const fs::path source = dir / "IMG_0001.HEIC";
    const Bytes in = buildHeif(photo());
    REQUIRE(writeFile(source, in));
    const vantelle::CleanResult result = vantelle::clean(source, vantelle::CleanOptions());
    REQUIRE(result.ok());
    CHECK(readFile(source) == buildHeif(cleanedPhoto()));
    // The job reports the number of bytes removed, which must be the real difference between the
    // old and the new file.
    CHECK(result.bytesRemoved == in.size() - buildHeif(cleanedPhoto()).size());
}

// ---------------------------------------------------------------- corpus

namespace {

// The corpus files refused, and why.
const std::map<std::string, std::string> RefusedCorpusFiles = {
    {"bad/exiv2-issue_1793_poc.heic", "meta box runs past the end of the file"},
    {"bad/exiv2-pr_2612_poc.heic", "no meta box"},
    {"bad/libheif-clusterfuzz-testcase-minimized-file-fuzzer-4616081830051840.heic", "meta box version 32"},
    {"bad/libheif-github_44.heic", "meta box version 32"},
    {"bad/libheif-uaf_heif_context.h_117_1.heic", "auxl reference names an unknown item"},
    {"bad/pillowheif-corrupted.heic", "\\x00\\x00\\x00\\x00 box runs past the end of the file"},
    {"bad/pillowheif-truncated.heic", "mdat box runs past the end of the file"},
    {"heif/libavif-draw_points_idat_metasize0.avif", "meta box without a 32-bit size"},
    {"heif/libheif-lightning_mini.heif", "no meta box"},
    {"heif/linku-star-8bpc-with-alpha.avifs", "auxl reference names an unknown item"},
};

// The corpus files that are not HEIF streams at all.
const char *const NotHeifCorpusFiles[] = {"bad/libheif-github_15.heic", "bad/pillowheif-empty.heic"};

} // namespace

// A HEIC motion photo: an MP4 appended after the file's last box, announced
// by the primary's XMP item. Kept by choice, the video is what the movie
// planner makes of it alone, ending the file; the HEIF part is what
// cleaning makes without the video, bar its one XMP item, now a packet
// announcing the cleaned length (and the credit, kept too). Not kept, or
// not as long as announced, the video goes as any appended file.
TEST_CASE("heif: a motion photo's video kept cleaned by choice, or gone as any appended file")
{
    MovieFile movie;
    MovieTrack video;
    video.chunks = {Bytes(40, 'V'), Bytes(30, 'v')};
    MovieTrack sound;
    sound.id = 2;
    sound.handler = "soun";
    sound.entry = "mp4a";
    sound.chunks = {Bytes(12, 'A')};
    movie.tracks = {video, sound};
    // Built before the user data box is added below, so the two movies differ by that box and by
    // what follows from it. This order gives the expected cleaned video without running the
    // cleaner.
    const Bytes cleanMovie = movieBytes(movie);
    movie.moovExtra = movieBox("udta", movieBox("\xA9xyz", "\0\x13\x15\xC7+48.8584+002.2945/"));
    const Bytes phoneMovie = movieBytes(movie);

    // The packet names two parts in a container directory: the still, with length 0, and the
    // video, with the length passed in. The video is found by counting back that many bytes from
    // the end of the file. The packet also has a place and a creator, to show what is left out of
    // the rewritten one.
    const auto packet = [](std::uint64_t announced) {
        return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
               "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\""
               " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
               " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\""
               " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
               " exif:GPSLatitude=\"48,51.5N\" GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\""
               " GCamera:MotionPhotoPresentationTimestampUs=\"433000\"><Container:Directory><rdf:Seq>"
               "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/heic\""
               " Item:Semantic=\"Primary\" Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>"
               "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\""
               " Item:Semantic=\"MotionPhoto\" Item:Length=\"" + std::to_string(announced) + "\" Item:Padding=\"0\"/>"
               "</rdf:li></rdf:Seq></Container:Directory>"
               "<dc:creator><rdf:Seq><rdf:li>Jane Roe</rdf:li></rdf:Seq></dc:creator></rdf:Description>"
               "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    };
    const auto motionPhoto = [&packet](std::uint64_t announced, bool xmpInIdat) {
        HeifFile file = photo();
        // The third item of photo() is its XMP. Its bytes are replaced, while the ID, the content
        // type and the reference to the picture stay as they were.
        file.items[2].data = packet(announced);
        file.items[2].inIdat = xmpInIdat;
        if (xmpInIdat)
            file.items.push_back(inIdat(image(4, "after the metadata"))); // so that idat stays
        return file;
    };
    // The cleaned HEIF part: the picture and the XMP item holding written,
    // in its place, or, when it was in idat, a new one in a new mdat at the end.
    const auto cleanedMotion = [](const Bytes &written, bool xmpInIdat) {
        HeifFile file = cleanedPhoto();
        if (xmpInIdat)
            file.items.push_back(inIdat(image(4, "after the metadata")));
        // An XMP item in mdat keeps ID 3. One that was in idat goes, and its replacement gets 5,
        // one more than the largest ID, that of the picture added above. It is then hidden and
        // lies in the new mdat, as any added item does.
        HeifItem xmp = metadata(xmpInIdat ? 5 : 3, "mime", written, "application/rdf+xml");
        xmp.hidden = xmpInIdat;
        xmp.inTail = xmpInIdat;
        file.items.insert(xmpInIdat ? file.items.end() : file.items.begin() + 1, xmp);
        file.refs = {{"cdsc", xmp.id, {1}}};
        return buildHeif(file);
    };

    // The four loops give 2 * 2 * 3 * 2 = 24 cases. The video is kept in just those where keep is
    // set and the announced length is exact. One byte too many or too few has to end in the same
    // way as not asking for it.
    for (const bool xmpInIdat : {false, true})
    for (const bool keep : {true, false})
    for (const int lengthError : {0, 1, -1})
    for (const bool credit : {false, true}) {
        CAPTURE(xmpInIdat);
        CAPTURE(keep);
        CAPTURE(lengthError);
        CAPTURE(credit);
        // With -1 the conversion to an unsigned number wraps around, and so does the sum, which
        // leaves the size less one.
        const Bytes heif = buildHeif(motionPhoto(phoneMovie.size() + std::uint64_t(std::int64_t(lengthError)), xmpInIdat));
        const Bytes input = heif + phoneMovie;
        vantelle::PlanChoices choices;
        choices.keepMotion = keep;
        choices.keepCredit = credit;
        vantelle::PlanChoices withoutMotion = choices;
        withoutMotion.keepMotion = false;
        std::error_code error;
        const vantelle::Plan plan = planWith(input, choices, error);
        REQUIRE_FALSE(error);
        CHECK(partitionError(plan) == "");
        const Bytes out = outputOf(plan, input);
        // The three words stand for the three places that tell where the photo was taken or with
        // what: the video's user data, the XMP packet and the Exif item. They must be gone in
        // every case, with the video kept or not.
        CHECK(out.find("48.8584") == Bytes::npos);
        CHECK(out.find("GPSLatitude") == Bytes::npos);
        CHECK(out.find("camera serial") == Bytes::npos);
        // The video was removed, so the result must equal cleaning the HEIF part on its own with
        // the other choices. The label has to carry the offset where the HEIF part ends, which
        // shows that the whole video was cut and nothing before it.
        if (!(keep && lengthError == 0)) {
            CHECK(toHex(out) == toHex(cleanedWith(heif, withoutMotion)));
            CHECK(removedOf(plan).find("appended MP4 video@" + std::to_string(heif.size())) != std::string::npos);
            continue;
        }
        REQUIRE(out.size() > cleanMovie.size());
        // The cleaned movie has a known size, so the output can be split by counting back from the
        // end. This works only because nothing may follow the video.
        const Bytes tail = out.substr(out.size() - cleanMovie.size());
        const Bytes heifPart = out.substr(0, out.size() - cleanMovie.size());
        CHECK(toHex(tail) == toHex(cleanMovie));
        CHECK(tail == cleanedWith(phoneMovie, choices));

        const std::size_t begin = heifPart.find("<?xpacket begin");
        // The written packet ends with "r" and the source's with "w", so finding this mark also
        // shows that the packet was replaced and not patched.
        const std::size_t end = heifPart.find("<?xpacket end=\"r\"?>");
        REQUIRE(begin != Bytes::npos);
        REQUIRE(end != Bytes::npos);
        // The closing mark is 19 characters long, so the slice runs from the start of the packet
        // to the end of that mark.
        const Bytes written = heifPart.substr(begin, end + 19 - begin);
        CHECK(heifPart.find("<?xpacket begin", begin + 1) == Bytes::npos); // one XMP item
        // The packet is taken out of the output and put into the expected file, so this line
        // checks everything around it: the place, the entries, the offsets and the references.
        // What the packet itself says is checked further down.
        CHECK(toHex(heifPart) == toHex(cleanedMotion(written, xmpInIdat)));
        // Bar the XMP item, the HEIF part is what cleaning makes without the video.
        CHECK(toHex(cleanedWith(heifPart, withoutMotion)) == toHex(cleanedWith(heif, withoutMotion)));
        const MotionFacts facts = vantelle::readMotionXmp(reinterpret_cast<const std::uint8_t *>(written.data()),
                                                          written.size());
        CHECK(facts.kind == MotionFacts::Kind::MotionPhoto);
        // The announced length must be that of the cleaned video, which is shorter than the
        // phone's. With the old number a reader would count back too far and start inside the HEIF
        // part.
        CHECK(facts.videoLength == cleanMovie.size());
        CHECK(facts.timestampUs == "433000");
        CHECK(written.find("Item:Mime=\"image/heic\"") != Bytes::npos);
        CHECK((written.find("Jane Roe") != Bytes::npos) == credit);
        bool videoListed = false, xmpListed = false;
        // The kept parts are searched and not compared as a list. Both the video, with its cleaned
        // size, and the XMP item must be there, and the XMP's label names the creator just when
        // the credit was asked for.
        for (const vantelle::KeptPart &part : plan.kept) {
            videoListed = videoListed || (part.label == "motion photo MP4 video" && part.size == cleanMovie.size());
            xmpListed = xmpListed
                || part.label == (credit ? "item XMP motion photo fields, dc:creator" : "item XMP motion photo fields");
        }
        CHECK(videoListed);
        CHECK(xmpListed);
        CHECK(removedOf(plan).find("motion photo video udta@") != std::string::npos);
        // Cleaning the cleaned file with the same choices changes nothing.
        CHECK(toHex(cleanedWith(out, choices)) == toHex(out));
    }

    // Samsung's mpvd box holds the video inside the file: it goes even so.
    HeifFile samsung = motionPhoto(phoneMovie.size(), false);
    samsung.afterAll = heifBox("mpvd", phoneMovie);
    const Bytes in = buildHeif(samsung);
    vantelle::PlanChoices keep;
    keep.keepMotion = true;
    std::error_code error;
    const vantelle::Plan plan = planWith(in, keep, error);
    REQUIRE_FALSE(error);
    // The video lies within a box here and not after the last one, so the choice to keep it has no
    // effect: the output is the same as with no choice at all.
    CHECK(outputOf(plan, in) == cleaned(in));
    CHECK(labelsOf(plan).find("appended MP4 video") != std::string::npos);
}

TEST_CASE("heif: every corpus file")
{
    const fs::path corpus = fs::u8path(VANTELLE_CORPUS_DIR);
    REQUIRE(fs::is_directory(corpus / "heif"));
    std::vector<std::string> paths;
    for (const auto &entry : fs::directory_iterator(corpus / "heif"))
        paths.push_back("heif/" + entry.path().filename().u8string());
    for (const auto &entry : fs::directory_iterator(corpus / "bad")) {
        // Other kinds of files may lie in this folder too. Just the names ending in .heic are
        // taken.
        if (entry.path().extension() == ".heic")
            paths.push_back("bad/" + entry.path().filename().u8string());
    }
    // Makes an empty or partly fetched corpus fail the test, where the loop below would pass
    // without having checked much. The count of cleaned files at the end does the same for a
    // cleaner that suddenly refuses too many.
    REQUIRE(paths.size() >= 40);
    int cleaned = 0;
    for (const std::string &path : paths) {
        INFO("file: ", path);
        const Bytes in = readFile(corpus / fs::u8path(path));
        std::error_code error;
        const vantelle::Plan plan = planOf(in, error);
        // These two are settled before the refusals: the format isn't recognised at all, so there
        // is no HEIF plan to look into.
        if (std::find(std::begin(NotHeifCorpusFiles), std::end(NotHeifCorpusFiles), path)
            != std::end(NotHeifCorpusFiles)) {
            CHECK(error == CleanError::NotAnImage);
            continue;
        }
        CHECK(plan.format == vantelle::Format::Heif);
        const auto refused = RefusedCorpusFiles.find(path);
        if (refused != RefusedCorpusFiles.end()) {
            CHECK(error);
            CHECK(plan.refusal.text() == refused->second);
            // A refused plan must have no pieces, so that a caller who overlooked the error could
            // not write a partial file from it.
            CHECK(plan.pieces.empty());
            continue;
        }
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        ++cleaned;
        CHECK(partitionError(plan) == "");
        const Bytes out = outputOf(plan, in);
        CHECK(out.size() <= in.size());
        // The source files are real ones with no clean description to compare with, so their
        // output is searched for the marks that open an Exif block or an XMP packet.
        for (const Bytes &leak : {lit("Exif\0\0"), Bytes("<x:xmpmeta"), Bytes("<rdf:RDF")})
            CHECK_MESSAGE(out.find(leak) == Bytes::npos, "left in the output: ", leak.c_str());
        std::error_code again;
        const vantelle::Plan second = planOf(out, again);
        CHECK_FALSE(again);
        CHECK(removedOf(second) == "");
        CHECK(outputOf(second, out) == out);
    }
    CHECK(cleaned >= 30);
}

namespace {

// Every chunk of every track of a movie or image sequence, by track ID, as
// the bytes its stco/co64 offset and sizes point at.
std::map<std::uint32_t, std::vector<Bytes>> chunksOf(const Bytes &file)
{
    const vantelle::MemorySource source(data(file), file.size());
    vantelle::ByteWindow window(source, 1 << 16);
    movie::Movie parsed;
    movie::Refusal refusal;
    std::map<std::uint32_t, std::vector<Bytes>> chunks;
    // A file that can't be read gives an empty map and no failure, so a caller has to check that
    // the map isn't empty before it compares two of them: two failures would look equal.
    if (movie::readMovie(window, parsed, refusal) || refusal)
        return chunks;
    for (const movie::Track &track : parsed.moov.tracks) {
        // A chunk that runs past the end gets a marker text in place of its bytes. A wrong offset
        // then shows up as a difference, and substr isn't asked for bytes that aren't there.
        for (const movie::Chunk &chunk : track.chunks)
            chunks[track.id].push_back(chunk.offset + chunk.size <= file.size()
                                           ? file.substr(std::size_t(chunk.offset), std::size_t(chunk.size))
                                           : Bytes("<past the end>"));
    }
    return chunks;
}

// Every item's bytes in the file (extents joined), by item ID.
std::map<std::uint32_t, Bytes> itemsOf(const Bytes &file)
{
    const vantelle::MemorySource source(data(file), file.size());
    vantelle::ByteWindow window(source, 1 << 16);
    heif::TopLevel top;
    std::map<std::uint32_t, Bytes> items;
    if (heif::readTopLevel(window, top))
        return items;
    for (const heif::Box &box : top.boxes) {
        if (box.type != heif::fourcc("meta"))
            continue;
        heif::Meta meta;
        heif::Refusal refusal;
        if (heif::readMeta(window, box, meta, refusal) || refusal)
            return items;
        for (const heif::Location &location : meta.locations) {
            // Taking the reference creates the entry at once, so an item without extents is in the
            // map too, with no bytes. The size of the map is therefore the number of different
            // items in iloc.
            Bytes &bytes = items[location.itemId];
            for (const heif::Extent &extent : location.extents) {
                // Construction method 1 counts from the start of the data in idat, which is found
                // from the meta box's place in the file. Other extents are taken as offsets from
                // the start of the file.
                const std::uint64_t at = location.constructionMethod == 1 ? box.offset + meta.idatBegin + extent.offset
                                                                          : extent.offset;
                bytes += at + extent.length <= file.size() ? file.substr(std::size_t(at), std::size_t(extent.length))
                                                           : Bytes("<past the end>");
            }
        }
    }
    return items;
}

} // namespace

// Image sequences (a still in meta, the frames in moov's tracks, both in
// one mdat): cleaning cuts meta's and moov's metadata and moves iloc's and
// stco's offsets by one set of removed ranges, so every frame and every
// kept item reads the same bytes as before; a sequence without a still is
// cleaned as a movie, keeping its format.
TEST_CASE("heif: image sequences keep every frame and kept item where their offsets say")
{
    const fs::path corpus = fs::u8path(VANTELLE_CORPUS_DIR);
    const struct {
        const char *path;
        std::vector<std::uint32_t> keptItems; // the still (and its alpha); the Exif and XMP go
        const char *removed;
    } rows[] = {
        {"heif/libavif-colors-animated-8bpc-alpha-exif-xmp.avif", {1, 2}, "item Exif"},
        {"heif/libavif-colors-animated-8bpc-audio.avif", {1}, "udta"},
        {"heif/libheif-seq_seed.heif", {}, ""},
    };
    for (const auto &row : rows) {
        INFO("file: ", row.path);
        const Bytes in = readFile(corpus / fs::u8path(row.path));
        std::error_code error;
        const vantelle::Plan plan = planOf(in, error);
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        CHECK(plan.format == vantelle::Format::Heif);
        if (*row.removed != '\0')
            CHECK(removedOf(plan).find(row.removed) != std::string::npos);
        const Bytes out = outputOf(plan, in);
        const auto chunks = chunksOf(in);
        // Without this check a movie that couldn't be parsed would compare equal to another such
        // failure in the next line.
        REQUIRE_FALSE(chunks.empty());
        CHECK(chunksOf(out) == chunks);
        const auto itemsIn = itemsOf(in), itemsOut = itemsOf(out);
        // The number of items is compared first, as a leftover Exif or XMP item would not be
        // noticed by the loop, which looks only at the items that should be there.
        CHECK(itemsOut.size() == row.keptItems.size());
        for (const std::uint32_t id : row.keptItems) {
            REQUIRE(itemsIn.count(id) == 1);
            REQUIRE(itemsOut.count(id) == 1);
            CHECK(itemsOut.at(id) == itemsIn.at(id));
        }
    }

    // The first track's first chunk moved where no frame may be.
    const Bytes sequence = readFile(corpus / "heif/libavif-colors-animated-8bpc-alpha-exif-xmp.avif");
    const std::size_t stco = sequence.find("stco");
    REQUIRE(stco != Bytes::npos);
    const auto withChunkAt = [&](std::uint32_t offset) {
        Bytes bytes = sequence;
        // Past the type come 4 bytes of version and flags and 4 of the entry count, so the first
        // chunk offset is at +12. find returned the first stco in the file, which belongs to the
        // first track.
        bytes.replace(stco + 12, 4, be32(offset));
        return bytes;
    };
    // The first offset begins 4 bytes before the end, so the chunk starts inside the file and runs
    // over it. The other two lie inside boxes that cleaning rewrites, where frame data would be
    // cut or moved along with the metadata.
    const struct {
        const char *name;
        std::uint32_t offset;
        const char *refusal;
    } refusals[] = {
        {"past the end", std::uint32_t(sequence.size() - 4), "a chunk of track 1 lies outside mdat"},
        {"inside meta", 60, "item data inside meta"},
        {"inside moov", std::uint32_t(sequence.find("moov") + 8), "item data inside moov"},
    };
    for (const auto &row : refusals) {
        INFO("chunk: ", row.name);
        std::error_code error;
        const vantelle::Plan plan = planOf(withChunkAt(row.offset), error);
        CHECK(error);
        CHECK(plan.refusal.text() == row.refusal);
    }
}

// The tools run through a POSIX shell.
#ifndef _WIN32

namespace {

Bytes cleanedWithChoices(const Bytes &input, const vantelle::PlanChoices &choices)
{
    const vantelle::MemorySource source(data(input), input.size());
    vantelle::Plan plan;
    const std::error_code error = vantelle::makePlan(source, choices, plan);
    REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
    return outputOf(plan, input);
}

} // namespace

// HEIC and AVIF made by heif-enc and tagged by exiftool: with each choice,
// exiftool reads back exactly the kept date or credit and nothing else
// telling; heif-convert decodes the same pixels as without the choice; a
// second clean changes nothing; a file without Exif or XMP stays as without
// the choices.
TEST_CASE("real HEIF files: the date and credit choices, read by exiftool and decoded by heif-convert")
{
    // command -v prints one line for each tool it finds, so four lines mean that all four are
    // there. A missing tool fails the test and doesn't skip it.
    if (commandOutput("for t in convert heif-enc heif-convert exiftool; do command -v $t; done | wc -l") != "4\n") {
        FAIL("convert, heif-enc, heif-convert or exiftool missing");
        return;
    }
    TempFolder work;
    const fs::path png = work.path() / "source.png";
    REQUIRE(commandOutput("convert -size 160x120 plasma:fractal -depth 8 " + shellQuoted(png) + " 2>&1") == "");
    // The order of this list is the order in which exiftool prints the tags, so the expected texts
    // below depend on it. Tags that must never come back are in it as well, and any of them would
    // make the comparison fail.
    const std::string telling = "-GPS:all -Make -Model -SerialNumber -DateTimeOriginal -OffsetTimeOriginal "
                                "-SubSecTimeOriginal -CreateDate -ModifyDate -Artist -Copyright -XMP-dc:Creator "
                                "-XMP-dc:Rights -CreatorTool -XMP-exif:GPSLatitude";
    const auto tagsOf = [&](const Bytes &bytes) {
        const fs::path file = work.path() / "read.heic";
        // The stream is a temporary object that is closed at the end of the statement, so all
        // bytes are on disk before the tool opens the file.
        std::ofstream(file, std::ios::binary) << bytes;
        return commandOutput("exiftool -q -q -args -G1 " + telling + " " + shellQuoted(file) + " 2>&1");
    };
    const auto pixelsOf = [&](const Bytes &bytes) {
        const fs::path file = work.path() / "decode.heic";
        const fs::path decoded = work.path() / "decoded.png";
        std::ofstream(file, std::ios::binary) << bytes;
        // Removes the picture from the call before, so that a failed decode can't be mistaken for
        // a success by reading the old one.
        fs::remove(decoded);
        // Hashes the raw pixels and not the PNG file, so the way the PNG is written plays no part.
        // If decoding fails, the part after && doesn't run and the result is empty.
        return commandOutput("heif-convert " + shellQuoted(file) + " " + shellQuoted(decoded)
                               + " >/dev/null 2>&1 && convert " + shellQuoted(decoded) + " -depth 8 rgba:- | sha256sum");
    };
    // exiftool's warnings about the file's structure, one a line.
    const auto warningsOf = [&](const Bytes &bytes) {
        const fs::path file = work.path() / "validate.heic";
        std::ofstream(file, std::ios::binary) << bytes;
        // The greps leave out the line that says all is well and the summary of the number of
        // warnings. The closing true is there because grep reports failure when it has no line to
        // print, which is the good case.
        return commandOutput("exiftool -q -q -validate -warning -a -s -s -s " + shellQuoted(file)
                               + " 2>&1 | grep -v '^OK$' | grep -v ' Warning' ; true");
    };
    // Returns the lines of the first text that the second lacks, so an empty result means that
    // nothing new was said. The line break is part of what is searched for: without it, a line
    // would also match the beginning of a longer one.
    const auto allFound = [](const std::string &lines, const std::string &in) {
        std::string missing;
        std::size_t at = 0;
        for (std::size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = lines.substr(at, end - at + 1);
            if (in.find(line) == std::string::npos)
                missing += line;
        }
        return missing;
    };
    const std::string date = "-ExifIFD:DateTimeOriginal=2023:06:14 18:22:05\n-ExifIFD:OffsetTimeOriginal=+02:00\n"
                             "-ExifIFD:SubSecTimeOriginal=120\n";
    const std::string exifCredit = "-IFD0:Artist=Jane Roe\n-IFD0:Copyright=(c) Jane Roe\n";
    const std::string xmpCredit = "-XMP-dc:Creator=Jane Roe\n-XMP-dc:Rights=(c) Jane Roe\n";

    for (const std::string format : {"heic", "avif"}) {
        CAPTURE(format);
        const fs::path bare = work.path() / ("bare." + format);
        const fs::path tagged = work.path() / ("tagged." + format);
        REQUIRE(commandOutput("heif-enc " + std::string(format == "avif" ? "-A " : "") + "-o " + shellQuoted(bare)
                                + " " + shellQuoted(png) + " >/dev/null 2>&1 && cp " + shellQuoted(bare) + " "
                                + shellQuoted(tagged) + " && exiftool -q -overwrite_original -GPSLatitude=48.8584 "
                                "-GPSLatitudeRef=N -Make=Phone -Model=X1 -SerialNumber=SN123 '-Artist=Jane Roe' "
                                "'-Copyright=(c) Jane Roe' '-DateTimeOriginal=2023:06:14 18:22:05' "
                                "-OffsetTimeOriginal=+02:00 -SubSecTimeOriginal=120 '-XMP:Creator=Jane Roe' "
                                "'-XMP:Rights=(c) Jane Roe' -XMP:CreatorTool=PhoneCam "
                                + shellQuoted(tagged) + " 2>&1")
                == "");
        const Bytes in = readFile(tagged);
        // Makes sure that the tags were really written and can be read. Otherwise the empty
        // answers expected after cleaning would prove nothing.
        REQUIRE(tagsOf(in).find("SN123") != std::string::npos);
        const Bytes plain = cleanedWithChoices(in, vantelle::PlanChoices());
        const std::string pixels = pixelsOf(plain);
        // A SHA-256 sum has 64 hex digits and the tool prints more after them, so a longer text
        // means that the decode went through to the hash.
        REQUIRE(pixels.size() > 64);
        CHECK(tagsOf(plain) == "");

        struct Row {
            const char *name;
            bool keepDate, keepCredit;
            std::string tags;
        };
        const Row rows[] = {
            {"date", true, false, date},
            {"credit", false, true, exifCredit + xmpCredit},
            {"date and credit", true, true, date + exifCredit + xmpCredit}, // in the order asked
        };
        for (const Row &row : rows) {
            CAPTURE(row.name);
            vantelle::PlanChoices choices;
            choices.keepDate = row.keepDate;
            choices.keepCredit = row.keepCredit;
            const Bytes out = cleanedWithChoices(in, choices);
            CHECK(tagsOf(out) == row.tags);
            CHECK(pixelsOf(out) == pixels);
            CHECK(toHex(cleanedWithChoices(out, choices)) == toHex(out));
        }

        // No Exif, the date in the XMP: a new Exif item holds it, and the
        // credit is written into the XMP; exiftool finds no new fault.
        const fs::path xmpOnly = work.path() / ("xmp-only." + format);
        REQUIRE(commandOutput("cp " + shellQuoted(bare) + " " + shellQuoted(xmpOnly) + " && exiftool -q "
                                "-overwrite_original '-XMP-exif:DateTimeOriginal=2023:06:14 18:22:05+02:00' "
                                "-XMP-exif:GPSLatitude=48.8584N '-XMP:Creator=Jane Roe' "
                                "'-XMP:Rights=(c) Jane Roe' -XMP:CreatorTool=PhoneCam " + shellQuoted(xmpOnly) + " 2>&1")
                == "");
        const Bytes xmpIn = readFile(xmpOnly);
        REQUIRE(tagsOf(xmpIn).find("PhoneCam") != std::string::npos);
        // There is no fraction of a second here, since the XMP date has none. The zone is split
        // off from the date and comes back as a tag of its own.
        const std::string xmpDate = "-ExifIFD:DateTimeOriginal=2023:06:14 18:22:05\n"
                                    "-ExifIFD:OffsetTimeOriginal=+02:00\n";
        const Row xmpRows[] = {
            {"the XMP's date", true, false, xmpDate},
            {"the XMP's credit", false, true, xmpCredit},
            {"the XMP's date and credit", true, true, xmpDate + xmpCredit},
        };
        for (const Row &row : xmpRows) {
            CAPTURE(row.name);
            vantelle::PlanChoices choices;
            choices.keepDate = row.keepDate;
            choices.keepCredit = row.keepCredit;
            const Bytes out = cleanedWithChoices(xmpIn, choices);
            CHECK(tagsOf(out) == row.tags);
            CHECK(pixelsOf(out) == pixels);
            // The files from the encoder may cause warnings of their own, so the output isn't
            // required to have none, just no warning that the source didn't have.
            CHECK(allFound(warningsOf(out), warningsOf(xmpIn)) == "");
            CHECK(toHex(cleanedWithChoices(out, choices)) == toHex(out));
        }

        // Nothing to keep: the file comes out as without the choices.
        vantelle::PlanChoices all;
        all.keepDate = all.keepCredit = all.keepHdr = true;
        const Bytes plainBare = readFile(bare);
        CHECK(toHex(cleanedWithChoices(plainBare, all)) == toHex(cleanedWithChoices(plainBare, vantelle::PlanChoices())));
    }
}

// Animated AVIF made by avifenc (Exif and XMP items describing the still)
// and by ffmpeg (tagged by exiftool: user data in moov, an XMP uuid box;
// and the same without its still, cleaned as a movie): cleaned, ffmpeg
// decodes the same frames, avifdec decodes the file as it did the source,
// exiftool finds nothing telling, and a second clean changes nothing; the
// same frames with the date and credit kept.
TEST_CASE("real AVIF sequences: frames kept, metadata gone, read by ffmpeg, avifdec and exiftool")
{
    if (commandOutput("for t in avifenc avifdec ffmpeg exiftool; do command -v $t; done | wc -l") != "4\n") {
        FAIL("avifenc, avifdec, ffmpeg or exiftool missing");
        return;
    }
    TempFolder work;
    const std::string dir = shellQuoted(work.path());
    const std::string tag = "-GPSLatitude=48.8584 -GPSLatitudeRef=N -Make=Acme -Model=Phone9 "
                            "'-DateTimeOriginal=2024:05:01 10:00:00' '-XMP:Creator=Jane Roe' "
                            "-XMP:GPSLatitude=48.8584 ";
    // The steps are joined with && so that the first failure stops the rest. A tagged JPEG serves
    // to get an Exif block and an XMP packet as files, which avifenc then puts into a three-frame
    // sequence. The second sequence comes from ffmpeg with a location in its movie data and is
    // tagged afterwards.
    REQUIRE(commandOutput("cd " + dir + " && for i in 1 2 3; do ffmpeg -v error -f lavfi -i "
                            "testsrc=size=64x48:rate=1 -vf hue=h=$((i*60)) -frames:v 1 f$i.png || exit 1; done"
                            " && ffmpeg -v error -i f1.png t.jpg && exiftool -q -overwrite_original " + tag + "t.jpg"
                            " && exiftool -b -Exif t.jpg > e.exif && exiftool -b -XMP t.jpg > x.xmp"
                            " && avifenc -s 10 --exif e.exif --xmp x.xmp f1.png f2.png f3.png items.avif >/dev/null"
                            " && ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 5 -c:v libaom-av1"
                            " -cpu-used 8 -metadata location=+48.8584+002.2945/ udta.avif"
                            " && exiftool -q -overwrite_original " + tag + "udta.avif 2>&1")
            == "");
    const std::string telling = "-GPS:all -XMP-exif:GPSLatitude -Make -Model -DateTimeOriginal -XMP-dc:Creator "
                                "-UserData:all -GPSCoordinates";
    // udta.avif without its still: meta cut out, every chunk offset lowered
    // by its size (ffmpeg writes one stco, meta before moov).
    {
        Bytes bytes = readFile(work.path() / "udta.avif");
        const auto be32At = [&bytes](std::size_t at) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i)
                value = value << 8 | std::uint8_t(bytes[at + i]);
            return value;
        };
        // find gives the place of the type name, and the box starts 4 bytes earlier with its size.
        // Both variables hold box starts, so in stco the entry count is at +12 and the first
        // offset at +16.
        const std::size_t meta = bytes.find("meta") - 4, stco = bytes.find("stco") - 4;
        REQUIRE(meta < stco);
        const std::uint32_t metaSize = be32At(meta), count = be32At(stco + 12);
        // The offsets are lowered before meta is cut, because the cut moves stco itself and its
        // position would no longer hold. All of them change by the same amount, since the frames
        // lie behind meta.
        for (std::uint32_t i = 0; i < count; ++i)
            bytes.replace(stco + 16 + 4 * i, 4, be32(be32At(stco + 16 + 4 * i) - metaSize));
        bytes.erase(meta, metaSize);
        REQUIRE(writeFile(work.path() / "nostill.avif", bytes));
    }
    for (const char *name : {"items.avif", "udta.avif", "nostill.avif"}) {
        CAPTURE(name);
        const fs::path source = work.path() / name;
        const fs::path out = work.path() / (std::string("clean-") + name);
        const fs::path again = work.path() / (std::string("again-") + name);
        const Bytes in = readFile(source);
        const std::string tagsBefore
            = commandOutput("exiftool -q -q -args " + telling + " " + shellQuoted(source) + " 2>&1");
        CHECK(tagsBefore.find("Latitude") != std::string::npos);
        REQUIRE(writeFile(out, cleanedWithChoices(in, vantelle::PlanChoices())));
        // Reads the cleaned file back from disk and cleans it again. The two files must be equal,
        // which the next line checks byte by byte.
        REQUIRE(writeFile(again, cleanedWithChoices(readFile(out), vantelle::PlanChoices())));
        CHECK(readFile(again) == readFile(out));
        CHECK(commandOutput("exiftool -q -q -args " + telling + " " + shellQuoted(out) + " 2>&1") == "");
        const auto frames = [&](const fs::path &file) {
            // framemd5 prints one line with a checksum for each decoded frame, and the grep
            // removes the header lines, which begin with #. Error messages are in the output too,
            // so a failing decode can't match a good one.
            return commandOutput("ffmpeg -v error -i " + shellQuoted(file)
                                   + " -map 0:v:0 -f framemd5 - 2>&1 | grep -v '^#'");
        };
        const std::string framesBefore = frames(source);
        // At least three lines are needed, as many as the shorter sequence has frames. An empty
        // answer for both files would otherwise count as equal.
        CHECK(std::count(framesBefore.begin(), framesBefore.end(), '\n') >= 3);
        CHECK(frames(out) == framesBefore);
        // avifdec wants the still: it decodes the cleaned file as it did the source.
        const auto decodes = [&](const fs::path &file) {
            return commandOutput("avifdec " + shellQuoted(file) + " " + shellQuoted(work.path() / "frame.png")
                                   + " >/dev/null 2>&1 && echo decoded");
        };
        CHECK(decodes(out) == decodes(source));
        // The file without a still has nothing for avifdec to decode, before cleaning or after.
        // Giving the result for each name makes sure that the other two really decode, where two
        // failures would satisfy the line above.
        CHECK(decodes(out) == (std::string(name) == "nostill.avif" ? "" : "decoded\n"));
        // Keeping the date and credit rewrites the Exif and XMP items (or
        // adds them), which moves the frames by other amounts.
        vantelle::PlanChoices keep;
        keep.keepDate = keep.keepCredit = true;
        // Overwrites the cleaned file from the first round, starting again from the source and not
        // from the cleaned bytes, in which there would be no date or credit left to keep.
        REQUIRE(writeFile(out, cleanedWithChoices(in, keep)));
        CHECK(frames(out) == framesBefore);
        CHECK(cleanedWithChoices(readFile(out), keep) == readFile(out));
    }
}

#endif
