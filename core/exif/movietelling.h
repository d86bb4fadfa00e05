// The telling fields of a movie: its place (ISO 6709 text in the QuickTime
// keys, ©xyz, or a 3GPP loci box), camera, software and OS version, creation
// date (keys, ©day, or mvhd's creation time), and its timed-metadata tracks.
#ifndef VANTELLE_MOVIETELLING_H
#define VANTELLE_MOVIETELLING_H

#include <cstddef>
#include <cstdint>

namespace vantelle {

struct Disclosure;

// A udta or meta box, whole: QuickTime user data (©mak, ©xyz, ...), iTunes
// items (ilst of ©too, ©day, ...), QuickTime metadata (keys and ilst) and
// 3GPP loci. Boxes that run past the buffer are read as far as they go.
void readMovieBoxTelling(const std::uint8_t *box, std::size_t size, Disclosure &disclosure);

// An mvhd box, whole: its creation time when not zero, as the date taken
// (UTC, seconds since 1904).
void readMovieHeaderTelling(const std::uint8_t *box, std::size_t size, Disclosure &disclosure);

// A timed-metadata track's stbl box, whole or its first part: the track
// named by its sample entry ("GPS" when the entry is GoPro's or the camera
// motion format, or its description names a location) and its sample
// count, from stsz or stz2.
void readTelemetryTelling(const std::uint8_t *box, std::size_t size, Disclosure &disclosure);

// ISO 6709 text ("+48.8584+002.2945+35.2/", degrees, degrees and minutes,
// or degrees, minutes and seconds) as the position and altitude.
bool readIso6709(const std::uint8_t *text, std::size_t size, Disclosure &disclosure);

} // namespace vantelle

#endif
