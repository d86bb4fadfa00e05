// The XMP a gallery reads to find a motion photo's video: Google's
// GCamera:MotionPhoto with its Container:Directory, whose last item is the
// video and says its length, or the older GCamera:MicroVideo with the
// video's offset from the end of the file. Keeping the video writes these
// alone, in a packet written anew.
#ifndef VANTELLE_MOTIONXMP_H
#define VANTELLE_MOTIONXMP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantelle {

struct MotionFacts {
    enum class Kind : std::uint8_t { None, MotionPhoto, MicroVideo };
    Kind kind = Kind::None;
    // The video's size: it ends the file, which is videoLength bytes past its start.
    std::uint64_t videoLength = 0;
    // GCamera:MotionPhotoPresentationTimestampUs as written (a decimal
    // integer, -1 for none); empty when the source had no such field.
    std::string timestampUs;
    // GCamera:MicroVideo="1" was there (beside MotionPhoto, or alone).
    bool microVideo = false;
};

// What the packet announces; Kind::None when it announces no video, or a
// length that is no decimal number, or a video with padding after it.
MotionFacts readMotionXmp(const std::uint8_t *xmp, std::size_t size);

// A new packet announcing a video of videoLength bytes at the end of the
// file, behind a primary image of type primaryMime: MotionPhoto and
// MotionPhotoVersion 1, the source's presentation timestamp, the directory
// of the Primary and MotionPhoto items; where the source had MicroVideo,
// also the MicroVideo fields, for older galleries.
std::string motionXmp(const MotionFacts &source, std::uint64_t videoLength, const char *primaryMime);

// The GCamera fields of that packet as rdf:Description attributes, each on
// a line of its own; the GCamera namespace is declared by the caller.
std::string motionXmpFields(const MotionFacts &source, std::uint64_t videoLength);

inline constexpr char GCameraUri[] = "http://ns.google.com/photos/1.0/camera/";

} // namespace vantelle

#endif
