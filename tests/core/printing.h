// How the tests' values print when a check fails: case names held as
// const char * as text (not as addresses), lists of names as "{a | b | c}",
// times as seconds.nanoseconds.
// Included right after doctest, before any check.
#ifndef VANTELLE_TESTS_PRINTING_H
#define VANTELLE_TESTS_PRINTING_H

#include "platform/fileattributes.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace doctest {

template <>
struct StringMaker<const char *> {
    static String convert(const char *text) { return text ? String(text) : String("(null)"); }
};

template <>
struct StringMaker<std::vector<std::string>> {
    static String convert(const std::vector<std::string> &names)
    {
        std::string text = "{";
        for (const std::string &name : names)
            text += (text.size() > 1 ? " | " : "") + name;
        return String((text + "}").c_str());
    }
};

template <>
struct StringMaker<fileattr::FileTime> {
    static String convert(const fileattr::FileTime &t)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%lld.%09u", static_cast<long long>(t.seconds), t.nanoseconds);
        return String(text);
    }
};

} // namespace doctest

#endif
