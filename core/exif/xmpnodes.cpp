/*
 * Builds a Node tree from an XMP packet in one forward pass. Reader::read keeps two stacks that
 * grow and shrink together: the elements still open, and the namespace declarations made on them.
 * Text goes to the innermost open element, a start tag adds a child to it, and names are resolved
 * by split once the tag's own declarations are known. Input it cannot follow ends the pass with
 * false, and root may then hold a partial tree.
 */
#include "exif/xmpnodes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantelle {

namespace {

constexpr char XmlUri[] = "http://www.w3.org/XML/1998/namespace";

// A hostile packet cannot nest or branch without end.
constexpr std::size_t MaxDepth = 64;
constexpr std::size_t MaxNodes = 20000;

// The colon is not an end, so a prefixed name is read whole and split cuts it later; the slash is
// one, so <a/> yields a.
bool isNameEnd(char c)
{
    return isSpace(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' || c == '\'';
}

// A tolerant reader of the XML subset XMP is written in: elements,
// attributes, text; processing instructions, comments, CDATA and
// declarations are skipped. Namespaces are resolved as it goes.
class Reader {
public:
    // One Reader serves one read: m_p and m_nodes are not reset.
    explicit Reader(std::string_view text) : m_s(text) {}

    bool read(Node &root)
    {
        root = Node();
        // These pointers reach into children vectors. A vector grows only while its owner is
        // innermost, when none of its own elements is open, so a reallocation leaves no pointer
        // here dangling.
        std::vector<Node *> open{&root};
        std::vector<std::vector<std::pair<std::string, std::string>>> scopes(1);
        scopes[0].push_back({"xml", XmlUri});
        while (m_p < m_s.size()) {
            if (m_s[m_p] != '<') {
                const std::size_t end = std::min(m_s.find('<', m_p), m_s.size());
                open.back()->text.append(m_s.substr(m_p, end - m_p));
                m_p = end;
                continue;
            }
            // The bare <! must come last: tried earlier, it would end a comment at the first >
            // inside it. A construct without its end swallows the rest of the text.
            if (skipOver("<?", "?>") || skipOver("<!--", "-->") || skipOver("<![CDATA[", "]]>")
                || skipOver("<!", ">"))
                continue;
            if (m_s.compare(m_p, 2, "</") == 0) {
                // The end tag's name is not compared: it closes the innermost element. With just
                // root on the stack there is nothing to close, and the packet fails.
                const std::size_t end = m_s.find('>', m_p);
                if (end == std::string_view::npos || open.size() < 2)
                    return false;
                m_p = end + 1;
                open.pop_back();
                scopes.pop_back();
                continue;
            }
            ++m_p;
            const std::string name = readName();
            if (name.empty())
                return false;
            std::vector<std::pair<std::string, std::string>> raw;
            bool closed = false;
            for (;;) {
                skipSpace();
                if (m_p >= m_s.size())
                    return false;
                if (m_s[m_p] == '>') {
                    ++m_p;
                    break;
                }
                if (m_s.compare(m_p, 2, "/>") == 0) {
                    m_p += 2;
                    closed = true;
                    break;
                }
                std::string attribute = readName();
                skipSpace();
                if (attribute.empty() || m_p >= m_s.size() || m_s[m_p] != '=')
                    return false;
                ++m_p;
                skipSpace();
                if (m_p >= m_s.size() || (m_s[m_p] != '"' && m_s[m_p] != '\''))
                    return false;
                // The value runs to the same quote that opened it, so a > or the other quote
                // inside is plain text.
                const std::size_t end = m_s.find(m_s[m_p], m_p + 1);
                if (end == std::string_view::npos)
                    return false;
                raw.push_back({std::move(attribute), std::string(m_s.substr(m_p + 1, end - m_p - 1))});
                m_p = end + 1;
            }
            // Root is on the stack too, so its size is the depth of the new element: level 64
            // passes, level 65 fails. Self-closed elements count as nodes.
            if (open.size() > MaxDepth || ++m_nodes > MaxNodes)
                return false;
            std::vector<std::pair<std::string, std::string>> scope;
            // Declarations are gathered first because one may stand after the attributes that use
            // it, and it also covers the element's own name.
            for (const auto &a : raw) {
                if (a.first == "xmlns")
                    scope.push_back({std::string(), a.second});
                else if (a.first.compare(0, 6, "xmlns:") == 0)
                    scope.push_back({a.first.substr(6), a.second});
            }
            scopes.push_back(std::move(scope));
            Node node;
            split(name, scopes, true, node.uri, node.local);
            for (const auto &a : raw) {
                if (a.first == "xmlns" || a.first.compare(0, 6, "xmlns:") == 0)
                    continue;
                Attribute attribute;
                split(a.first, scopes, false, attribute.uri, attribute.local);
                attribute.value = a.second;
                node.attributes.push_back(std::move(attribute));
            }
            open.back()->children.push_back(std::move(node));
            if (closed) {
                scopes.pop_back();
            } else {
                open.push_back(&open.back()->children.back());
            }
        }
        // An element left open makes the packet fail; empty text passes with an empty root.
        return open.size() == 1;
    }

private:
    bool skipOver(const char *start, const char *end)
    {
        if (m_s.compare(m_p, std::strlen(start), start) != 0)
            return false;
        const std::size_t at = m_s.find(end, m_p + std::strlen(start));
        m_p = at == std::string_view::npos ? m_s.size() : at + std::strlen(end);
        return true;
    }

    void skipSpace()
    {
        while (m_p < m_s.size() && isSpace(m_s[m_p]))
            ++m_p;
    }

    std::string readName()
    {
        const std::size_t start = m_p;
        while (m_p < m_s.size() && !isNameEnd(m_s[m_p]))
            ++m_p;
        return std::string(m_s.substr(start, m_p - start));
    }

    // A name's namespace by its prefix, innermost declaration first; an
    // unprefixed attribute has none.
    static void split(const std::string &name, const std::vector<std::vector<std::pair<std::string, std::string>>> &scopes,
                      bool element, std::string &uri, std::string &local)
    {
        const std::size_t colon = name.find(':');
        const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
        local = colon == std::string::npos ? name : name.substr(colon + 1);
        uri.clear();
        if (prefix.empty() && !element)
            return;
        // Searched from the back, so an inner declaration hides an outer one. An undeclared prefix
        // leaves uri empty and is not an error.
        for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
            for (const auto &declared : *scope) {
                if (declared.first == prefix) {
                    uri = declared.second;
                    return;
                }
            }
        }
    }

    std::string_view m_s;
    std::size_t m_p = 0;
    std::size_t m_nodes = 0;
};

} // namespace

bool readXmpNodes(std::string_view text, Node &root)
{
    Reader reader(text);
    return reader.read(root);
}

// Comparing the URI lets a packet choose its own prefix for a namespace.
bool is(const std::string &uri, const std::string &local, const char *wantUri, const char *wantLocal)
{
    return uri == wantUri && local == wantLocal;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimmed(const std::string &text)
{
    std::size_t a = 0;
    std::size_t b = text.size();
    // The a < b bound makes text of white space alone come out empty.
    while (a < b && isSpace(text[a]))
        ++a;
    while (b > a && isSpace(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

} // namespace vantelle
