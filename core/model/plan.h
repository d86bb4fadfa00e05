// The cleaning plan of one file: what the cleaned file is made of, and what
// was left out. Cleaning, the dry-run listing and the pipe all follow the
// same plan, so they cannot disagree.
#ifndef VANTELLE_PLAN_H
#define VANTELLE_PLAN_H

#include "model/format.h"
#include "model/refusal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;

// One piece of the output: a byte range of the input, or bytes the plan
// makes itself in place of a range of the input (a segment written shorter).
struct Piece {
    std::uint64_t offset = 0;        // the input range the piece is, or stands for
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes; // made bytes; empty for a range of the input
    bool made() const { return !bytes.empty(); }
    std::uint64_t outputSize() const { return made() ? bytes.size() : size; }
};

// One part of the input that the output leaves out.
struct RemovedPart {
    std::string label; // "APP1 Exif", "tEXt", "trailing data", ...
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// One part the user's choices keep from the input, or write anew in the
// output: "APP2 ICC_PROFILE" kept, "Exif orientation 6" written.
struct KeptPart {
    enum class How : std::uint8_t { Kept, Written };
    How how = How::Kept;
    std::string label;
    std::uint64_t offset = 0; // where it is, or is written, in the input
    std::uint64_t size = 0;   // its bytes in the output
};

struct PlanChoices {
    // Keep how the picture is to be turned: an Exif orientation of 2 to 8
    // is written into a new, minimal Exif holding nothing else.
    bool keepOrientation = false;
    // Keep the colour space: ICC profiles (JPEG APP2, PNG iCCP) and PNG's
    // colour chunks stay; an Adobe RGB declared only in Exif is written into
    // the minimal Exif.
    bool keepColour = false;
    // Keep a JPEG's HDR rendition: its gain-map image stays, cleaned by these
    // same rules, with what a decoder needs to find and apply it (the MPF
    // index rewritten, the gain-map XMP fields written anew, an ISO 21496-1
    // segment as it is).
    bool keepHdr = false;
    // Keep when the photo was taken: DateTimeOriginal with its offset and
    // fraction of a second, from the Exif, or else from the XMP or IPTC
    // date, written into the minimal Exif.
    bool keepDate = false;
    // Keep who made the photo and its rights: Artist and Copyright written
    // into the minimal Exif, and dc:creator, dc:rights and the xmpRights
    // fields into a new, minimal XMP where the format carries XMP.
    bool keepCredit = false;
    // Keep a motion photo's video: the MP4 a JPEG's XMP announces at the
    // end of the file stays, cleaned by the movie rules, with a new, minimal
    // XMP that tells a gallery where it is.
    bool keepMotion = false;
};

// Told by a planner, while it still reads, how the output it is making
// begins: what the copy of a large file may write before the plan is done.
// Only a guess the final plan is checked against (copybehind.h): a planner
// may still refuse the file or change what it told.
class PlanWatch {
public:
    virtual ~PlanWatch() = default;
    // How many bytes of kept data the planner reads between two calls.
    virtual std::uint64_t step() const = 0;
    // The output so far: pieces, then the input bytes [from, to), read
    // through and kept as they are.
    virtual void settled(const std::vector<Piece> &pieces, std::uint64_t from, std::uint64_t to) = 0;
};

struct Plan {
    // A hostile file can alternate kept and removed parts by the million.
    // The list of removed parts stops at MaxListedParts; one last entry then
    // sums up the rest ("N more parts"). A file that needs more than
    // MaxPieces pieces is refused as damaged: no real image comes near.
    static constexpr std::size_t MaxListedParts = 10000;
    static constexpr std::size_t MaxPieces = 100000;

    Format format = Format::Unknown;
    std::vector<Piece> pieces;        // the output, in order
    std::vector<RemovedPart> removed; // in file order; see MaxListedParts
    std::uint64_t foldedParts = 0;    // how many parts the last entry of removed sums up
    std::uint64_t foldedEnd = 0;      // where the last of them ends in the input
    std::uint64_t inputSize = 0;
    // What the choices keep or write, in file order; at most MaxListedParts,
    // the rest only counted in unlistedKept.
    std::vector<KeptPart> kept;
    std::uint64_t unlistedKept = 0;
    // Why planning failed when makePlan returns its CleanError (Damaged,
    // Unsupported, or CannotRead for want of memory); none on success and on
    // a read error, whose own code says it.
    Refusal refusal;
    // Told of the output while it is planned; null for nobody. A plan made
    // for a part of the file (a gain map) or made again has none.
    PlanWatch *watch = nullptr;

    std::uint64_t outputSize() const;
    std::uint64_t removedSize() const;
    // How many parts the input loses, the folded ones included.
    std::uint64_t removedCount() const;
    // Appends a range of the input, joined to the last piece when adjacent.
    void keep(std::uint64_t offset, std::uint64_t size);
    // Appends bytes written in place of the input range [offset, offset + size).
    void make(std::vector<std::uint8_t> bytes, std::uint64_t offset, std::uint64_t size);
    void remove(std::string label, std::uint64_t offset, std::uint64_t size);
    // Notes a part the choices keep or write (the piece itself is planned
    // by keep() or make()).
    void note(KeptPart::How how, std::string label, std::uint64_t offset, std::uint64_t size);
    // Records why the file is refused and returns the error that goes with it.
    std::error_code refuse(Refusal why);
};


} // namespace vantelle

#endif
