/*
 * Builds a fresh XMP packet that carries only gain-map fields, and offers two cheap byte searches
 * that need no parsing. The source is read into a node tree, the tree is searched for
 * rdf:Description nodes, and each one is handed to a Writer that collects attributes and already
 * serialized child elements. The packet is put together last, because its namespace declarations
 * depend on what was collected. Names are matched by namespace URI, so the source's own prefixes
 * never reach the output. A source that can't be parsed, or that holds no kept field, gives an
 * empty string.
 */
#include "exif/gainmapxmp.h"

#include "exif/motionxmp.h"
#include "exif/xmpnodes.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace vantelle {

namespace {

constexpr char RdfUri[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char XmlUri[] = "http://www.w3.org/XML/1998/namespace";
constexpr char ContainerUri[] = "http://ns.google.com/photos/1.0/container/";
constexpr char ItemUri[] = "http://ns.google.com/photos/1.0/container/item/";

// The namespaces that stay, with the prefixes the packet is written with.
struct Namespace {
    const char *uri;
    const char *prefix;
};
// The order counts twice: packet() declares namespaces in this order, and mentionsGainMap takes
// the first entry as the hdrgm namespace. Writer also keeps pointers to these entries.
constexpr Namespace Kept[] = {
    {"http://ns.adobe.com/hdr-gain-map/1.0/", "hdrgm"},
    {ContainerUri, "Container"},
    {ItemUri, "Item"},
    {"http://ns.apple.com/HDRGainMap/1.0/", "HDRGainMap"},
    {"http://ns.apple.com/pixeldatainfo/1.0/", "apdi"},
};

// The packet wrapper readers expect around the XMP (a read-only packet).
constexpr char PacketBegin[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr char PacketEnd[] = "<?xpacket end=\"r\"?>";

// No gain-map description has more fields than this; a packet of thousands
// is cut here, so that looking for repeats stays cheap.
constexpr std::size_t MaxAttributes = 256;


const Namespace *keptNamespace(const std::string &uri)
{
    for (const Namespace &ns : Kept) {
        if (uri == ns.uri)
            return &ns;
    }
    // Null means the namespace is dropped. rdf and xml give null too, and Writer handles those two
    // apart.
    return nullptr;
}


// A container item's semantic: Item:Semantic as attribute or element.
std::string semanticOf(const Node &item)
{
    // The attribute form is looked for first, so it wins when an item carries both forms.
    for (const Attribute &a : item.attributes) {
        if (is(a.uri, a.local, ItemUri, "Semantic"))
            return trimmed(a.value);
    }
    for (const Node &child : item.children) {
        if (is(child.uri, child.local, ItemUri, "Semantic"))
            return trimmed(child.text);
    }
    return std::string();
}

// The semantic of the container item an rdf:li holds, as a child or as
// its own fields (rdf:parseType="Resource").
std::string itemSemantic(const Node &li)
{
    // The first Container:Item child decides, even when it has no semantic and the result is
    // empty.
    for (const Node &child : li.children) {
        if (is(child.uri, child.local, ContainerUri, "Item"))
            return semanticOf(child);
    }
    return semanticOf(li);
}

// Gathers fields from one or more descriptions and merges them into a single one. Call take() for
// each description first and packet() afterwards. The motion facts are held by pointer and must
// outlive the writer.
class Writer {
public:
    Writer(std::uint64_t gainMapLength, const MotionFacts *motion, std::uint64_t videoLength)
        : m_length(std::to_string(gainMapLength)), m_motion(motion), m_videoBytes(videoLength),
          m_videoLength(std::to_string(videoLength))
    {
    }

    // The kept fields of one rdf:Description.
    void take(const Node &description)
    {
        // When a field repeats across descriptions, the first value stays. The size test comes
        // before the search for repeats, so a full list ends that work. rdf:about has no kept
        // namespace and falls out here; packet() writes an empty one.
        for (const Attribute &a : description.attributes) {
            const Namespace *ns = keptNamespace(a.uri);
            if (ns == nullptr || m_attributes.size() >= MaxAttributes || hasAttribute(a))
                continue;
            m_attributes.push_back(a);
            use(ns);
        }
        for (const Node &child : description.children) {
            if (keptNamespace(child.uri) != nullptr)
                element(child, std::string(), 3);
        }
    }

    std::string packet() const
    {
        // Checked before any motion field is written, so a motion photo whose source has no kept
        // field still gives no packet.
        if (m_attributes.empty() && m_body.empty())
            return std::string();
        std::string out = PacketBegin;
        out += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"";
        out += RdfUri;
        out += "\">\n  <rdf:Description rdf:about=\"\"";
        for (const Namespace &ns : Kept) {
            // Only namespaces that were used are declared. The search compares addresses within
            // Kept, not URI text.
            if (std::find(m_used.begin(), m_used.end(), &ns) != m_used.end())
                out += "\n    xmlns:" + std::string(ns.prefix) + "=\"" + ns.uri + "\"";
        }
        // GCamera isn't in Kept, so the source's own GCamera fields are dropped and only those
        // made from the motion facts appear. Its prefix has to be declared here for them.
        if (m_motion != nullptr)
            out += "\n    xmlns:GCamera=\"" + std::string(GCameraUri) + "\"";
        for (const Attribute &a : m_attributes)
            out += "\n    " + qualified(a.uri, a.local) + "=\"" + quoted(a.value) + "\"";
        if (m_motion != nullptr)
            out += motionXmpFields(*m_motion, m_videoBytes);
        if (m_body.empty())
            return out + "/>\n </rdf:RDF>\n</x:xmpmeta>\n" + PacketEnd;
        return out + ">\n" + m_body + "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n" + PacketEnd;
    }

private:
    bool hasAttribute(const Attribute &a) const
    {
        return std::any_of(m_attributes.begin(), m_attributes.end(),
                           [&a](const Attribute &b) { return a.uri == b.uri && a.local == b.local; });
    }

    void use(const Namespace *ns)
    {
        if (std::find(m_used.begin(), m_used.end(), ns) == m_used.end())
            m_used.push_back(ns);
    }

    // Call this only for a URI that written() accepts; any other would come out with an empty
    // prefix, which isn't a valid XML name.
    static std::string qualified(const std::string &uri, const std::string &local)
    {
        if (uri == RdfUri)
            return "rdf:" + local;
        if (uri == XmlUri)
            return "xml:" + local;
        const Namespace *ns = keptNamespace(uri);
        return std::string(ns ? ns->prefix : "") + ":" + local;
    }

    static bool written(const std::string &uri)
    {
        return uri == RdfUri || uri == XmlUri || keptNamespace(uri) != nullptr;
    }

    // A value written between double quotes: a single-quoted source value
    // may hold a double quote.
    static std::string quoted(const std::string &value)
    {
        std::string out;
        for (char c : value) {
            // A bare double quote would end the value early, and XML doesn't allow a bare < in an
            // attribute value.
            if (c == '"')
                out += "&quot;";
            else if (c == '<')
                out += "&lt;";
            else
                out += c;
        }
        return out;
    }

    // One element and what it holds, in kept namespaces only; inside the
    // container directory, only the Primary and GainMap items.
    void element(const Node &node, const std::string &semantic, std::size_t depth)
    {
        // The whole subtree goes with the element, even if something deeper is in a kept
        // namespace.
        if (!written(node.uri))
            return;
        std::string itemSemantic = semantic;
        if (is(node.uri, node.local, RdfUri, "li")) {
            // The qualifier is needed because the local variable hides the function of the same
            // name. An item without a semantic is kept; one with an unknown semantic is dropped
            // with all it holds.
            itemSemantic = vantelle::itemSemantic(node);
            if (!itemSemantic.empty() && itemSemantic != "Primary" && itemSemantic != "GainMap"
                && !(itemSemantic == "MotionPhoto" && m_motion != nullptr))
                return;
        }
        // Set before the attributes are written, since Item:Length may be an attribute of this
        // very element. The value is also passed down, so that a child Item:Length element knows
        // which item it belongs to.
        if (is(node.uri, node.local, ContainerUri, "Item"))
            itemSemantic = semanticOf(node);
        if (const Namespace *ns = keptNamespace(node.uri))
            use(ns);
        const bool length = is(node.uri, node.local, ItemUri, "Length");
        // This covers Length as an element; the attribute loop below covers it as an attribute.
        // Both forms need the same treatment.
        if (length && itemSemantic == "Primary")
            return;
        const std::string indent(depth * 2, ' ');
        m_body += indent + "<" + qualified(node.uri, node.local);
        for (const Attribute &a : node.attributes) {
            // Other rdf attributes such as rdf:parseType stay, as the structure can't be read
            // correctly without them.
            if (!written(a.uri) || (a.uri == RdfUri && a.local == "about"))
                continue;
            std::string value = a.value;
            if (is(a.uri, a.local, ItemUri, "Length")) {
                if (itemSemantic == "Primary")
                    continue;
                // The source's length no longer counts: with Item:Length="1000" and a gain map of
                // 52340 bytes, "52340" is written.
                if (itemSemantic == "GainMap")
                    value = m_length;
                if (itemSemantic == "MotionPhoto")
                    value = m_videoLength;
            }
            // An attribute may come from a different namespace than its element, so it has to be
            // marked as used on its own or its prefix would go undeclared.
            if (const Namespace *ns = keptNamespace(a.uri))
                use(ns);
            m_body += " " + qualified(a.uri, a.local) + "=\"" + quoted(value) + "\"";
        }
        std::string text = trimmed(node.text);
        if (length && itemSemantic == "GainMap")
            text = m_length;
        else if (length && itemSemantic == "MotionPhoto")
            text = m_videoLength;
        // The children first: an element whose children all go is written
        // empty, as it reads back.
        std::string children;
        // Parks the output so far in children and leaves m_body empty for the recursive calls to
        // append to. The second swap restores the output and leaves the children's text in
        // children.
        std::swap(children, m_body);
        for (const Node &child : node.children)
            element(child, itemSemantic, depth + 1);
        std::swap(children, m_body);
        if (children.empty() && text.empty()) {
            m_body += "/>\n";
            return;
        }
        if (children.empty()) {
            m_body += ">" + text + "</" + qualified(node.uri, node.local) + ">\n";
            return;
        }
        // When children were written, the element's own text is left out.
        m_body += ">\n" + children + indent + "</" + qualified(node.uri, node.local) + ">\n";
    }

    std::string m_length;
    const MotionFacts *m_motion; // the motion photo whose video stays, or none
    std::uint64_t m_videoBytes;
    std::string m_videoLength;
    std::vector<Attribute> m_attributes;
    // Points into Kept, each entry at most once.
    std::vector<const Namespace *> m_used;
    // Serialized child elements of the merged description. element() also borrows it as scratch
    // space while it recurses.
    std::string m_body;
};

// Descends until it meets an rdf:Description, whatever wraps it. It doesn't look for more inside
// one, since nested descriptions are written by Writer::element as part of their parent.
void takeDescriptions(const Node &node, Writer &writer)
{
    for (const Node &child : node.children) {
        if (is(child.uri, child.local, RdfUri, "Description"))
            writer.take(child);
        else
            takeDescriptions(child, writer);
    }
}

bool contains(const std::uint8_t *xmp, std::size_t size, std::string_view what)
{
    // The null test comes first because a string_view must not be built over a null pointer with a
    // nonzero size.
    if (xmp == nullptr)
        return false;
    const std::string_view text(reinterpret_cast<const char *>(xmp), size);
    return text.find(what) != std::string_view::npos;
}

} // namespace

bool mentionsGainMap(const std::uint8_t *xmp, std::size_t size)
{
    return contains(xmp, size, Kept[0].uri) || contains(xmp, size, "http://ns.apple.com/HDRGainMap/1.0/")
        || contains(xmp, size, "aux:hdrgainmap");
}

bool listsGainMapItem(const std::uint8_t *xmp, std::size_t size)
{
    // The patterns start at the local name, so they match under any prefix:
    // Item:Semantic="GainMap" is found by the first one. The third matches the element form.
    return contains(xmp, size, "Semantic=\"GainMap\"") || contains(xmp, size, "Semantic='GainMap'")
        || contains(xmp, size, "Semantic>GainMap<");
}

std::string gainMapXmp(const std::uint8_t *xmp, std::size_t size, std::uint64_t gainMapLength,
                       const MotionFacts *motion, std::uint64_t videoLength)
{
    if (xmp == nullptr)
        return std::string();
    Node root;
    if (!readXmpNodes(std::string_view(reinterpret_cast<const char *>(xmp), size), root))
        return std::string();
    // Every description goes into one writer, so fields spread over several end up in one packet.
    Writer writer(gainMapLength, motion, videoLength);
    takeDescriptions(root, writer);
    return writer.packet();
}

} // namespace vantelle
