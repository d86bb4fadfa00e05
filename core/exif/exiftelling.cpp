/*
 * Turns Exif tags into readable text and a position, and hands them to a Disclosure.
 * readExifTelling finds the IFDs and sends the GPS one through readGps, which builds on rationals,
 * reference and coordinate; plain text fields go through text. The helpers report a missing or
 * unfit value as false, 0 or an empty string, so each field stands or falls without stopping the
 * rest.
 */
#include "exif/exiftelling.h"

#include "model/disclosure.h"
#include "model/fieldtext.h"
#include "exif/tiffreader.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vantelle {

namespace {

constexpr std::uint16_t ExifIfdTag = 0x8769;
constexpr std::uint16_t GpsIfdTag = 0x8825;

// A text value: ASCII (or Exif 3.0's UTF-8), up to its first NUL.
std::string text(const TiffReader &reader, std::uint32_t ifd, std::uint16_t tag)
{
    TiffEntry e;
    if (!reader.entry(ifd, tag, e) || (e.type != tiff::Ascii && e.type != tiff::Utf8) || e.count == 0)
        return std::string();
    return shownText(reader.data() + e.value, e.size);
}

// The values of a RATIONAL entry of exactly `count` rationals; false on any
// zero denominator. Some phones write SRATIONAL: taken when no value is
// negative.
bool rationals(const TiffReader &reader, std::uint32_t ifd, std::uint16_t tag, std::uint32_t count, double *out)
{
    // The count must match exactly, since out has room for just that many. On false, out may be
    // partly filled and must not be used.
    TiffEntry e;
    if (!reader.entry(ifd, tag, e) || (e.type != tiff::Rational && e.type != tiff::SRational) || e.count != count)
        return false;
    const bool signedValues = e.type == tiff::SRational;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t numerator = reader.u32(e.value + 8 * i);
        const std::uint32_t denominator = reader.u32(e.value + 8 * i + 4);
        // The top bit is the sign of an SRATIONAL. Or-ing the two words catches it in either, so
        // -1/-2 is refused too, though its quotient is positive.
        if (denominator == 0 || (signedValues && (numerator | denominator) >> 31))
            return false;
        out[i] = double(numerator) / double(denominator);
    }
    return true;
}

// A one-letter reference ("N", "S", "E", "W"): ASCII of count 2, or 1
// without its NUL.
char reference(const TiffReader &reader, std::uint32_t ifd, std::uint16_t tag)
{
    TiffEntry e;
    if (!reader.entry(ifd, tag, e) || e.type != tiff::Ascii || e.count < 1 || e.count > 2)
        return 0;
    return char(reader.data()[e.value]);
}

// Degrees, minutes and seconds, and the hemisphere their reference names:
// +1 (positive), -1 (negative) or 0 when the reference is missing or no
// letter of the two. Without it the coordinate still tells where, to a
// choice of two places.
bool coordinate(const TiffReader &reader, std::uint32_t gps, std::uint16_t refTag, std::uint16_t tag,
                char positive, char negative, double limit, double &degrees, int &hemisphere)
{
    double dms[3];
    if (!rationals(reader, gps, tag, 3, dms))
        return false;
    // 48/1, 51/1 and 30/1 give 48 + 0.85 + 0.00833, about 48.8583 degrees. No lower bound is
    // needed below, as rationals yields no negative value.
    degrees = dms[0] + dms[1] / 60 + dms[2] / 3600;
    if (!(degrees <= limit))
        return false;
    const char ref = reference(reader, gps, refTag);
    // An unknown letter is not a failure: the coordinate is still returned, with hemisphere 0.
    hemisphere = ref == positive ? 1 : ref == negative ? -1 : 0;
    return true;
}

// "2023:06:14 18:22:05" as "2023-06-14 18:22:05"; anything else as found.
std::string dateText(std::string found)
{
    // The length test comes first, so that indexes 4 and 7 exist. Only the two date colons change;
    // those of the time stay.
    if (found.size() >= 10 && found[4] == ':' && found[7] == ':')
        found[4] = found[7] = '-';
    return found;
}

void readGps(const TiffReader &reader, std::uint32_t gps, Disclosure &disclosure)
{
    double latitude = 0;
    double longitude = 0;
    int north = 0;
    int east = 0;
    // Both halves are needed: a latitude without a longitude sets no position. A hemisphere of 0
    // in either still does, and is passed on as it is.
    if (coordinate(reader, gps, 0x0001, 0x0002, 'N', 'S', 90, latitude, north)
        && coordinate(reader, gps, 0x0003, 0x0004, 'E', 'W', 180, longitude, east))
        disclosure.setPosition(latitude, longitude, north, east);

    double altitude = 0;
    if (rationals(reader, gps, 0x0006, 1, &altitude)) {
        TiffEntry ref;
        // Only a single BYTE of value 1 means below sea level; a missing or odd reference leaves
        // the altitude shown as above it.
        const bool below = reader.entry(gps, 0x0005, ref) && ref.type == tiff::Byte && ref.count == 1
            && reader.data()[ref.value] == 1;
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.1f m%s", altitude, below ? " below sea level" : "");
        disclosure.add(Telling::GpsAltitude, shown);
    }

    double hms[3];
    const std::string date = dateText(text(reader, gps, 0x001D));
    std::string time;
    // The limits are checked before the casts to int, which keeps the numbers in range and the
    // text short. Seconds may reach 60, for a leap second.
    if (rationals(reader, gps, 0x0007, 3, hms) && hms[0] < 24 && hms[1] < 60 && hms[2] < 61) {
        char shown[48];
        // Whole seconds show as "18:22:05"; 5.25 seconds show as "18:22:05.25", where the width of
        // 5 counts the point and both decimals.
        if (hms[2] == std::floor(hms[2]))
            std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", int(hms[0]), int(hms[1]), int(hms[2]));
        else
            std::snprintf(shown, sizeof shown, "%02d:%02d:%05.2f", int(hms[0]), int(hms[1]), hms[2]);
        time = shown;
    }
    // Either part will do: both give "2023-06-14 18:22:05 UTC", the date alone gets neither the
    // space nor "UTC".
    if (!date.empty() || !time.empty())
        disclosure.add(Telling::GpsTime, date + (date.empty() || time.empty() ? "" : " ") + time
                                             + (time.empty() ? "" : " UTC"));
}

} // namespace

void readExifTelling(const std::uint8_t *tiffBytes, std::size_t size, Disclosure &disclosure)
{
    TiffReader reader(tiffBytes, size);
    std::uint32_t ifd0 = 0;
    if (!reader.header(ifd0))
        return;
    std::uint32_t exif = 0;
    const bool hasExif = reader.pointer(ifd0, ExifIfdTag, exif);
    std::uint32_t gps = 0;
    if (reader.pointer(ifd0, GpsIfdTag, gps))
        readGps(reader, gps, disclosure);

    std::string taken = hasExif ? text(reader, exif, 0x9003) : std::string(); // DateTimeOriginal
    // DateTime stands in only when DateTimeOriginal gave no text, or when there is no Exif IFD.
    if (taken.empty())
        taken = text(reader, ifd0, 0x0132); // DateTime
    disclosure.add(Telling::DateTaken, dateText(taken));
    disclosure.add(Telling::Make, text(reader, ifd0, 0x010F));
    disclosure.add(Telling::Model, text(reader, ifd0, 0x0110));
    if (hasExif) {
        disclosure.add(Telling::BodySerial, text(reader, exif, 0xA431));
        disclosure.add(Telling::LensModel, text(reader, exif, 0xA434));
        disclosure.add(Telling::LensSerial, text(reader, exif, 0xA435));
        disclosure.add(Telling::Owner, text(reader, exif, 0xA430));
    }
    // This serial sits in IFD0, so it is read even without an Exif IFD. When both tags are
    // present, BodySerial is added twice, the Exif IFD's first.
    disclosure.add(Telling::BodySerial, text(reader, ifd0, 0xC62F)); // CameraSerialNumber
    disclosure.add(Telling::Artist, text(reader, ifd0, 0x013B));
    disclosure.add(Telling::Copyright, text(reader, ifd0, 0x8298));
    disclosure.add(Telling::Software, text(reader, ifd0, 0x0131));
}

} // namespace vantelle
