#ifndef VANTELLE_JPEGSEGMENTLIST_H
#define VANTELLE_JPEGSEGMENTLIST_H

#include "elementlist.h"
#include "jpegscan.h"

struct JpegFormat {
    using Element = jpeg::Element;
    static bool isStream(const std::uint8_t *d, std::size_t n) { return jpeg::isJpegStream(d, n); }
    static std::vector<Element> scan(const std::uint8_t *d, std::size_t n) { return jpeg::scan(d, n); }
    static bool keep(const std::uint8_t *d, std::size_t n, const Element &e) { return jpeg::keep(d, n, e); }
    static std::string describe(const std::uint8_t *d, std::size_t n, const Element &e) { return jpeg::describe(d, n, e); }
};

// A JPEG file as markers, segments and entropy-coded runs: application,
// extension and comment segments and trailing data go, the image stays.
using JpegSegmentList = ElementList<JpegFormat>;

#endif
