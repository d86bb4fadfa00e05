/*
 * Turns raw metadata text into a single line of valid UTF-8 for display. shownText() reads UTF-8
 * and shownLatin1() converts from Latin-1; both stop at the first NUL and pass one character at a
 * time to a Line. Line folds white space, escapes what it is told to and cuts at the limit, after
 * which full() ends the caller's loop.
 */
#include "model/fieldtext.h"

#include "model/utf8.h"

namespace vantelle {

namespace {

// Byte 0x1B becomes \x1b.
void appendHex(std::string &out, std::uint8_t b)
{
    const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
}

// Builds the shown line character by character.
class Line {
public:
    explicit Line(std::size_t maxChars) : m_max(maxChars) {}

    // True only once a character has been refused, so a text of exactly the maximum length gets no
    // ellipsis.
    bool full() const { return m_cut; }

    // One character: its UTF-8 bytes, or a single byte to escape.
    void add(const std::uint8_t *p, std::size_t n, bool escape, std::uint8_t next)
    {
        if (m_cut)
            return;
        // White space is only remembered, and written when a character follows. Runs become one
        // space, and leading and trailing ones vanish: "  a \n b " gives "a b".
        if (!escape && n == 1 && (p[0] == ' ' || p[0] == '\t' || p[0] == '\n' || p[0] == '\r')) {
            m_space = !m_text.empty();
            return;
        }
        if (m_chars == m_max) {
            m_text += "\xE2\x80\xA6"; // …
            m_cut = true;
            return;
        }
        if (m_space)
            m_text += ' ';
        m_space = false;
        // An escape counts as one character although it prints four, and the folded space before a
        // character is not counted.
        ++m_chars;
        if (escape) {
            appendHex(m_text, p[0]);
            return;
        }
        m_text.append(reinterpret_cast<const char *>(p), n);
        // A backslash that could be taken for the start of an escape is doubled, so the typed text
        // \x1b does not look like an escaped byte 0x1B.
        if (n == 1 && p[0] == '\\' && (next == '\\' || next == 'n' || next == 't' || next == 'e' || next == 'x'))
            m_text += '\\';
    }

    std::string take() { return std::move(m_text); }

private:
    std::size_t m_max;
    std::size_t m_chars = 0;
    bool m_space = false;
    bool m_cut = false;
    std::string m_text;
};

bool isControl(std::uint32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::size_t untilNul(const std::uint8_t *text, std::size_t size)
{
    std::size_t n = 0;
    while (n < size && text[n] != 0)
        ++n;
    return n;
}

} // namespace

std::string shownText(const std::uint8_t *text, std::size_t size, std::size_t maxChars)
{
    if (text == nullptr)
        return std::string();
    const std::size_t n = untilNul(text, size);
    Line line(maxChars);
    for (std::size_t i = 0; i < n && !line.full();) {
        const std::size_t length = utf8SequenceLength(std::string_view(reinterpret_cast<const char *>(text), n), i);
        const std::uint8_t next = i + 1 < n ? text[i + 1] : 0;
        // Length 0 marks a byte that starts no valid sequence. Just that byte is escaped, and
        // decoding resumes at the next: FF 41 gives \xffA.
        if (length == 0) {
            line.add(text + i, 1, true, next);
            ++i;
            continue;
        }
        // C1 controls are U+0080-U+009F: C2 80 to C2 9F.
        const bool control = (length == 1 && isControl(text[i]) && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
            || (length == 2 && text[i] == 0xC2 && text[i + 1] <= 0x9F);
        // Each byte of a C1 control is escaped on its own, so C2 85 gives \xc2\x85 and uses two
        // characters of the limit.
        if (control) {
            for (std::size_t k = 0; k < length; ++k)
                line.add(text + i + k, 1, true, 0);
        } else {
            line.add(text + i, length, false, next);
        }
        i += length;
    }
    return line.take();
}

std::string shownLatin1(const std::uint8_t *text, std::size_t size, std::size_t maxChars)
{
    if (text == nullptr)
        return std::string();
    const std::size_t n = untilNul(text, size);
    Line line(maxChars);
    for (std::size_t i = 0; i < n && !line.full(); ++i) {
        const std::uint8_t b = text[i];
        const std::uint8_t next = i + 1 < n ? text[i + 1] : 0;
        if (isControl(b) && b != '\t' && b != '\n' && b != '\r') {
            line.add(&b, 1, true, next);
        } else if (b < 0x80) {
            line.add(&b, 1, false, next);
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 (é)
            // becomes C3 A9.
            const std::uint8_t utf8[2] = {std::uint8_t(0xC0 | b >> 6), std::uint8_t(0x80 | (b & 0x3F))};
            line.add(utf8, 2, false, next);
        }
    }
    return line.take();
}

} // namespace vantelle
