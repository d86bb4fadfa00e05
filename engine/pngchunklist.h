#ifndef VANTELLE_PNGCHUNKLIST_H
#define VANTELLE_PNGCHUNKLIST_H

#include "elementlist.h"
#include "pngscan.h"

struct PngFormat {
    using Element = png::Element;
    static bool isStream(const std::uint8_t *d, std::size_t n) { return png::isPngStream(d, n); }
    static std::vector<Element> scan(const std::uint8_t *d, std::size_t n) { return png::scan(d, n); }
    static bool keep(const std::uint8_t *d, std::size_t n, const Element &e) { return png::keep(d, n, e); }
    static std::string describe(const std::uint8_t *d, std::size_t n, const Element &e) { return png::describe(d, n, e); }
};

// A PNG file as its signature and chunks: ancillary chunks go, except those
// needed to show the pixels (transparency, animation frames).
using PngChunkList = ElementList<PngFormat>;

#endif
