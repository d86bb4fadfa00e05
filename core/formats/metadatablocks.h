// Where each format keeps its metadata blocks, for reading what they tell
// (disclosure.h). One locator per format, on the format's own scanner.
#ifndef VANTELLE_METADATABLOCKS_H
#define VANTELLE_METADATABLOCKS_H

#include "model/disclosure.h"

#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;

// JPEG: APP1 Exif and XMP, APP13 Photoshop resources, COM, the first APP2
// ICC_PROFILE, APP2 MPF.
std::error_code locateJpegBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks);
// PNG: eXIf, tEXt, zTXt, iTXt.
std::error_code locatePngBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks);
// The JPEG and PNG images appended after a picture's end (at from): their
// blocks, at their offsets in source.
std::error_code locateAppendedBlocks(const ByteSource &source, std::uint64_t from, std::vector<MetadataBlock> &blocks);
// WebP: EXIF and XMP chunks.
std::error_code locateWebpBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks);
// GIF: comment and plain text extensions and the XMP application extension.
std::error_code locateGifBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks);
// HEIF and AVIF: the Exif item and XMP items.
std::error_code locateHeifBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks);
// MP4, MOV, 3GP, M4V: the user data and metadata boxes of the movie and its
// tracks, and XMP (uuid boxes, QuickTime's XMP_ in udta).
std::error_code locateMovieBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks);

} // namespace vantelle

#endif
