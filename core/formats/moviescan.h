// Byte-level reader of ISO-BMFF and QuickTime movies (MP4, MOV, 3GP, M4V):
// the top-level boxes (heif::readTopLevel) and the moov box, read whole and
// parsed into the boxes the cleaner opens, with each track's handler, first
// sample entry and chunk byte ranges (from stco/co64, stsc and stsz).
// Every size and count is checked against the bytes it claims; a Refusal
// says why a movie is not taken for certain.
#pragma once

#include "formats/heifscan.h"
#include "model/bytesource.h"
#include "model/refusal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace movie {

using heif::Box;
using heif::FourCC;
using heif::fourcc;
using vantelle::Refusal;
using vantelle::RefusalKind;

// A moov box larger than this is refused: a phone's is a few megabytes for
// an hour of video, and the cleaned moov is made in memory.
inline constexpr std::uint64_t MaxMoovSize = 64u << 20;
// All tracks' chunks together, and moov's boxes, at most; a three-hour
// film has under a million chunks.
inline constexpr std::size_t MaxChunks = 2u << 20;

// True when the buffer starts with an ftyp box naming a movie brand and no
// HEIF or AVIF brand (within the buffer), or with a QuickTime box (moov,
// mdat, wide, free, skip, pnot) as a movie without ftyp starts.
bool isMovieStream(const std::uint8_t *data, std::size_t size);

// One box of moov that the reader opened or looked at, with positions in
// Moov::bytes. Containers (moov, trak, mdia, minf, stbl, dinf, tref) list
// their boxes; the bytes after a container's last box (QuickTime's 4-byte
// zero terminator) are its tail.
struct Node {
    FourCC type = 0;
    std::size_t begin = 0, end = 0;
    std::uint32_t headerSize = 8; // 8, or 16 with a 64-bit size
    int parent = -1;              // index into Moov::nodes; -1 for moov
    int track = -1;               // the track it belongs to (Moov::tracks), -1 above the tracks
    bool container = false;
    std::vector<int> children;     // in order
    std::size_t tailBegin = 0;     // of a container: where its boxes stop
};

// A creation or modification time field of mvhd, tkhd or mdhd.
struct TimeField {
    std::size_t at = 0;   // in Moov::bytes
    std::uint32_t size = 4; // 4 (version 0) or 8 (version 1)
    int track = -1;         // -1 for mvhd
};

// A byte range of the file holding one chunk of a track's samples.
struct Chunk {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::size_t field = 0; // its stco/co64 entry in Moov::bytes
};

// One entry of a tref box: references of one type from this track to others.
struct TrackReference {
    int node = -1; // the entry's box in Moov::nodes
    FourCC type = 0;
    std::vector<std::uint32_t> ids;
};

struct Track {
    int node = -1;               // the trak box
    std::uint32_t id = 0;        // tkhd's track_ID
    FourCC handler = 0;          // hdlr's handler type: vide, soun, meta, tmcd, ...
    FourCC sampleEntry = 0;      // the first sample entry's type: avc1, mp4a, mebx, gpmd, ...
    std::uint32_t offsetSize = 4; // 4 for stco, 8 for co64
    std::vector<Chunk> chunks;   // in table order
    // stsz gives every sample 1 byte: QuickTime's uncompressed sound, whose
    // chunks hold more than that; their sizes are then not known.
    bool unsizedChunks = false;
    int tref = -1;               // its tref box, if any
    std::vector<TrackReference> references;
};

// What the cleaner needs of the moov box.
struct Moov {
    std::uint64_t offset = 0;        // of the moov box in the file
    std::vector<std::uint8_t> bytes; // the whole moov box
    std::vector<Node> nodes;         // nodes[0] is moov
    std::vector<Track> tracks;
    std::vector<TimeField> times;
    bool fragmented = false;         // holds mvex
};

// The boxes of a movie: the top level and its one moov, parsed.
struct Movie {
    heif::TopLevel top;
    std::size_t moovBox = 0; // index into top.boxes
    Moov moov;
};

// Reads the top level and the moov box; refusal says why the movie is not
// handled (no moov, two, a fragmented movie, a broken box, chunk tables
// that disagree). The error is only for a failed read.
std::error_code readMovie(vantelle::ByteWindow &window, Movie &movie, Refusal &refusal);

// Parses a whole moov box held in bytes, found at offset in the file.
Refusal parseMoov(std::vector<std::uint8_t> bytes, std::uint64_t offset, Moov &moov);

// A timed-metadata track, told by its handler (meta, camm) or its first
// sample entry (mebx, gpmd, camm, mett, metx, urim): the tracks cleaning
// removes and the disclosure counts.
bool isTimedMetadata(FourCC handler, FourCC sampleEntry);

// The XMP uuid box's 16-byte identifier follows its type.
bool isXmpUuid(const std::uint8_t *payload, std::size_t size);

} // namespace movie
