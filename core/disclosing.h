// Reading what a file gives away: its format's metadata blocks located, then
// each block read by its kind.
#ifndef VANTELLE_DISCLOSING_H
#define VANTELLE_DISCLOSING_H

#include "model/disclosure.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;
struct Plan;

// The blocks of source, read as format. At most MaxBlocks are listed. Fails
// only when the source cannot be read.
std::error_code locateMetadata(const ByteSource &source, Format format, std::vector<MetadataBlock> &blocks);

// Reads the telling fields of the blocks into disclosure. Each block is read
// up to MaxBlockRead bytes, all of them up to MaxDisclosureRead. Fails only
// when the source cannot be read.
inline constexpr std::size_t MaxBlockRead = 1 << 20;
inline constexpr std::uint64_t MaxDisclosureRead = 16 << 20;
std::error_code readDisclosure(const ByteSource &source, const std::vector<MetadataBlock> &blocks,
                               Disclosure &disclosure);

// All of it for a planned file: its blocks, their fields, and what the plan removes.
std::error_code disclose(const ByteSource &source, const Plan &plan, Disclosure &disclosure);

} // namespace vantelle

#endif
