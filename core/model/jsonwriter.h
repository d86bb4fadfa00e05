// JSON text, written as it is built: objects, arrays, strings and whole
// numbers, all on one line. The one JSON writer of the project: the command
// line's --json lines and the library's inspect report both use it.
//
// Strings are any bytes. Valid UTF-8 stays as it is, with the characters
// JSON requires escaped (quote, backslash, control characters); each byte
// that is not part of valid UTF-8 becomes the escape \udcXX, XX the byte:
// a lone low surrogate no text holds, which gives the bytes back exactly
// (Python: json.loads, then os.fsencode or encode("utf-8", "surrogateescape")).
#ifndef VANTELLE_JSONWRITER_H
#define VANTELLE_JSONWRITER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vantelle {

// text as a JSON string, quotes included.
std::string jsonString(std::string_view text);

class JsonWriter {
public:
    // Inside an object each value is preceded by its key.
    JsonWriter &beginObject();
    JsonWriter &endObject();
    JsonWriter &beginArray();
    JsonWriter &endArray();
    JsonWriter &key(std::string_view name);
    JsonWriter &string(std::string_view text);
    JsonWriter &number(std::uint64_t value);
    JsonWriter &boolean(bool value);

    const std::string &text() const { return m_text; }
    std::string take() { return std::move(m_text); }

private:
    void separate();

    std::string m_text;
    bool m_first = true; // no value yet in the innermost object or array
    bool m_afterKey = false;
};

} // namespace vantelle

#endif
