#ifndef VANTELLE_TESTIMAGES_H
#define VANTELLE_TESTIMAGES_H

// Small crafted images shared by the tests, each with its cleaned form.

#include <QByteArray>

namespace {

QByteArray segment(char marker, const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF") + marker + char(length >> 8) + char(length & 0xFF) + payload;
}

// A small JPEG: SOI, JFIF, Exif, a comment, a table, a scan with a restart
// marker, EOI, then trailing text. The cleaned form keeps SOI, the table, the
// scan header and data, and EOI.
const QByteArray ImageCore = segment('\xDB', QByteArray(65, '\x01'))
    + segment('\xDA', QByteArray("\x01\x01\x00\x00\x3F\x00", 6)) + QByteArray("\x12\x34\xFF\x00\x56\xFF\xD0\x78", 8);
const QByteArray DirtyJpeg = QByteArray("\xFF\xD8") + segment('\xE0', QByteArray("JFIF\0\x01\x02", 7))
    + segment('\xE1', QByteArray("Exif\0\0GPS 52N 13E", 18)) + segment('\xFE', "shot by Alice")
    + ImageCore + QByteArray("\xFF\xD9") + "appended secret";
const QByteArray CleanJpeg = QByteArray("\xFF\xD8") + ImageCore + QByteArray("\xFF\xD9");
// A JPEG whose APP1 claims 256 bytes where the file ends after 6: the
// segment may hold the picture, so the file is refused as damaged.
const QByteArray DamagedJpeg = QByteArray("\xFF\xD8\xFF\xE1\x01\x00Exif\0\0", 12);

QByteArray chunk(const char *type, const QByteArray &data)
{
    const quint32 n = quint32(data.size());
    QByteArray length;
    for (int shift = 24; shift >= 0; shift -= 8)
        length += char((n >> shift) & 0xFF);
    return length + QByteArray(type, 4) + data + QByteArray(4, '\x7E'); // CRCs are not checked
}

const QByteArray PngSignature("\x89PNG\r\n\x1A\n", 8);
const QByteArray DirtyPng = PngSignature + chunk("IHDR", QByteArray(13, '\x01'))
    + chunk("tEXt", QByteArray("Author\0Alice", 12)) + chunk("IDAT", "pixels") + chunk("IEND", "");
const QByteArray CleanPng = PngSignature + chunk("IHDR", QByteArray(13, '\x01'))
    + chunk("IDAT", "pixels") + chunk("IEND", "");

QByteArray mp4Box(const char *type, const QByteArray &payload)
{
    const quint32 n = quint32(payload.size()) + 8;
    QByteArray size;
    for (int shift = 24; shift >= 0; shift -= 8)
        size += char((n >> shift) & 0xFF);
    return size + QByteArray(type, 4) + payload;
}

// A small movie without tracks: ftyp, moov (mvhd with its creation and
// modification times, a udta with a place), mdat. The cleaned form has no
// udta and zero times.
QByteArray movieHeader(char time)
{
    return mp4Box("mvhd", QByteArray(4, '\0') + QByteArray(8, time) + QByteArray(92, '\x01'));
}
const QByteArray MovieFtyp = mp4Box("ftyp", QByteArray("isom\0\0\x02\0isommp41", 16));
const QByteArray DirtyMovie = MovieFtyp
    + mp4Box("moov", movieHeader('\xE0') + mp4Box("udta", mp4Box("\xA9xyz", QByteArray("\0\x12\0\0+52.5200+013.4050/", 22))))
    + mp4Box("mdat", "frames");
const QByteArray CleanMovie = MovieFtyp + mp4Box("moov", movieHeader('\0')) + mp4Box("mdat", "frames");

} // namespace

#endif
