#include "model/refusal.h"

#include <cstddef>

namespace vantelle {

namespace {

struct RefusalWords {
    RefusalKind kind;
    CleanError error;
    const char *pattern;
};

constexpr CleanError D = CleanError::Damaged;
constexpr CleanError U = CleanError::Unsupported;

// The one table of the reasons' English words, in the order of RefusalKind.
constexpr RefusalWords Table[] = {
    {RefusalKind::None, CleanError::None, ""},
    {RefusalKind::PartPastEndOfFile, D, "{} runs past the end of the file"},
    {RefusalKind::ChunkPastEndOfFile, D, "{} chunk runs past the end of the file"},
    {RefusalKind::BoxPastEndOfFile, D, "{} box runs past the end of the file"},
    {RefusalKind::TooManySegments, D, "too many segments"},
    {RefusalKind::TooManyChunks, D, "too many chunks"},
    {RefusalKind::TooManyBlocks, D, "too many blocks"},
    {RefusalKind::TooManyBoxes, D, "too many boxes"},
    {RefusalKind::TooManyPieces, D, "too many items"},
    {RefusalKind::PartOverScan, D, "{} runs over the image's scan"},
    {RefusalKind::PartOverFrameHeader, D, "{} runs over the image's frame header"},
    {RefusalKind::ChunkTypeNotLetters, D, "chunk type is not four letters"},
    {RefusalKind::ChunkTypeNotCharacters, D, "chunk type is not four characters"},
    {RefusalKind::RiffSizeBelowHeader, D, "RIFF size is smaller than its header"},
    {RefusalKind::RiffSizeInsideChunkHeader, D, "RIFF size ends inside a chunk header"},
    {RefusalKind::RiffEndsBeforeImage, D, "RIFF chunk ends before the image"},
    {RefusalKind::Vp8xTooShort, D, "VP8X chunk is too short"},
    {RefusalKind::ChunkPastRiffEnd, D, "{} chunk runs past the end of the RIFF chunk"},
    {RefusalKind::ChunkPastFrameEnd, D, "{} chunk runs past the end of its frame"},
    {RefusalKind::RiffSizeWouldNotFit, D, "RIFF size would not fit"},
    {RefusalKind::UnknownBlockType, D, "unknown block type 0x{}"},
    {RefusalKind::GraphicControlTooLong, D, "graphic control of {} bytes, not 4"},
    {RefusalKind::GraphicControlContinued, D, "graphic control of {} bytes, followed by more"},
    {RefusalKind::LoopCountsDiffer, D, "{} loop counts differ"},
    {RefusalKind::DuplicateItemId, D, "two items with ID {}"},
    {RefusalKind::PitmUnknownItem, D, "pitm names an unknown item"},
    {RefusalKind::ReferenceUnknownItem, D, "{} reference names an unknown item"},
    {RefusalKind::IlocUnknownItem, D, "iloc names an unknown item, or one item twice"},
    {RefusalKind::IpmaUnknownItem, D, "ipma names an unknown item"},
    {RefusalKind::IpmaUnknownProperty, D, "ipma names an unknown property"},
    {RefusalKind::ItemDataPastEndOfFile, D, "item data runs past the end of the file"},
    {RefusalKind::ItemDataPastIdat, D, "item data runs past the end of idat"},
    {RefusalKind::BoxTooShort, D, "{} box is too short"},
    {RefusalKind::CountPastBox, D, "{} count runs past its box"},
    {RefusalKind::EntryPastBox, D, "{} entry runs past its box"},
    {RefusalKind::IlocOffsetOverflows, D, "iloc offset overflows"},
    {RefusalKind::ReferencePastBox, D, "{} reference runs past its box"},
    {RefusalKind::GroupPastBox, D, "{} group runs past its box"},
    {RefusalKind::BoxHeaderCutShortInMeta, D, "box header cut short in meta"},
    {RefusalKind::BoxPastParent, D, "{} box runs past its parent"},
    {RefusalKind::StrayBytesAtEnd, D, "{} stray bytes at the end of the file"},
    {RefusalKind::BoxHeaderCutShort, D, "{} box header cut short"},
    {RefusalKind::BoxShorterThanHeader, D, "{} box is shorter than its header"},
    {RefusalKind::FtypNotFirst, U, "ftyp is not the first box"},
    {RefusalKind::NoMetaBox, U, "no meta box"},
    {RefusalKind::SeveralMetaBoxes, U, "more than one meta box"},
    {RefusalKind::PrimaryNotPicture, U, "the primary item is not a picture"},
    {RefusalKind::PictureFromRemovedItem, U, "a kept picture is made of a removed item"},
    {RefusalKind::GroupHoldsRemovedItem, U, "an entity group holds a removed item"},
    {RefusalKind::ExtentWithoutLength, U, "item extent without a length"},
    {RefusalKind::DataAfterSecondFtyp, U, "item data after a second ftyp box"},
    {RefusalKind::RemovedItemSharesBytes, U, "a removed item shares bytes with another item"},
    {RefusalKind::DataAcrossBoxes, U, "item data across box boundaries"},
    {RefusalKind::DataInsideBox, U, "item data inside {}"},
    {RefusalKind::OffsetCannotMove, U, "an item's offset cannot be moved"},
    {RefusalKind::MetaPartsOverlap, U, "meta box whose parts overlap"},
    {RefusalKind::PictureDescribesItem, U, "picture item {} describes another item"},
    {RefusalKind::ItemType, U, "item type {}"},
    {RefusalKind::MetaVersion, U, "meta box version {}"},
    {RefusalKind::TwoBoxesInMeta, U, "two {} boxes in meta"},
    {RefusalKind::BoxInMeta, U, "{} box in meta"},
    {RefusalKind::MetaWithoutParts, U, "meta box without hdlr, iinf or iloc"},
    {RefusalKind::HandlerNotPict, U, "meta handler {} is not pict"},
    {RefusalKind::IlocVersion, U, "iloc version {}"},
    {RefusalKind::IlocFieldSize, U, "iloc field size {}"},
    {RefusalKind::TooManyItems, U, "too many items"},
    {RefusalKind::TooManyExtents, U, "too many item extents"},
    {RefusalKind::ConstructedItem, U, "item data built from other items (construction method {})"},
    {RefusalKind::BoxInIinf, U, "{} box in iinf"},
    {RefusalKind::IinfOverCount, U, "more boxes in iinf than its count"},
    {RefusalKind::InfeVersion, U, "infe version {}"},
    {RefusalKind::ProtectedItem, U, "protected item"},
    {RefusalKind::IrefVersion, U, "iref version {}"},
    {RefusalKind::TooManyReferences, U, "too many references"},
    {RefusalKind::ReferenceWithTail, U, "{} reference with bytes after its list"},
    {RefusalKind::TwoIpcoBoxes, U, "two ipco boxes in iprp"},
    {RefusalKind::BoxInIprp, U, "{} box in iprp"},
    {RefusalKind::TooManyProperties, U, "too many properties"},
    {RefusalKind::TooManyAssociations, U, "too many property associations"},
    {RefusalKind::TwoDrefBoxes, U, "two dref boxes in dinf"},
    {RefusalKind::DataReferenceType, U, "data reference of type {}"},
    {RefusalKind::DataInOtherFile, U, "item data in another file"},
    {RefusalKind::DataReferenceToOtherFile, U, "data reference to another file"},
    {RefusalKind::LargeBoxInMeta, U, "64-bit box size in meta"},
    {RefusalKind::BoxWithoutSizeInMeta, U, "{} box without a size in meta"},
    {RefusalKind::MetaWithout32BitSize, U, "meta box without a 32-bit size"},
    {RefusalKind::MetaTooLarge, U, "meta box larger than 16 MiB"},
    {RefusalKind::NoMoovBox, D, "no moov box"},
    {RefusalKind::ChunkOutsideMdat, D, "a chunk of track {} lies outside mdat"},
    {RefusalKind::ChunksOverlap, D, "chunks of tracks {} overlap"},
    {RefusalKind::SampleTablesDisagree, D, "the sample tables of track {} disagree"},
    {RefusalKind::FragmentedMovie, U, "fragmented movie (moof boxes)"},
    {RefusalKind::MoovTooLarge, U, "moov box larger than 64 MiB"},
    {RefusalKind::SeveralMoovBoxes, U, "more than one moov box"},
    {RefusalKind::CompressedMoov, U, "compressed moov box"},
    {RefusalKind::BoxWithoutSizeInMoov, U, "{} box without a size in moov"},
    {RefusalKind::TwoBoxesInTrack, U, "two {} boxes in a track"},
    {RefusalKind::ChunkSizesUnknown, U, "chunk sizes of track {} unknown (1-byte samples)"},
    {RefusalKind::CleanedMovieUnknown, U, "the cleaned movie would not be recognised ({} box)"},
    {RefusalKind::OutOfMemory, CleanError::CannotRead, "out of memory"},
};

constexpr std::size_t KindCount = std::size_t(LastRefusalKind) + 1;
static_assert(sizeof(Table) / sizeof(Table[0]) == KindCount, "one row for every RefusalKind");

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < KindCount; ++i) {
        if (std::size_t(Table[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(inOrder(), "the rows follow RefusalKind");

const RefusalWords &rowOf(RefusalKind kind)
{
    const std::size_t i = std::size_t(kind);
    return i < KindCount ? Table[i] : Table[0];
}

} // namespace

CleanError refusalError(RefusalKind kind)
{
    return rowOf(kind).error;
}

const char *refusalPattern(RefusalKind kind)
{
    return rowOf(kind).pattern;
}

std::string Refusal::text() const
{
    std::string text(refusalPattern(kind));
    const std::size_t at = text.find("{}");
    if (at != std::string::npos)
        text.replace(at, 2, subject);
    return text;
}

} // namespace vantelle
