// What follows the end of a picture: decoders never read it, and it is
// often a whole second file — the unedited original a screenshot tool left
// behind the edited picture, an MPF gain map or depth map, a motion photo's
// video. It is cut into the files it recognisably holds, so that the
// listing names each one ("appended JPEG image", "appended MP4 video"),
// and the rest is "trailing data".
#ifndef VANTELLE_APPENDED_H
#define VANTELLE_APPENDED_H

#include "exif/motionxmp.h"
#include "model/bytesource.h"
#include "model/plan.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

// The bytes [offset, offset + size) of another source, as a source of their own.
class SliceSource : public ByteSource {
public:
    SliceSource(const ByteSource &source, std::uint64_t offset, std::uint64_t size);
    std::uint64_t size() const override { return m_size; }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override;

private:
    const ByteSource &m_source;
    std::uint64_t m_offset;
    std::uint64_t m_size;
};

struct AppendedPart {
    enum class Kind : std::uint8_t { Jpeg, Png, Heif, Avif, Video, Other };
    Kind kind = Kind::Other;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string label() const; // "appended JPEG image", "appended MP4 video", ..., "trailing data"
};

// The label of an appended JPEG that is a gain map, removed or kept.
inline constexpr char GainMapLabel[] = "gain map JPEG";
// The label of a motion photo's video kept by choice.
inline constexpr char MotionVideoLabel[] = "motion photo MP4 video";

// A file holds at most this many recognised parts after its picture; what
// follows them is one Other part.
inline constexpr std::size_t MaxAppendedParts = 64;

// What a part is, by its first bytes: AppendedProbeSize of them are enough.
inline constexpr std::size_t AppendedProbeSize = 16;
AppendedPart::Kind appendedKind(const std::uint8_t *bytes, std::size_t size);

// The label of all that follows a picture's end as one part, by how it
// starts (where it is not cut into parts): "appended JPEG image",
// "appended PNG image", "appended MP4 video", otherwise "trailing data";
// a HEIF or AVIF file there is no video, and is trailing data.
std::string appendedLabel(const std::uint8_t *bytes, std::size_t size);

// Cuts [from, end of source) into parts, in order and contiguous: a JPEG
// stream up to its first EOI, a PNG up to its IEND chunk, an ISO box
// sequence starting with ftyp (HEIF/AVIF or video) up to its last box, and
// anything else, with all that follows it, as one Other part. A recognised
// file cut short runs to the end. Fails only when the source cannot be read.
std::error_code splitAppended(const ByteSource &source, std::uint64_t from, std::vector<AppendedPart> &parts);

// A motion photo's video after the picture's end (from): kept when the
// XMP announces one, the last appended part is an MP4 exactly as long as
// announced and ending the file, and the movie rules can clean it; then
// video is its plan in its own offsets. Otherwise kept is false and the
// video goes as any appended file. Fails only when the source cannot be read.
struct MotionVideo {
    bool kept = false;
    std::uint64_t offset = 0; // the video's place in the input
    std::uint64_t size = 0;
    Plan video;
};
std::error_code planMotionVideo(const ByteSource &source, std::uint64_t from, const MotionFacts &facts,
                                const PlanChoices &choices, MotionVideo &motion);

// The video's own plan, merged into the picture's at its place, its parts
// listed as the motion photo's video.
void mergeMotionVideo(MotionVideo &motion, Plan &plan);

} // namespace vantelle

#endif
