#ifndef VANTELLE_JSONTEXT_H
#define VANTELLE_JSONTEXT_H

#include <QByteArray>
#include <QJsonObject>

// Turns a JSON object into the exact text of the settings file:
// four-space indentation, members in UTF-16 code-unit order of their keys,
// "key": value, LF line ends, no line end after the closing brace, numbers as
// %.17g writes them, and only the escapes \b \t \n \f \r \" \\ (everything
// else, the slash, Chinese text and other control characters included, is
// written as itself in UTF-8). Qt's own JSON writer differs on several of
// these points, hence this writer.
QByteArray settingsJsonText(const QJsonObject &object);

#endif
