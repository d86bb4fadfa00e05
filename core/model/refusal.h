// Why the planner refuses a file: a kind, one per distinct reason, and the
// one thing that varies in it (a marker, a chunk or box type, a count), if
// anything. The kind decides the CleanError (Damaged: cleaning would cut into
// the image; Unsupported: a structure the cleaner does not handle) and the
// English words; front ends in other languages translate by the kind.
#ifndef VANTELLE_REFUSAL_H
#define VANTELLE_REFUSAL_H

#include "model/cleanerror.h"

#include <string>

namespace vantelle {

// "{}" below stands for the subject.
enum class RefusalKind {
    None = 0,
    // Damaged, any format
    PartPastEndOfFile,       // "{} runs past the end of the file" (a JPEG marker, a GIF block)
    ChunkPastEndOfFile,      // "{} chunk runs past the end of the file"
    BoxPastEndOfFile,        // "{} box runs past the end of the file"
    TooManySegments,
    TooManyChunks,
    TooManyBlocks,
    TooManyBoxes,
    TooManyPieces,           // "too many items": a HEIF whose plan would need too many pieces
    // Damaged, JPEG
    PartOverScan,            // "{} runs over the image's scan"
    PartOverFrameHeader,     // "{} runs over the image's frame header"
    // Damaged, PNG and WebP
    ChunkTypeNotLetters,
    ChunkTypeNotCharacters,
    RiffSizeBelowHeader,
    RiffSizeInsideChunkHeader,
    RiffEndsBeforeImage,
    Vp8xTooShort,
    ChunkPastRiffEnd,        // "{} chunk runs past the end of the RIFF chunk"
    ChunkPastFrameEnd,       // "{} chunk runs past the end of its frame"
    RiffSizeWouldNotFit,
    // Damaged, GIF
    UnknownBlockType,        // "unknown block type 0x{}"
    GraphicControlTooLong,   // "graphic control of {} bytes, not 4"
    GraphicControlContinued, // "graphic control of {} bytes, followed by more"
    LoopCountsDiffer,        // "{} loop counts differ"
    // Damaged, HEIF
    DuplicateItemId,         // "two items with ID {}"
    PitmUnknownItem,
    ReferenceUnknownItem,    // "{} reference names an unknown item"
    IlocUnknownItem,
    IpmaUnknownItem,
    IpmaUnknownProperty,
    ItemDataPastEndOfFile,
    ItemDataPastIdat,
    BoxTooShort,             // "{} box is too short"
    CountPastBox,            // "{} count runs past its box"
    EntryPastBox,            // "{} entry runs past its box"
    IlocOffsetOverflows,
    ReferencePastBox,        // "{} reference runs past its box"
    GroupPastBox,            // "{} group runs past its box"
    BoxHeaderCutShortInMeta,
    BoxPastParent,           // "{} box runs past its parent"
    StrayBytesAtEnd,         // "{} stray bytes at the end of the file"
    BoxHeaderCutShort,       // "{} box header cut short"
    BoxShorterThanHeader,    // "{} box is shorter than its header"
    // Unsupported, HEIF
    FtypNotFirst,
    NoMetaBox,
    SeveralMetaBoxes,
    PrimaryNotPicture,
    PictureFromRemovedItem,
    GroupHoldsRemovedItem,
    ExtentWithoutLength,
    DataAfterSecondFtyp,
    RemovedItemSharesBytes,
    DataAcrossBoxes,
    DataInsideBox,           // "item data inside {}"
    OffsetCannotMove,
    MetaPartsOverlap,
    PictureDescribesItem,    // "picture item {} describes another item"
    ItemType,                // "item type {}"
    MetaVersion,             // "meta box version {}"
    TwoBoxesInMeta,          // "two {} boxes in meta"
    BoxInMeta,               // "{} box in meta"
    MetaWithoutParts,
    HandlerNotPict,          // "meta handler {} is not pict"
    IlocVersion,             // "iloc version {}"
    IlocFieldSize,           // "iloc field size {}"
    TooManyItems,
    TooManyExtents,
    ConstructedItem,         // "item data built from other items (construction method {})"
    BoxInIinf,               // "{} box in iinf"
    IinfOverCount,
    InfeVersion,             // "infe version {}"
    ProtectedItem,
    IrefVersion,             // "iref version {}"
    TooManyReferences,
    ReferenceWithTail,       // "{} reference with bytes after its list"
    TwoIpcoBoxes,
    BoxInIprp,               // "{} box in iprp"
    TooManyProperties,
    TooManyAssociations,
    TwoDrefBoxes,
    DataReferenceType,       // "data reference of type {}"
    DataInOtherFile,
    DataReferenceToOtherFile,
    LargeBoxInMeta,          // "64-bit box size in meta"
    BoxWithoutSizeInMeta,    // "{} box without a size in meta"
    MetaWithout32BitSize,
    MetaTooLarge,
    // Damaged, movies
    NoMoovBox,
    ChunkOutsideMdat,        // "a chunk of track {} lies outside mdat"
    ChunksOverlap,           // "chunks of tracks {} overlap"
    SampleTablesDisagree,    // "the sample tables of track {} disagree"
    // Unsupported, movies
    FragmentedMovie,
    MoovTooLarge,
    SeveralMoovBoxes,
    CompressedMoov,
    BoxWithoutSizeInMoov,    // "{} box without a size in moov"
    TwoBoxesInTrack,         // "two {} boxes in a track"
    ChunkSizesUnknown,       // "chunk sizes of track {} unknown (1-byte samples)"
    CleanedMovieUnknown,     // "the cleaned movie would not be recognised ({} box)"
    // CannotRead
    OutOfMemory,
};

// The last kind, for tables that cover them all.
constexpr RefusalKind LastRefusalKind = RefusalKind::OutOfMemory;

// What kind means: Damaged, Unsupported or CannotRead (None for None).
CleanError refusalError(RefusalKind kind);
// The English words of kind, "{}" standing for the subject.
const char *refusalPattern(RefusalKind kind);

struct Refusal {
    RefusalKind kind = RefusalKind::None;
    std::string subject; // what varies in the reason, e.g. "APP1", "iloc", "12"

    Refusal() = default;
    Refusal(RefusalKind k, std::string what = std::string()) : kind(k), subject(std::move(what)) {}

    explicit operator bool() const { return kind != RefusalKind::None; }
    CleanError error() const { return refusalError(kind); }
    // The reason in English, as the command line prints it after "damaged: ";
    // empty for None.
    std::string text() const;
    // Keeps the first reason: later ones follow from it.
    void set(RefusalKind k, std::string what = std::string())
    {
        if (kind == RefusalKind::None) {
            kind = k;
            subject = std::move(what);
        }
    }
};

} // namespace vantelle

#endif
