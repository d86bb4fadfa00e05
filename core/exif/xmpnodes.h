// XMP read as a tree of elements with their namespaces resolved, for the
// readers that take a few fields out of a packet (gain map, motion photo).
#ifndef VANTELLE_XMPNODES_H
#define VANTELLE_XMPNODES_H

#include <string>
#include <string_view>
#include <vector>

namespace vantelle {

struct Attribute {
    std::string uri;
    std::string local;
    std::string value; // as written, entities and all
};

struct Node {
    std::string uri;
    std::string local;
    std::vector<Attribute> attributes;
    std::vector<Node> children;
    std::string text;
};

// A tolerant reader of the XML subset XMP is written in: elements,
// attributes, text; processing instructions, comments, CDATA and
// declarations are skipped. False for what a reader would not take, or
// nests or branches past a bound.
bool readXmpNodes(std::string_view text, Node &root);

bool is(const std::string &uri, const std::string &local, const char *wantUri, const char *wantLocal);
bool isSpace(char c);
// Without the white space around it.
std::string trimmed(const std::string &text);

} // namespace vantelle

#endif
