/*
 * Writes a JSON object as text by recursive descent. settingsJsonText starts at depth 0, and
 * objects and arrays hand each member to appendValue, which picks the writer for its type and may
 * come back to them one level deeper. All the functions append to one shared byte array, so the
 * order of calls is the order of the text.
 */
#include "jsontext.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    // The loop runs over UTF-8 bytes. Bytes of a multi-byte character are 0x80 or above, so none
    // can match a case and they pass through whole.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    out += '"';
}

// %.17g without the C library's locale: std::to_chars in general format with
// a precision gives the same digits and exponent form.
void appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    // Seventeen digits bring any double back exactly: 3 gives "3", 0.1 gives
    // "0.10000000000000001". The longest result is about 24 characters, well inside the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, 17);
    out.append(buffer, int(result.ptr - buffer));
}

void appendValue(QByteArray &out, const QJsonValue &value, int depth);

void appendIndent(QByteArray &out, int depth)
{
    out.append(QByteArray(4 * depth, ' '));
}

void appendObject(QByteArray &out, const QJsonObject &object, int depth)
{
    QStringList keys = object.keys();
    // QString's operator< compares UTF-16 code units, the order the file uses.
    std::sort(keys.begin(), keys.end());
    if (keys.isEmpty()) {
        out += "{}";
        return;
    }
    out += "{\n";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        appendIndent(out, depth + 1);
        appendString(out, keys.at(i));
        out += ": ";
        appendValue(out, object.value(keys.at(i)), depth + 1);
        if (i + 1 < keys.size())
            out += ',';
        out += '\n';
    }
    appendIndent(out, depth);
    out += '}';
}

void appendArray(QByteArray &out, const QJsonArray &array, int depth)
{
    if (array.isEmpty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (qsizetype i = 0; i < array.size(); ++i) {
        appendIndent(out, depth + 1);
        appendValue(out, array.at(i), depth + 1);
        if (i + 1 < array.size())
            out += ',';
        out += '\n';
    }
    appendIndent(out, depth);
    out += ']';
}

// depth is the level of the line the value starts on; containers indent members one deeper and
// close at depth. For {"a":[1]}, the array gets depth 1, its 1 stands after 8 spaces and its ]
// after 4.
void appendValue(QByteArray &out, const QJsonValue &value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: appendNumber(out, value.toDouble()); break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: appendArray(out, value.toArray(), depth); break;
    case QJsonValue::Object: appendObject(out, value.toObject(), depth); break;
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += "null"; break;
    }
}

} // namespace

QByteArray settingsJsonText(const QJsonObject &object)
{
    QByteArray out;
    appendObject(out, object, 0);
    return out;
}
