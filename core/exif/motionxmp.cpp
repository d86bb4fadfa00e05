/*
 * Turns the video announcement in an XMP packet into MotionFacts, and writes a new announcement
 * from such facts. Reading goes down the node tree to the first rdf:Description that announces a
 * usable video and takes the fields from that description alone. Writing uses the length its
 * caller passes, not the one in the facts. motionXmp builds on motionXmpFields and adds the
 * directory, so the attributes and the directory state the same length.
 */
#include "exif/motionxmp.h"

#include "exif/xmpnodes.h"

#include <string_view>
#include <vector>

namespace vantelle {

namespace {

constexpr char RdfUri[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char *CameraUri = GCameraUri;
constexpr char ContainerUri[] = "http://ns.google.com/photos/1.0/container/";
constexpr char ItemUri[] = "http://ns.google.com/photos/1.0/container/item/";

// Larger sizes are no video a photo carries, and keep sums far from overflow.
constexpr std::uint64_t MaxLength = std::uint64_t(1) << 48;

// A field of a description or item: as an attribute, else as a child element.
bool field(const Node &node, const char *uri, const char *local, std::string &value)
{
    // A field that is present but empty still returns true. value is left untouched when the field
    // is absent.
    for (const Attribute &a : node.attributes) {
        if (is(a.uri, a.local, uri, local)) {
            value = trimmed(a.value);
            return true;
        }
    }
    for (const Node &child : node.children) {
        if (is(child.uri, child.local, uri, local)) {
            value = trimmed(child.text);
            return true;
        }
    }
    return false;
}

// A decimal number of at most 15 digits: a length or an offset.
bool number(const std::string &text, std::uint64_t &value)
{
    // 15 digits cannot overflow 64 bits, but they can exceed MaxLength, 281474976710656, which has
    // 15 digits itself; hence the last comparison. value may be overwritten even when the result
    // is false.
    if (text.empty() || text.size() > 15)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value <= MaxLength;
}

// An optional minus and digits, 20 characters at most, which has room for "-9223372036854775808".
// The text is kept unconverted, and with these characters alone it needs no escaping when
// motionXmpFields puts it in an attribute.
bool timestamp(const std::string &text)
{
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digits || text.size() > 20)
        return false;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// The item an rdf:li of the directory holds: its Container:Item child, or
// the li itself when its fields are its own (rdf:parseType="Resource").
const Node &itemOf(const Node &li)
{
    for (const Node &child : li.children) {
        if (is(child.uri, child.local, ContainerUri, "Item"))
            return child;
    }
    return li;
}

// The directory's last item, when it is the video: its length, padding none.
bool directoryVideo(const Node &description, std::uint64_t &length)
{
    for (const Node &directory : description.children) {
        if (!is(directory.uri, directory.local, ContainerUri, "Directory"))
            continue;
        for (const Node &seq : directory.children) {
            if (!is(seq.uri, seq.local, RdfUri, "Seq"))
                continue;
            // The first rdf:Seq found in a directory decides; later ones are not looked at.
            const Node *last = nullptr;
            for (const Node &li : seq.children) {
                if (is(li.uri, li.local, RdfUri, "li"))
                    last = &li;
            }
            if (last == nullptr)
                return false;
            const Node &item = itemOf(*last);
            std::string semantic;
            std::string text;
            std::string padding;
            std::uint64_t pad = 0;
            // length is written before the padding is checked, so it means something only when the
            // function returns true.
            if (!field(item, ItemUri, "Semantic", semantic) || semantic != "MotionPhoto"
                || !field(item, ItemUri, "Length", text) || !number(text, length) || length == 0)
                return false;
            // A missing Padding counts as zero; one that is no number refuses the video.
            return !field(item, ItemUri, "Padding", padding) || (number(padding, pad) && pad == 0);
        }
    }
    return false;
}

void readDescriptions(const Node &node, MotionFacts &facts)
{
    for (const Node &child : node.children) {
        // The recursive call below may have set the kind, so this also ends the search in the
        // levels above.
        if (facts.kind != MotionFacts::Kind::None)
            return;
        // Other nodes are searched through, but a Description is not searched for further ones
        // nested in it.
        if (!is(child.uri, child.local, RdfUri, "Description")) {
            readDescriptions(child, facts);
            continue;
        }
        std::string flag;
        std::string text;
        std::uint64_t length = 0;
        // The directory form is tried first. If its flag is set but the directory is unusable, the
        // MicroVideo fields can still name the video; as the video ends the file, their offset
        // from the end is its length.
        if (field(child, CameraUri, "MotionPhoto", flag) && flag == "1" && directoryVideo(child, length)) {
            facts.kind = MotionFacts::Kind::MotionPhoto;
            facts.videoLength = length;
        } else if (field(child, CameraUri, "MicroVideo", flag) && flag == "1"
                   && field(child, CameraUri, "MicroVideoOffset", text) && number(text, length) && length > 0) {
            facts.kind = MotionFacts::Kind::MicroVideo;
            facts.videoLength = length;
        } else {
            continue;
        }
        if (field(child, CameraUri, "MotionPhotoPresentationTimestampUs", text) && timestamp(text))
            facts.timestampUs = text;
        // flag may still hold the value of MotionPhoto, so the field is read afresh.
        facts.microVideo = field(child, CameraUri, "MicroVideo", flag) && flag == "1";
    }
}

} // namespace

MotionFacts readMotionXmp(const std::uint8_t *xmp, std::size_t size)
{
    MotionFacts facts;
    Node root;
    if (xmp == nullptr || !readXmpNodes(std::string_view(reinterpret_cast<const char *>(xmp), size), root))
        return facts;
    readDescriptions(root, facts);
    return facts;
}

std::string motionXmpFields(const MotionFacts &source, std::uint64_t videoLength)
{
    // Each attribute begins with a line break and the string ends without one, so it can be
    // appended directly behind another attribute.
    std::string out = "\n    GCamera:MotionPhoto=\"1\"\n    GCamera:MotionPhotoVersion=\"1\"";
    if (!source.timestampUs.empty())
        out += "\n    GCamera:MotionPhotoPresentationTimestampUs=\"" + source.timestampUs + "\"";
    // The same number serves as offset and length: a video of 4096 bytes gives an offset of 4096.
    if (source.kind == MotionFacts::Kind::MicroVideo || source.microVideo)
        out += "\n    GCamera:MicroVideo=\"1\"\n    GCamera:MicroVideoVersion=\"1\"\n    GCamera:MicroVideoOffset=\""
            + std::to_string(videoLength) + "\"";
    return out;
}

// primaryMime is written as it stands: it must not be null and must need no XML escaping.
std::string motionXmp(const MotionFacts &source, std::uint64_t videoLength, const char *primaryMime)
{
    const std::string length = std::to_string(videoLength);
    std::string out = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                      " <rdf:RDF xmlns:rdf=\"";
    out += RdfUri;
    out += "\">\n  <rdf:Description rdf:about=\"\"\n    xmlns:GCamera=\"";
    out += CameraUri;
    out += "\"\n    xmlns:Container=\"";
    out += ContainerUri;
    out += "\"\n    xmlns:Item=\"";
    out += ItemUri;
    out += "\"" + motionXmpFields(source, videoLength);
    // This closes the start tag the attributes belong to. The video's item has to stay last, since
    // directoryVideo looks at the last rdf:li.
    out += ">\n"
           "   <Container:Directory>\n"
           "    <rdf:Seq>\n"
           "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Mime=\"";
    out += primaryMime;
    out += "\" Item:Semantic=\"Primary\" Item:Length=\"0\" Item:Padding=\"0\"/>\n"
           "     </rdf:li>\n"
           "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Mime=\"video/mp4\" Item:Semantic=\"MotionPhoto\" Item:Length=\""
        + length
        + "\" Item:Padding=\"0\"/>\n"
          "     </rdf:li>\n"
          "    </rdf:Seq>\n"
          "   </Container:Directory>\n"
          "  </rdf:Description>\n"
          " </rdf:RDF>\n"
          "</x:xmpmeta>\n"
          "<?xpacket end=\"r\"?>";
    return out;
}

} // namespace vantelle
