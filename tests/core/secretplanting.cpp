/*
 * Builds small picture files with a recognisable marker string planted in one chosen spot, and
 * searches bytes for that marker. A place number picks a row of the table, the row's function
 * draws its choices from a generator started from the seed and the place, sets the unmarked
 * picture as the base and returns the marked file. The same seed and place therefore give the same
 * bytes, and one draw more or less changes what follows it. The functions walk the base picture to
 * find valid insertion points, or describe a HEIF file and have it built. They leave the marker
 * whole as ASCII or UTF-16, because the search looks for nothing else.
 */
#include "secretplanting.h"

#include "bytes.h"
#include "heiffiles.h"

#include <algorithm>
#include <cstring>

namespace secrets {

namespace {

// The base pictures: tiny real files (made with cjpeg, ImageMagick, cwebp,
// img2webp and heif-enc) with no metadata beyond what their encoder must
// write. Several random draws never share one expression, whose order of
// evaluation would differ between compilers.
const char *const BaselineJpegHex = // 16x16, JFIF, one scan
    "ffd8ffe000104a46494600010100000100010000ffdb00430006040506050406060506070706080a100a0a09090a140e"
    "0f0c1017141818171416161a1d251f1a1b231c1616202c20232627292a29191f2d302d283025282928ffdb0043010707"
    "070a080a130a0a13281a161a282828282828282828282828282828282828282828282828282828282828282828282828"
    "2828282828282828282828282828ffc00011080010001003012200021101031101ffc4001f0000010501010101010100"
    "000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221"
    "31410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a"
    "434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a9293949596979899"
    "9aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1"
    "f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102030405060708090a0bffc400b51100"
    "020102040403040705040400010277000102031104052131061241510761711322328108144291a1b1c109233352f015"
    "6272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a63646566676869"
    "6a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4"
    "c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f00f2"
    "bfb5fbd1f6bf7ae7bed9ef47db3debec3fd44fee9f7bfeb9ff0078ffd9";
const char *const ProgressiveJpegHex = // 16x16, JFIF, ten scans
    "ffd8ffe000104a46494600010100000100010000ffdb00430006040506050406060506070706080a100a0a09090a140e"
    "0f0c1017141818171416161a1d251f1a1b231c1616202c20232627292a29191f2d302d283025282928ffdb0043010707"
    "070a080a130a0a13281a161a282828282828282828282828282828282828282828282828282828282828282828282828"
    "2828282828282828282828282828ffc20011080010001003012200021101031101ffc400160001010100000000000000"
    "000000000000000406ffc4001501010100000000000000000000000000000406ffda000c030100021003100000018db5"
    "4717ffc4001510010100000000000000000000000000000014ffda0008010100010502993264cfffc400151101010000"
    "0000000000000000000000000014ffda0008010301013f0189ffc4001511010100000000000000000000000000000014"
    "ffda0008010201013f01bdffc40014100100000000000000000000000000000020ffda0008010100063f021fffc40015"
    "10010100000000000000000000000000000071ffda0008010100013f2184210fffda000c030100020003000000103fff"
    "c4001511010100000000000000000000000000000071ffda0008010301013f1087ffc400151101010000000000000000"
    "0000000000000071ffda0008010201013f10a7ffc4001710000301000000000000000000000000000011f010ffda0008"
    "010100013f10944adfffd9";
const char *const PalettePngHex = // 16x16, 16 colours: IHDR PLTE IDAT IEND
    "89504e470d0a1a0a0000000d4948445200000010000000100403000000eddde25200000030504c5445ff0000ee0011dd"
    "0022cc0033bb0044aa00559900668800777700886600995500aa4400bb3300cc2200dd1100ee0000ff25c28ac6000000"
    "3b4944415408d735c1c10000210000c155482185145248218514524821855338851452a8cf36034f1051249145115534"
    "d1c510537ce2174b6c71740195953fc1401538320000000049454e44ae426082";
const char *const LossyWebpHex = // 16x16, one VP8 chunk
    "524946464800000057454250565038203c0000003002009d012a1000100001402625b002746b80fe0005bb59785800fe"
    "f85d6a314323af7c2e1ffffef45a0ff28abfff814a0fffc0a5064b2c10800000";
const char *const LosslessWebpHex = // 16x16, one VP8L chunk
    "524946464a000000574542505650384c3e0000002f0fc003007f001084ff710b13f1f7fff94f96015564db5041051554"
    "50410515545041051554504105157c6d8788fee7e771396c169341a7512964129100";
const char *const AnimatedWebpHex = // 16x16, VP8X ANIM and two lossless ANMF frames
    "52494646e800000057454250565038580a000000020000000f00000f0000414e494d06000000ffffffff0000414e4d46"
    "560000000000000000000f00000f0000640000025650384c3e0000002f0fc003007f001084ff710b13f1f7fff94f9601"
    "5564db504105155450410515545041051554504105157c6d8788fee7e771396c169341a7512964129100414e4d465e00"
    "00000000000000000f00000f0000640000005650384c460000002f0fc003007f202420fe2fa66936fcfd3fe69f6092a6"
    "da8e69907f01aac8b6a1820a2aa8a0820a2aa8a0820a2aa8a0820a2af8da0e11fdcfcfe372d82c26834ea352c8242201";
const char *const StillGifHex = // 16x16, a graphic control extension and one image
    "47494638396110001000f30000ff0000ee0011dd0022cc0033bb0044aa00559900668800777700886600995500aa4400"
    "bb3300cc2200dd1100ee0000ff21f90400000000002c000000001000100000044e10c8492b0838eb1d84ff60280c6469"
    "9e03a1ae6c4b14702ccf8561df786e1c7cefff078470482c2212c8a4729950389fd0a86241ad5aaf0b8676cbed321ae0"
    "b078dc7098cfe8b4e3c16ebbdf8f08003b";
const char *const AnimatedGifHex = // 16x16, NETSCAPE2.0 and two frames, the second with its own colours
    "47494638396110001000f30000ff0000ee0011dd0022cc0033bb0044aa00559900668800777700886600995500aa4400"
    "bb3300cc2200dd1100ee0000ff21f904000a00000021ff0b4e45545343415045322e3003010000002c00000000100010"
    "0000044e10c8492b0838eb1d84ff60280c64699e03a1ae6c4b14702ccf8561df786e1c7cefff078470482c2212c8a472"
    "9950389fd0a86241ad5aaf0b8676cbed321ae0b078dc7098cfe8b4e3c16ebbdf8f080021f904000a0000002c00000000"
    "100010008300800011880022900033990044a10055aa0066b20077bb0088c30099cc00aad400bbdd00cce500ddee00ee"
    "f600ffff00044e10c8492b0838eb1d84ff60280c64699e03a1ae6c4b14702ccf8561df786e1c7cefff078470482c2212"
    "c8a4729950389fd0a86241ad5aaf0b8676cbed321ae0b078dc7098cfe8b4e3c16ebbdf8f08003b";
const char *const HevcConfigHex = // the hvcC box of a 64x64 HEVC picture
    "00000076687663430103700000000000000000001ef000fcfdf8f800000f03200001001840010c01ffff037000000300"
    "90000003000003001eba0240210001002a42010103700000030090000003000003001ea020810596eaae9ae6e04040c0"
    "800000030080000003008422000100064401c173c189";
const char *const HevcPictureHex = // its coded picture
    "000000492801af13216fa340f52a3463831eebfdc50416d6c757c19ebc689a9191a198e86437c528b8ffcfa762fcbfeb"
    "4983c9f81a8c0b10cb653c99e023f4be0c84c782e3688dddeda3699f80";
const char *const Av1ConfigHex = "0000000c6176314381000c00"; // the av1C box of a 16x16 AV1 picture
const char *const Av1PictureHex = // its coded picture
    "12000a09180cffd8204040d080321918000a28a2840035873e2f6b936cc19dc706bd43ccbd720458";

// A fixed sequence of numbers for a seed (splitmix64), the same everywhere.
// cycle() is the seed's own choice among n, so that n consecutive seeds
// make each choice once.
class Rng {
public:
    // The shift binds tighter than the xor, so the place lands in the low 8 bits under the seed:
    // seed 3 and place 5 start at 0x305. As long as places stay below 256, no two pairs share a
    // start state.
    Rng(std::uint32_t seed, std::size_t place) : m_seed(seed), m_state(std::uint64_t(seed) << 8 ^ place) {}
    // Reads the seed alone and leaves the state untouched, so it does not shift later draws. With
    // n = 16, seeds 32 to 47 give 0 to 15. Two calls with the same n in one function give the same
    // answer, so use it for one choice per place.
    std::size_t cycle(std::size_t n) { return n ? m_seed % n : 0; }
    // The state advances by a constant and only the returned copy is mixed. Unsigned overflow
    // wraps by definition, which keeps the sequence equal on every platform.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n = 0 it gives 0 without drawing, and pngEarly relies on that.
    std::size_t below(std::size_t n) { return n ? std::size_t(next() % n) : 0; }
    // Uses up a whole draw for its one bit.
    bool coin() { return next() & 1; }
    // The list must not be empty, since index 0 would be read from it. The result refers into the
    // list, so when the list is a temporary it has to be used within the same expression, as
    // beforeFirstScan does.
    template <typename T>
    const T &pick(const std::vector<T> &from) { return from[below(from.size())]; }

private:
    std::uint32_t m_seed;
    std::uint64_t m_state;
};

// Keeps the low 16 bits and drops the rest: 0x1234 becomes 34 12.
Bytes le16(unsigned v)
{
    return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

// The low half goes first, so 0x01020304 becomes 04 03 02 01.
Bytes le32(std::uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// Each byte passes through uint8_t first, because a signed char of 0xFF would widen to 0xFFFFFFFF
// and spoil the higher bytes. The caller makes sure that four bytes exist at this offset.
std::uint32_t readBe32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16
        | std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}

std::uint32_t readLe32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
        | std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// Gives each character one code unit, with no byte order mark and no terminator: "A" becomes 00 41
// in big-endian and 41 00 in little-endian form. This is right for ASCII alone, which the marker
// and the words around it are.
Bytes utf16(const std::string &ascii, bool bigEndian)
{
    Bytes out;
    for (const char c : ascii)
        out += bigEndian ? Bytes{'\0', c} : Bytes{c, '\0'};
    return out;
}

// Takes one draw per byte, so the count also decides where the sequence stands afterwards.
Bytes randomBytes(Rng &rng, std::size_t count)
{
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(char(rng.below(256)));
    return out;
}

Bytes randomLetters(Rng &rng, std::size_t count, const char *alphabet = "abcdefghijklmnopqrstuvwxyz")
{
    const std::size_t n = std::strlen(alphabet);
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(alphabet[rng.below(n)]);
    return out;
}

// The marker with words around it; as UTF-16 too unless the place holds
// Latin-1 or zero-terminated text.
Bytes secretText(Rng &rng, const std::string &marker, bool textOnly = false)
{
    // The longest words add 22 bytes before and 14 after. With a marker of at most 26 characters
    // the text stays within 62 bytes, or 124 as UTF-16.
    static const std::vector<std::string> before = {"", "GPS 52.5200N 13.4050E ", "owner=", "<rdf:li>"};
    static const std::vector<std::string> after = {"", " Alice's phone", "</rdf:li>", "\n"};
    Bytes text = rng.pick(before) + marker;
    text += rng.pick(after);
    // Returns before the form is drawn, so a text-only place also uses one draw fewer.
    if (textOnly)
        return text;
    // One draw in four leaves the text plain, two make it UTF-16 in either byte order, and one
    // sets 1 to 16 random bytes before it and 0 to 15 after it. A searcher then cannot count on
    // the text starting at the beginning of a field or at an even offset.
    switch (rng.below(4)) {
    case 1: return utf16(text, false);
    case 2: return utf16(text, true);
    case 3: {
        const Bytes head = randomBytes(rng, 1 + rng.below(16));
        return head + text + randomBytes(rng, rng.below(16));
    }
    default: return text;
    }
}

// An ICC profile with no tags, the secret after its tag count: a
// monitor RGB profile header as readers check it.
Bytes iccProfile(Rng &rng, const std::string &marker)
{
    const Bytes text = secretText(rng, marker);
    // The fields add up to the 128 bytes of an ICC header, with "acsp" at offset 36 where readers
    // look for it. The tag count written after it takes 4 more, hence 132 plus the text in the
    // size field: 149 for a text of 17 bytes. Changing one field's length moves all that follow.
    const Bytes header = be32(std::uint32_t(132 + text.size())) + "none" + be32(0x02100000) + "mntrRGB XYZ "
        + Bytes(12, '\0') + "acsp" + Bytes(28, '\0') + be32(0x0000F6D6) + be32(0x00010000) + be32(0x0000D32D)
        + Bytes(48, '\0');
    return header + be32(0) + text;
}

// Overwrites nothing. An offset equal to the file's size appends, and a larger one makes substr
// throw.
Bytes insertAt(const Bytes &file, std::size_t at, const Bytes &bytes)
{
    return file.substr(0, at) + bytes + file.substr(at);
}

// ---------------------------------------------------------------- JPEG

const Bytes &baselineJpeg() { static const Bytes b = hex(BaselineJpegHex); return b; }
// Decoded on the first call and kept until the program ends, so references to it stay valid. The
// other base pictures work the same way, which lets anyJpeg, anyWebp and anyGif return references.
const Bytes &progressiveJpeg() { static const Bytes b = hex(ProgressiveJpegHex); return b; }

// Where a segment can go: before the first scan (after SOI, before any
// header segment or the first SOS) and, between scans, before any segment
// that follows a scan's data (EOI excepted).
struct JpegLayout {
    // File offsets of segments; inserting at one puts the new segment directly before the segment
    // that starts there.
    std::vector<std::size_t> header, betweenScans;
};

JpegLayout layOutJpeg(const Bytes &d)
{
    JpegLayout layout;
    bool scanned = false;
    // Steps over the two bytes of SOI, so no offset lies before it.
    std::size_t i = 2;
    while (i + 4 <= d.size() && std::uint8_t(d[i]) == 0xFF) {
        const std::uint8_t marker = std::uint8_t(d[i + 1]);
        // EOI ends the walk before its offset is recorded, so it is never offered as an insertion
        // point.
        if (marker == 0xD9)
            break;
        (scanned ? layout.betweenScans : layout.header).push_back(i);
        // The length field counts itself but not the marker, hence the extra 2: a length of 16
        // moves on by 18 bytes.
        i += 2 + (std::size_t(std::uint8_t(d[i + 2])) << 8 | std::uint8_t(d[i + 3]));
        // Only SOS is followed by data that its length does not cover. Its own offset was recorded
        // before the flag changes, so the first SOS still counts as a header position.
        if (marker != 0xDA)
            continue;
        scanned = true;
        // Looks for the next real marker in the scan data. FF 00 is a stuffed data byte, FF D0 to
        // FF D7 are restart markers inside the scan, and in FF FF the first byte is fill. In "13
        // ff 00 7e ff d3 a5 ff c4" it therefore stops at the FF before C4. If no marker comes, it
        // ends on the last byte and the outer loop's length check stops the walk.
        while (i + 1 < d.size()) {
            const std::uint8_t next = std::uint8_t(d[i + 1]);
            if (std::uint8_t(d[i]) == 0xFF && next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                break;
            ++i;
        }
    }
    return layout;
}

const Bytes &anyJpeg(Rng &rng)
{
    return rng.coin() ? baselineJpeg() : progressiveJpeg();
}

// The segment can land anywhere from directly after SOI, ahead of the JFIF segment, to directly
// before the first SOS. The picture needs at least one segment there.
Bytes beforeFirstScan(Rng &rng, const Bytes &jpeg, const Bytes &segment)
{
    return insertAt(jpeg, rng.pick(layOutJpeg(jpeg).header), segment);
}

// The number must be 0 to 15, or the marker leaves the range E0 to EF. Half of the segments start
// with a zero-terminated identifier of 1 to 12 lower-case letters, which cannot match known ones
// such as "Exif" or "JFIF".
Bytes appSegment(Rng &rng, const std::string &marker, std::uint8_t n)
{
    const Bytes id = rng.coin() ? randomLetters(rng, 1 + rng.below(12)) + lit("\0") : Bytes();
    return seg(std::uint8_t(0xE0 + n), id + secretText(rng, marker));
}

Bytes appSegment(Rng &rng, const std::string &marker)
{
    // Drawn in a statement of its own, because the other overload draws again for the identifier
    // and the text.
    const std::uint8_t n = std::uint8_t(rng.below(16));
    return appSegment(rng, marker, n);
}

// The number comes from the seed's cycle, so 16 consecutive seeds cover APP0 to APP15 once each,
// while picture, position and text stay random.
Bytes jpegAppUnknown(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyJpeg(rng);
    return beforeFirstScan(rng, base, appSegment(rng, marker, std::uint8_t(rng.cycle(16))));
}

Bytes jpegAppKnown(Rng &rng, const std::string &marker, Bytes &base)
{
    struct Known {
        // The segment's marker byte, not the secret marker string that the functions take under
        // the same name.
        std::uint8_t marker;
        Bytes head;
    };
    // Each identifier with the fixed fields a reader expects after it; the
    // Adobe segment says YCbCr, as the picture is.
    static const std::vector<Known> known = {
        {0xE0, lit("JFIF\0\x01\x02\0\0\x01\0\x01\0\0")},
        {0xE0, lit("JFXX\0\x13")},
        {0xE1, lit("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0")},
        {0xE1, lit("http://ns.adobe.com/xap/1.0/\0")},
        {0xE1, lit("http://ns.adobe.com/xmp/extension/\0") + "0123456789ABCDEF0123456789ABCDEF" + lit("\0\0\0\x40\0\0\0\0")},
        {0xE2, lit("ICC_PROFILE\0\x01\x01")},
        {0xE2, lit("MPF\0MM\0*\0\0\0\x08")},
        {0xED, lit("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x40")},
        {0xEE, lit("Adobe\0\x64\0\0\0\0\x01")},
        {0xEC, lit("Ducky\0\x01\0\0\0\x40")},
    };
    base = anyJpeg(rng);
    // Ten heads take turns by seed: seed 13 takes index 3, the XMP one. The secret follows the
    // head directly, so it sits where a reader that recognises the identifier finds that segment's
    // content.
    const Known &k = known[rng.cycle(known.size())];
    return beforeFirstScan(rng, base, seg(k.marker, k.head + secretText(rng, marker)));
}

Bytes jpegComment(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyJpeg(rng);
    return beforeFirstScan(rng, base, seg(0xFE, secretText(rng, marker)));
}

Bytes jpegBetweenScans(Rng &rng, const std::string &marker, Bytes &base)
{
    // Has to be the progressive picture: the baseline one has a single scan, so betweenScans would
    // be empty and pick would have nothing to choose from.
    base = progressiveJpeg();
    const Bytes segment = rng.coin() ? seg(0xFE, secretText(rng, marker)) : appSegment(rng, marker);
    return insertAt(base, rng.pick(layOutJpeg(base).betweenScans), segment);
}

Bytes jpegExtensionSegment(Rng &rng, const std::string &marker, Bytes &base)
{
    // JPG0-JPG13 (F7 and F8 only in JPEG-LS files) and the reserved markers.
    static const std::vector<std::uint8_t> markers = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF9,
                                                      0xFA, 0xFB, 0xFC, 0xFD, 0x02, 0x4F, 0x90, 0xBF};
    base = anyJpeg(rng);
    // The list has 16 codes, so 16 consecutive seeds use each one once.
    const std::uint8_t code = markers[rng.cycle(markers.size())];
    return beforeFirstScan(rng, base, seg(code, secretText(rng, marker)));
}

Bytes jpegStrayBytes(Rng &rng, const std::string &marker, Bytes &base)
{
    // Bytes between two segments that belong to neither (no FF among them,
    // so they make no marker); decoders pass over them.
    base = anyJpeg(rng);
    // Asks for text only, because the random bytes of the other form could include FF and start a
    // marker. Widening the ASCII text to UTF-16 below adds nothing but zeros.
    const Bytes text = secretText(rng, marker, true);
    const bool wide = rng.coin();
    const std::vector<std::size_t> header = layOutJpeg(base).header;
    // Leaves out index 0, the position right after SOI, so the file still begins with FF D8 FF, by
    // which JPEG files are commonly recognised. With 7 header positions it picks index 1 to 6.
    const std::size_t at = header[1 + rng.below(header.size() - 1)];
    return insertAt(base, at, wide ? utf16(text, rng.coin()) : text);
}

Bytes jpegAfterEnd(Rng &rng, const std::string &marker, Bytes &base)
{
    // What stands between the real EOI and the secret: nothing, a second EOI, zeros, FF bytes or
    // plain words. A reader that goes on scanning past the end meets a different start each time.
    static const std::vector<Bytes> starts = {"", hex("ffd9"), hex("0000"), hex("ffff"), "trailer:"};
    base = anyJpeg(rng);
    const Bytes start = rng.pick(starts);
    return base + start + secretText(rng, marker);
}

Bytes jpegAppendedImage(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyJpeg(rng);
    // A draw of its own, so the second picture may be the same as the first or the other one. The
    // base stays the first picture alone, which makes the whole second file, from its SOI on, part
    // of what was added.
    const Bytes &second = anyJpeg(rng);
    const Bytes segment = rng.coin() ? seg(0xFE, secretText(rng, marker)) : appSegment(rng, marker);
    return base + beforeFirstScan(rng, second, segment);
}

// ---------------------------------------------------------------- PNG

const Bytes &palettePng() { static const Bytes b = hex(PalettePngHex); return b; }

// Chunk starts after IHDR, IEND's included; `early` of them come before
// PLTE and IDAT (where iCCP and sPLT must be).
struct PngLayout {
    std::vector<std::size_t> starts;
    // Counts a leading run of starts, so indexes 0 to early - 1 are the early ones. It is 0 when
    // PLTE or IDAT comes directly after IHDR.
    std::size_t early = 0;
};

PngLayout layOutPng(const Bytes &d)
{
    PngLayout layout;
    bool picture = false;
    // Starts behind the 8-byte signature. Each chunk takes 12 bytes besides its data, for length,
    // type and CRC, so IHDR with 13 bytes of data puts the next chunk at 8 + 25 = 33.
    for (std::size_t i = 8; i + 12 <= d.size(); i += 12 + readBe32(d, i)) {
        const Bytes type = d.substr(i + 4, 4);
        // Set before the chunk is counted, so PLTE or IDAT itself is not early, although inserting
        // at its offset still puts a chunk ahead of it.
        if (type == "PLTE" || type == "IDAT")
            picture = true;
        // IHDR must stay the first chunk, so its own offset is not recorded.
        if (i > 8) {
            layout.starts.push_back(i);
            if (!picture)
                ++layout.early;
        }
    }
    return layout;
}

Bytes pngAnywhere(Rng &rng, const Bytes &chunkBytes)
{
    return insertAt(palettePng(), rng.pick(layOutPng(palettePng()).starts), chunkBytes);
}

Bytes pngEarly(Rng &rng, const Bytes &chunkBytes)
{
    const PngLayout layout = layOutPng(palettePng());
    // In the base picture PLTE follows IHDR, so early is 0, below(0) gives 0 and the chunk goes in
    // at starts[0], right before PLTE.
    return insertAt(palettePng(), layout.starts[rng.below(layout.early)], chunkBytes);
}

// A zlib stream of one stored block: the text stays readable in it.
Bytes storedZlib(const Bytes &text)
{
    // Adler-32 of the uncompressed text, which zlib readers check. For the single letter "A" (65)
    // both sums end at 66, and the trailer is 00 42 00 42.
    std::uint32_t a = 1, b = 0;
    for (const char c : text) {
        a = (a + std::uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    const unsigned length = unsigned(text.size());
    // After the two zlib header bytes, 01 marks a stored block that is also the last one. Its
    // length and the complement are little-endian, 05 00 FA FF for 5 bytes, while the checksum is
    // big-endian. The length field has 16 bits, so the text must stay below 65536 bytes.
    return hex("7801 01") + le16(length) + le16(~length & 0xFFFF) + text + be32(b << 16 | a);
}

Bytes keyword(Rng &rng)
{
    static const std::vector<Bytes> words = {"Author", "Comment", "Description", "Software", "Title",
                                             "Copyright", "Source", "XML:com.adobe.xmp", "Raw profile type exif"};
    return rng.pick(words);
}

Bytes pngText(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // Half of the time the marker is the keyword itself, so the secret is in both parts of the
    // chunk. At 17 to 26 characters it fits PNG's limit of 79 for a keyword.
    const Bytes key = rng.coin() ? keyword(rng) : Bytes(marker);
    return pngAnywhere(rng, chunk("tEXt", key + lit("\0") + secretText(rng, marker, true)));
}

Bytes pngCompressedText(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // The first zero ends the keyword and the second is the compression method. The marker shows
    // in the keyword and again inside the stored stream, since nothing is really compressed.
    return pngAnywhere(rng, chunk("zTXt", marker + lit("\0\0") + storedZlib(secretText(rng, marker, true))));
}

Bytes pngInternationalText(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // The flag, the text and the translated keyword are drawn in separate statements because the
    // last expression draws a keyword of its own. The flag is written as 1 or 0 and must agree
    // with the form of the text at the end of the chunk.
    const bool compressed = rng.coin();
    const Bytes text = secretText(rng, marker, true);
    const Bytes translated = rng.coin() ? Bytes(marker) : Bytes();
    return pngAnywhere(rng, chunk("iTXt", keyword(rng) + lit("\0") + char(compressed) + lit("\0") + "en-GB" + lit("\0")
                                              + translated + lit("\0") + (compressed ? storedZlib(text) : text)));
}

Bytes pngExif(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // A big-endian TIFF header whose first directory, at offset 8, has no entries. No tag points
    // at the secret behind it, so reading the tags alone would not turn it up.
    return pngAnywhere(rng, chunk("eXIf", lit("MM\0*\0\0\0\x08\0\0\0\0") + secretText(rng, marker)));
}

Bytes pngProfile(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // The marker is the profile's name and is also inside the profile. The name is plain ASCII
    // even when the text in the profile is drawn as UTF-16.
    return pngEarly(rng, chunk("iCCP", marker + lit("\0\0") + storedZlib(iccProfile(rng, marker))));
}

Bytes pngSuggestedPalette(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // The marker is the palette's name. After its zero comes a sample depth of 8, for which an
    // entry takes 6 bytes, so the random bytes make exactly one entry.
    return pngEarly(rng, chunk("sPLT", marker + lit("\0\x08") + randomBytes(rng, 6)));
}

Bytes pngUnknownChunk(Rng &rng, const std::string &marker, Bytes &base)
{
    static const char *const lower = "abcdefghijklmnopqrstuvwxyz";
    static const char *const upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char *const either = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Types the loop below draws again when it hits them. They carry transparency and animation,
    // so a chunk of such a type would be picture data and not an unknown chunk.
    static const std::vector<Bytes> kept = {"tRNS", "acTL", "fcTL", "fdAT"};
    base = palettePng();
    Bytes type;
    do // ancillary (lower case first), private or public, safe to copy or not
    {
        // The case of each letter has a meaning in PNG: lower case first makes the chunk
        // ancillary, so decoders may skip it, and the third letter has to be upper case. One
        // statement per letter keeps the draws in order.
        type = randomLetters(rng, 1, lower);
        type += randomLetters(rng, 1, either);
        type += randomLetters(rng, 1, upper);
        type += randomLetters(rng, 1, either);
    }
    while (std::find(kept.begin(), kept.end(), type) != kept.end());
    const Bytes junk = randomBytes(rng, rng.below(8));
    return pngAnywhere(rng, chunk(type, junk + secretText(rng, marker)));
}

Bytes pngAfterEnd(Rng &rng, const std::string &marker, Bytes &base)
{
    base = palettePng();
    // Either a complete tEXt chunk or loose text. Both stand behind IEND, where a walk over the
    // chunks has already ended.
    return base + (rng.coin() ? chunk("tEXt", "Comment" + lit("\0") + marker) : secretText(rng, marker));
}

// ---------------------------------------------------------------- WebP

const Bytes &lossyWebp() { static const Bytes b = hex(LossyWebpHex); return b; }
const Bytes &losslessWebp() { static const Bytes b = hex(LosslessWebpHex); return b; }
const Bytes &animatedWebp() { static const Bytes b = hex(AnimatedWebpHex); return b; }

// The size field leaves out the pad byte that keeps chunks at even offsets: a payload of 5 bytes
// gives size 5 and a chunk of 8 + 5 + 1 = 14 bytes.
Bytes webpChunk(const Bytes &fourcc, const Bytes &payload)
{
    return fourcc + le32(std::uint32_t(payload.size())) + payload + (payload.size() % 2 ? Bytes(1, '\0') : Bytes());
}

// The chunks of a well-formed file, each whole (header, payload, pad).
std::vector<Bytes> webpChunks(const Bytes &file)
{
    std::vector<Bytes> chunks;
    // The first chunk follows the 12 bytes of "RIFF", size and "WEBP".
    for (std::size_t i = 12; i + 8 <= file.size();) {
        // Takes the pad byte along, so joining the pieces gives the original bytes again: size 13
        // makes a piece of 8 + 13 + 1 = 22.
        const std::size_t size = 8 + readLe32(file, i + 4) + (readLe32(file, i + 4) % 2);
        chunks.push_back(file.substr(i, size));
        i += size;
    }
    return chunks;
}

Bytes riffOf(const std::vector<Bytes> &chunks)
{
    Bytes body = "WEBP";
    for (const Bytes &c : chunks)
        body += c;
    // The RIFF size counts "WEBP" and the chunks but not the 8 bytes before them, so 40 bytes of
    // chunks give 44.
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

// The chunks of the file in the extended form, with flags added to VP8X
// (one made for a simple 16x16 file).
std::vector<Bytes> extendedChunks(const Bytes &file, std::uint8_t flags)
{
    std::vector<Bytes> chunks = webpChunks(file);
    // After this the first chunk is a VP8X in every case, and callers insert behind it. The made
    // one stores width and height less one in three bytes each, hence the two 15s for 16x16. The
    // base keeps its simple form, so the marked file differs from it by this chunk too.
    if (chunks[0].substr(0, 4) != "VP8X")
        chunks.insert(chunks.begin(), webpChunk("VP8X", Bytes{char(flags), 0, 0, 0, 15, 0, 0, 15, 0, 0}));
    else
        chunks[0][8] = char(chunks[0][8] | flags);
    return chunks;
}

const Bytes &anyWebp(Rng &rng)
{
    switch (rng.below(3)) {
    case 0: return lossyWebp();
    case 1: return losslessWebp();
    default: return animatedWebp();
    }
}

Bytes unknownFourcc(Rng &rng)
{
    // Types the loop below rejects, so the chunk is really an unknown one. The comparison is
    // case-sensitive, and a space can appear only as the last character.
    static const std::vector<Bytes> known = {"VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "EXIF", "XMP ", "ICCP", "FRGM"};
    Bytes fourcc;
    do
    {
        fourcc = randomLetters(rng, 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        fourcc += randomLetters(rng, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
    }
    while (std::find(known.begin(), known.end(), fourcc) != known.end());
    return fourcc;
}

Bytes exifPayload(Rng &rng, const std::string &marker)
{
    // The payload comes with and without the "Exif" prefix, so a reader that insists on either
    // form misses half of the cases.
    const Bytes head = rng.coin() ? lit("Exif\0\0") : Bytes();
    return head + lit("MM\0*\0\0\0\x08\0\0\0\0") + secretText(rng, marker);
}

Bytes webpExif(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyWebp(rng);
    // The flag announces Exif in VP8X, so the file is consistent and the chunk is not just a stray
    // one. webpXmp and webpProfile set the flag of their own kind.
    std::vector<Bytes> chunks = extendedChunks(base, 0x08);
    chunks.push_back(webpChunk("EXIF", exifPayload(rng, marker)));
    return riffOf(chunks);
}

Bytes webpXmp(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyWebp(rng);
    std::vector<Bytes> chunks = extendedChunks(base, 0x04);
    chunks.push_back(webpChunk("XMP ", "<x:xmpmeta>" + secretText(rng, marker) + "</x:xmpmeta>"));
    return riffOf(chunks);
}

Bytes webpProfile(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyWebp(rng);
    std::vector<Bytes> chunks = extendedChunks(base, 0x20);
    // The profile belongs right after VP8X, ahead of the image data, while Exif and XMP go at the
    // end.
    chunks.insert(chunks.begin() + 1, webpChunk("ICCP", iccProfile(rng, marker)));
    return riffOf(chunks);
}

Bytes webpUnknownExtended(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyWebp(rng);
    std::vector<Bytes> chunks = extendedChunks(base, 0);
    // Gives 1 to the number of chunks: never before VP8X, which must be first, and possibly after
    // the last chunk.
    const std::size_t at = 1 + rng.below(chunks.size());
    const Bytes fourcc = unknownFourcc(rng);
    chunks.insert(chunks.begin() + std::ptrdiff_t(at), webpChunk(fourcc, secretText(rng, marker)));
    return riffOf(chunks);
}

Bytes webpUnknownSimple(Rng &rng, const std::string &marker, Bytes &base)
{
    // Only the two simple pictures, and no VP8X is made for them, so the unknown chunk follows the
    // bitstream in a file that has no extended header.
    base = rng.coin() ? lossyWebp() : losslessWebp();
    std::vector<Bytes> chunks = webpChunks(base);
    const Bytes fourcc = unknownFourcc(rng);
    chunks.push_back(webpChunk(fourcc, secretText(rng, marker)));
    return riffOf(chunks);
}

// A chunk added to the frame data of one ANMF frame, after its bitstream.
Bytes inFrame(Rng &rng, const Bytes &added)
{
    std::vector<Bytes> chunks = webpChunks(animatedWebp());
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].substr(0, 4) == "ANMF")
            frames.push_back(i);
    }
    Bytes &frame = chunks[rng.pick(frames)];
    // Takes the frame's payload without header and pad, adds the chunk and wraps both again, which
    // renews the ANMF size: 86 bytes and a chunk of 30 give 116. riffOf then renews the outer
    // size, so the chunk lies inside both.
    frame = webpChunk("ANMF", frame.substr(8, readLe32(frame, 4)) + added);
    return riffOf(chunks);
}

Bytes webpUnknownInFrame(Rng &rng, const std::string &marker, Bytes &base)
{
    base = animatedWebp();
    const Bytes fourcc = unknownFourcc(rng);
    return inFrame(rng, webpChunk(fourcc, secretText(rng, marker)));
}

Bytes webpMetadataInFrame(Rng &rng, const std::string &marker, Bytes &base)
{
    base = animatedWebp();
    static const std::vector<Bytes> types = {"EXIF", "XMP ", "ICCP"};
    // The type cycles with the seed, while the payload has the Exif form for all three types.
    const Bytes type = types[rng.cycle(types.size())];
    return inFrame(rng, webpChunk(type, exifPayload(rng, marker)));
}

Bytes webpAfterEnd(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyWebp(rng);
    // The RIFF size is left as it was, so the addition lies outside the container even when it is
    // a well-formed chunk.
    return base + (rng.coin() ? webpChunk("EXIF", exifPayload(rng, marker)) : secretText(rng, marker));
}

// ---------------------------------------------------------------- GIF

const Bytes &stillGif() { static const Bytes b = hex(StillGifHex); return b; }
const Bytes &animatedGif() { static const Bytes b = hex(AnimatedGifHex); return b; }

// Where each block starts, the trailer's included, and which of them
// follow a graphic control extension (that one belongs to the next
// graphic block, so a plain text block must not come between).
struct GifLayout {
    // Each block's offset is in either starts or afterControl. Those in controls are the graphic
    // control extensions themselves and appear in one of the other two lists as well.
    std::vector<std::size_t> starts, afterControl, controls;
};

GifLayout layOutGif(const Bytes &d)
{
    // Size of a colour table in bytes: none without the top bit, otherwise 3 bytes for each of 2
    // to 256 colours. Low bits of 3 give 3 << 4 = 48 bytes for 16 colours.
    const auto table = [&](std::uint8_t flags) { return flags & 0x80 ? std::size_t(3) << ((flags & 7) + 1) : 0; };
    // Expects the offset of a length byte and returns the one after the zero terminator: for 02 aa
    // bb 00 it moves on by 4.
    const auto skipSubBlocks = [&](std::size_t i) {
        while (i < d.size() && d[i] != 0)
            i += 1 + std::uint8_t(d[i]);
        return i + 1;
    };
    GifLayout layout;
    bool control = false;
    // The header and the logical screen descriptor take 13 bytes, and the flags in byte 10 tell
    // whether a global colour table follows.
    for (std::size_t i = 13 + table(std::uint8_t(d[10])); i < d.size();) {
        (control ? layout.afterControl : layout.starts).push_back(i);
        const std::uint8_t type = std::uint8_t(d[i]);
        const std::uint8_t label = type == 0x21 ? std::uint8_t(d[i + 1]) : 0;
        if (label == 0xF9) {
            control = true;
            layout.controls.push_back(i);
        } else if (type == 0x2C || label == 0x01) {
            // An image or a plain text block uses up the waiting graphic control extension.
            // Comment and application extensions do not, so positions after them still count as
            // after the control.
            control = false;
        }
        if (type == 0x3B)
            break;
        // An extension's sub-blocks start after 21 and the label, and a fixed-size first block
        // such as the control's 4 bytes is read as one of them. An image has a 10-byte descriptor
        // with its flags in byte 9, then perhaps a local colour table, then one byte of code size,
        // which makes 11 plus the table.
        if (type == 0x21)
            i = skipSubBlocks(i + 2);
        else
            i = skipSubBlocks(i + 11 + table(std::uint8_t(d[i + 9])));
    }
    return layout;
}

// Data as sub-blocks of seeded sizes, and the terminator. No sub-block
// ends inside the marker, which must show whole to be found.
Bytes subBlocks(Rng &rng, const Bytes &data, const std::string &marker)
{
    std::vector<std::pair<std::size_t, std::size_t>> markers; // where and how long
    for (const Bytes &form : {Bytes(marker), utf16(marker, false), utf16(marker, true)}) {
        for (std::size_t at = data.find(form); at != Bytes::npos; at = data.find(form, at + 1))
            markers.push_back({at, form.size()});
    }
    Bytes out;
    for (std::size_t at = 0; at < data.size();) {
        // A sub-block's length must fit one byte, so the draw gives 1 to 255, cut to what is left.
        std::size_t end = at + std::min(data.size() - at, std::size_t(1 + rng.below(255)));
        // Moves a cut that falls inside the marker to its start, or past its end when the
        // sub-block already begins there. With a marker of 20 bytes at 10, a cut at 15 moves back
        // to 10; the next block starts at 10, and a cut at 15 then moves on to 30. The longest
        // form is 52 bytes, so the length still fits, and each round writes at least one byte.
        for (const auto &[start, length] : markers) {
            if (start < end && end < start + length)
                end = start > at ? start : start + length;
        }
        out += char(end - at) + data.substr(at, end - at);
        at = end;
    }
    // Empty data leaves just the terminator, which is still a valid end of an extension.
    return out + lit("\0");
}

const Bytes &anyGif(Rng &rng)
{
    return rng.coin() ? stillGif() : animatedGif();
}

// A block anywhere between the colour table and the trailer.
Bytes gifAnywhere(Rng &rng, const Bytes &gif, const Bytes &block)
{
    const GifLayout layout = layOutGif(gif);
    // Both lists may be used, because the callers add comment, application or unknown extensions,
    // which do not take over a waiting graphic control extension.
    std::vector<std::size_t> all = layout.starts;
    all.insert(all.end(), layout.afterControl.begin(), layout.afterControl.end());
    return insertAt(gif, rng.pick(all), block);
}

Bytes gifComment(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyGif(rng);
    return gifAnywhere(rng, base, hex("21fe") + subBlocks(rng, secretText(rng, marker), marker));
}

Bytes gifPlainText(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyGif(rng);
    // A text grid over the picture: left, top, width, height, cell size, colours.
    const Bytes grid = hex("0c 0000 0000 1000 0800 08 08 01 00");
    // The grid starts with its own length, 0c for the 12 bytes of fields, and the text follows as
    // ordinary sub-blocks.
    const Bytes block = hex("2101") + grid + subBlocks(rng, secretText(rng, marker, true), marker);
    return insertAt(base, rng.pick(layOutGif(base).starts), block);
}

Bytes gifApplication(Rng &rng, const std::string &marker, Bytes &base)
{
    // Each identifier must have exactly 11 characters, 8 of name and 3 of code, to match the 0b
    // written before it.
    static const std::vector<Bytes> ids = {"XMP DataXMP", "ICCRGBG1012", "ImageMagick", "MGK8BIM0000", "MGKIPTC0000"};
    base = anyGif(rng);
    const Bytes id = ids[rng.cycle(ids.size())];
    return gifAnywhere(rng, base, hex("21ff0b") + id + subBlocks(rng, secretText(rng, marker), marker));
}

Bytes gifUnknownApplication(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyGif(rng);
    // Eight capitals or spaces and three digits. None of the identifiers in gifApplication or
    // gifLoopExtension has this pattern, so the result cannot be a known one.
    Bytes id = randomLetters(rng, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ ");
    id += randomLetters(rng, 3, "0123456789");
    return gifAnywhere(rng, base, hex("21ff0b") + id + subBlocks(rng, secretText(rng, marker), marker));
}

Bytes gifLoopExtension(Rng &rng, const std::string &marker, Bytes &base)
{
    // A looping extension whose loop count sub-block is followed by more.
    base = stillGif();
    const Bytes id = rng.coin() ? "NETSCAPE2.0" : "ANIMEXTS1.0";
    // The first sub-block is a complete loop setting of 3 bytes. The secret follows in further
    // sub-blocks of the same extension, so a reader that knows the identifier may stop before it.
    return insertAt(base, layOutGif(base).starts[0], hex("21ff0b") + id + hex("03 01 0000") + subBlocks(rng, secretText(rng, marker), marker));
}

Bytes gifControlExtension(Rng &rng, const std::string &marker, Bytes &base)
{
    // A graphic control extension with sub-blocks after its four bytes.
    base = anyGif(rng);
    const std::size_t control = rng.pick(layOutGif(base).controls);
    // 21 F9 04 and the four data bytes take 7 bytes. The extension's own terminator at control + 7
    // is left out, because subBlocks writes a new one after the secret, and the copy goes on at
    // control + 8.
    return base.substr(0, control + 7) + subBlocks(rng, secretText(rng, marker), marker) + base.substr(control + 8);
}

Bytes gifUnknownExtension(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyGif(rng);
    // Drawn again while it is one of the four labels GIF defines: plain text, graphic control,
    // comment and application.
    std::uint8_t label;
    do
        label = std::uint8_t(rng.below(256));
    while (label == 0x01 || label == 0xF9 || label == 0xFE || label == 0xFF);
    return gifAnywhere(rng, base, Bytes{'\x21', char(label)} + subBlocks(rng, secretText(rng, marker), marker));
}

Bytes gifAfterEnd(Rng &rng, const std::string &marker, Bytes &base)
{
    base = anyGif(rng);
    // Either a whole comment extension with a second trailer, which looks like a GIF that goes on,
    // or loose text.
    return base + (rng.coin() ? hex("21fe") + subBlocks(rng, secretText(rng, marker), marker) + hex("3b") : secretText(rng, marker));
}

// ---------------------------------------------------------------- HEIF

// One picture, primary, with its decoder configuration and ispe: a HEIC
// file of a 64x64 HEVC picture or an AVIF file of a 16x16 AV1 picture.
HeifFile heifBase(Rng &rng)
{
    const bool av1 = rng.coin();
    HeifFile file;
    HeifItem item;
    item.id = 1;
    item.type = av1 ? "av01" : "hvc1";
    item.data = hex(av1 ? Av1PictureHex : HevcPictureHex);
    item.properties = {0x81, 2}; // the configuration, essential; ispe
    file.items = {item};
    file.majorBrand = av1 ? "avif" : "heic";
    // Item properties are numbered from 1 in this order: the configuration is 1 and ispe is 2, as
    // the picture's list expects. Functions that append one more box refer to it as 3, so a box
    // added here would shift them.
    file.properties = av1 ? hex(Av1ConfigHex) + ispe(16, 16) : hex(HevcConfigHex) + ispe(64, 64);
    return file;
}

Bytes boxType(Rng &rng)
{
    // Types that have a meaning at the top level of a file are drawn again, so that the box stays
    // an unknown one.
    static const std::vector<Bytes> notThese = {"ftyp", "meta", "mdat", "moov", "moof", "mini", "free", "skip", "uuid"};
    Bytes type;
    do
        type = randomLetters(rng, 4);
    while (std::find(notThese.begin(), notThese.end(), type) != notThese.end());
    return type;
}

// The base with one more item, which describes the picture or not.
Bytes withItem(Rng &rng, const std::string &marker, Bytes &base, Bytes type, Bytes contentType, bool described)
{
    HeifFile file = heifBase(rng);
    // The base is built from the same description before the secret goes in. A second call of
    // heifBase would draw again and could give the other codec. The functions below follow the
    // same order.
    base = buildHeif(file);
    HeifItem item;
    // Gives 2 to 101, so it never meets the picture's id, 1.
    item.id = 2 + std::uint32_t(rng.below(100));
    item.type = type;
    item.contentType = contentType;
    item.inIdat = rng.coin();
    if (type == "Exif")
        item.data = be32(6) + exifPayload(rng, marker);
    else if (contentType == "application/rdf+xml")
        item.data = "<x:xmpmeta>" + secretText(rng, marker) + "</x:xmpmeta>";
    else
        item.data = secretText(rng, marker);
    file.items.push_back(item);
    if (described)
        file.refs.push_back({"cdsc", item.id, {1}});
    // Puts the new item ahead of the picture half of the time. References go by id, so they still
    // hold, but code that takes the first item for the picture would go wrong.
    if (rng.coin())
        std::swap(file.items[0], file.items[1]);
    return buildHeif(file);
}

Bytes heifExifItem(Rng &rng, const std::string &marker, Bytes &base)
{
    return withItem(rng, marker, base, "Exif", "", true);
}

Bytes heifXmpItem(Rng &rng, const std::string &marker, Bytes &base)
{
    return withItem(rng, marker, base, "mime", "application/rdf+xml", true);
}

Bytes heifMimeItem(Rng &rng, const std::string &marker, Bytes &base)
{
    static const std::vector<Bytes> types = {"text/plain", "application/json", "application/octet-stream"};
    const Bytes type = types[rng.cycle(types.size())];
    // Whether the item refers to the picture is left to chance, so a mime item also occurs with
    // nothing tying it to the image.
    return withItem(rng, marker, base, "mime", type, rng.coin());
}

Bytes heifDescribingItem(Rng &rng, const std::string &marker, Bytes &base)
{
    return withItem(rng, marker, base, "iptc", "", true);
}

Bytes heifThumbnail(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    // Copies the picture's type and property numbers, so the thumbnail is declared like a real
    // image, although its data is 8 random bytes and the secret.
    HeifItem thumbnail = file.items[0];
    thumbnail.id = 2 + std::uint32_t(rng.below(100));
    thumbnail.data = randomBytes(rng, 8);
    thumbnail.data += secretText(rng, marker);
    file.items.push_back(thumbnail);
    file.refs.push_back({"thmb", thumbnail.id, {1}});
    return buildHeif(file);
}

Bytes topLevelBox(Rng &rng, const std::string &marker)
{
    switch (rng.below(3)) {
    case 0: {
        // A uuid box starts with a 16-byte identifier; a random one practically never matches a
        // known use.
        const Bytes id = randomBytes(rng, 16);
        return heifBox("uuid", id + secretText(rng, marker));
    }
    case 1: return heifBox("free", secretText(rng, marker));
    default: return heifBox("skip", secretText(rng, marker));
    }
}

Bytes heifTopLevelBox(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    const bool before = rng.coin();
    (before ? file.beforeMeta : file.afterAll) = topLevelBox(rng, marker);
    // Drawn after the base was built, so the marked file may also differ from the base in the
    // order of its boxes.
    file.metaAfterMdat = rng.coin();
    return buildHeif(file);
}

Bytes heifBoxInMeta(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    switch (rng.cycle(3)) {
    // An xml box holds zero-terminated text, so the secret must not contain zeros, while the bxml
    // box takes any bytes.
    case 0: file.metaExtra = heifFullBox("xml ", 0, 0, "<x:xmpmeta>" + secretText(rng, marker, true) + lit("\0")); break;
    case 1: file.metaExtra = heifFullBox("bxml", 0, 0, secretText(rng, marker)); break;
    default: file.metaExtra = topLevelBox(rng, marker); break;
    }
    return buildHeif(file);
}

Bytes heifItemName(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    // Text only, since the name is a zero-terminated string and the zeros of UTF-16 would end it
    // early. The handler name has the same limit.
    file.items[0].name = secretText(rng, marker, true);
    return buildHeif(file);
}

Bytes heifHandlerName(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    file.handlerName = secretText(rng, marker, true);
    return buildHeif(file);
}

Bytes heifProfile(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    file.properties += heifBox("colr", "prof" + iccProfile(rng, marker));
    // Ties the colr box, third in the list, to the picture. Without the high bit it is not
    // essential, so a reader may ignore it.
    file.items[0].properties.push_back(3);
    return buildHeif(file);
}

Bytes heifDataLocation(Rng &rng, const std::string &marker, Bytes &base)
{
    // A data reference that says "this file" and still holds a location.
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    const Bytes location = "https://example.org/" + secretText(rng, marker, true) + lit("\0");
    file.metaExtra = heifBox("dinf", heifFullBox("dref", 0, 0, be32(1) + heifFullBox("url ", 0, 1, location)));
    return buildHeif(file);
}

Bytes heifDescriptionProperty(Rng &rng, const std::string &marker, Bytes &base)
{
    // A user description property: language, name, description, tags.
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    const Bytes text = secretText(rng, marker, true);
    // Four zero-terminated strings. The last two zeros end the description and stand for an empty
    // list of tags.
    file.properties += heifFullBox("udes", 0, 0, "en-GB" + lit("\0") + "holiday" + lit("\0") + text + lit("\0") + lit("\0"));
    file.items[0].properties.push_back(3);
    return buildHeif(file);
}

Bytes heifBoxAfterEnd(Rng &rng, const std::string &marker, Bytes &base)
{
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    const Bytes type = boxType(rng);
    file.afterAll = heifBox(type, secretText(rng, marker));
    return buildHeif(file);
}

Bytes heifBytesAfterEnd(Rng &rng, const std::string &marker, Bytes &base)
{
    base = buildHeif(heifBase(rng));
    return base + secretText(rng, marker);
}

Bytes heifUnreferencedBytes(Rng &rng, const std::string &marker, Bytes &base)
{
    // Bytes in mdat after the picture's extent that no item names.
    HeifFile file = heifBase(rng);
    base = buildHeif(file);
    // The length is taken before the secret is appended, so the item's extent covers the picture
    // alone. In the other order the secret would become part of the picture's data.
    file.items[0].length = std::int64_t(file.items[0].data.size());
    file.items[0].data += secretText(rng, marker);
    return buildHeif(file);
}

// ---------------------------------------------------------------- the table

struct Row {
    Place place;
    // Stores the picture without the secret in base and returns the file with it. Random choices
    // must come from rng alone, or a seed would no longer repeat its file.
    Bytes (*make)(Rng &rng, const std::string &marker, Bytes &base);
};

const std::vector<Row> &rows()
{
    using F = Format;
    // A row's index is its place number and goes into the generator's start state. A row added in
    // the middle renumbers those after it and changes the files their seeds give; one added at the
    // end leaves the rest alone.
    static const std::vector<Row> table = {
        {{"jpeg APPn, unknown identifier", F::Jpeg, false}, jpegAppUnknown},
        {{"jpeg APPn, known identifier", F::Jpeg, false}, jpegAppKnown},
        {{"jpeg COM", F::Jpeg, false}, jpegComment},
        {{"jpeg segment between scans", F::Jpeg, false}, jpegBetweenScans},
        {{"jpeg extension or reserved segment", F::Jpeg, false}, jpegExtensionSegment},
        {{"jpeg stray bytes between segments", F::Jpeg, false}, jpegStrayBytes},
        {{"jpeg after EOI", F::Jpeg, false}, jpegAfterEnd},
        {{"jpeg appended image", F::Jpeg, false}, jpegAppendedImage},
        {{"png tEXt", F::Png, false}, pngText},
        {{"png zTXt keyword", F::Png, false}, pngCompressedText},
        {{"png iTXt", F::Png, false}, pngInternationalText},
        {{"png eXIf", F::Png, false}, pngExif},
        {{"png iCCP", F::Png, false}, pngProfile},
        {{"png sPLT name", F::Png, false}, pngSuggestedPalette},
        {{"png unknown ancillary chunk", F::Png, false}, pngUnknownChunk},
        {{"png after IEND", F::Png, false}, pngAfterEnd},
        {{"webp EXIF", F::Webp, false}, webpExif},
        {{"webp XMP", F::Webp, false}, webpXmp},
        {{"webp ICCP", F::Webp, false}, webpProfile},
        {{"webp unknown chunk, extended file", F::Webp, false}, webpUnknownExtended},
        {{"webp unknown chunk, simple file", F::Webp, false}, webpUnknownSimple},
        {{"webp unknown chunk in ANMF", F::Webp, false}, webpUnknownInFrame},
        {{"webp metadata chunk in ANMF", F::Webp, false}, webpMetadataInFrame},
        {{"webp after the RIFF chunk", F::Webp, false}, webpAfterEnd},
        {{"gif comment", F::Gif, false}, gifComment},
        {{"gif plain text", F::Gif, false}, gifPlainText},
        {{"gif metadata application extension", F::Gif, false}, gifApplication},
        {{"gif unknown application extension", F::Gif, false}, gifUnknownApplication},
        {{"gif looping extension sub-blocks", F::Gif, false}, gifLoopExtension},
        {{"gif graphic control sub-blocks", F::Gif, false}, gifControlExtension},
        {{"gif unknown extension label", F::Gif, false}, gifUnknownExtension},
        {{"gif after the trailer", F::Gif, false}, gifAfterEnd},
        {{"heif Exif item", F::Heif, false}, heifExifItem},
        {{"heif XMP item", F::Heif, false}, heifXmpItem},
        {{"heif mime item", F::Heif, false}, heifMimeItem},
        {{"heif cdsc item of another type", F::Heif, false}, heifDescribingItem},
        {{"heif thumbnail item", F::Heif, false}, heifThumbnail},
        {{"heif uuid, free or skip box", F::Heif, false}, heifTopLevelBox},
        {{"heif box in meta", F::Heif, false}, heifBoxInMeta},
        {{"heif item name", F::Heif, false}, heifItemName},
        {{"heif hdlr name", F::Heif, false}, heifHandlerName},
        {{"heif colr ICC profile", F::Heif, false}, heifProfile},
        {{"heif udes description property", F::Heif, false}, heifDescriptionProperty},
        {{"heif dinf url location", F::Heif, false}, heifDataLocation},
        {{"heif unknown box after the last", F::Heif, false}, heifBoxAfterEnd},
        {{"heif bytes after the last box", F::Heif, true}, heifBytesAfterEnd},
        {{"heif mdat bytes no item names", F::Heif, false}, heifUnreferencedBytes},
    };
    return table;
}

} // namespace

const std::vector<Place> &places()
{
    // Keeps the order of the rows, so an index into this list is the place number that plant
    // takes.
    static const std::vector<Place> list = [] {
        std::vector<Place> out;
        for (const Row &row : rows())
            out.push_back(row.place);
        return out;
    }();
    return list;
}

std::string markerFor(std::uint32_t seed)
{
    // Seed 7 gives "VANTELLE-SECRET-7". The marker of seed 1 is also the beginning of that of seed
    // 12, so a search for the shorter one finds the longer one too.
    return "VANTELLE-SECRET-" + std::to_string(seed);
}

Planted plant(std::size_t place, std::uint32_t seed)
{
    // A number past the end wraps round: with 47 rows, 50 uses row 3. The generator still gets the
    // full number, so places 3 and 50 use the same function with different draws.
    const Row &row = rows()[place % rows().size()];
    Rng rng(seed, place);
    Planted out;
    out.marker = markerFor(seed);
    out.bytes = row.make(rng, out.marker, out.base);
    return out;
}

bool holdsSecret(const std::uint8_t *data, std::size_t size, const std::string &marker)
{
    const char *begin = reinterpret_cast<const char *>(data);
    const char *end = begin + size;
    // Searches byte by byte for the ASCII form and both UTF-16 forms, so a match may start at an
    // odd offset. A marker that is compressed or cut by a length byte is not found, which is why
    // storedZlib and subBlocks keep it whole.
    for (const std::string &form : {marker, utf16(marker, false), utf16(marker, true)}) {
        if (std::search(begin, end, form.begin(), form.end()) != end)
            return true;
    }
    return false;
}

bool holdsSecret(const std::string &bytes, const std::string &marker)
{
    return holdsSecret(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), marker);
}

const char *suffixOf(Format format)
{
    // There is no default, so compilers can warn when a format is added without a suffix; the
    // empty string is for values outside the enum. HEIF files get .heic even when heifBase made an
    // AVIF picture.
    switch (format) {
    case Format::Jpeg: return ".jpg";
    case Format::Png: return ".png";
    case Format::Webp: return ".webp";
    case Format::Gif: return ".gif";
    case Format::Heif: return ".heic";
    }
    return "";
}

} // namespace secrets
