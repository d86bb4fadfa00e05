/*
 * Checks date and offset text against the Exif forms and converts XMP and IPTC dates into them.
 * Both converters check the shape of their input, rebuild it as an Exif date and pass that through
 * isExifDateTime, so the calendar and clock rules live in one place. The result is filled in only
 * after the last check, so a refused input gives an untouched TakenDate, never a partial one.
 */
#include "exif/keptfields.h"

namespace vantelle {

namespace {

bool digitsAt(const std::string &text, std::size_t at, std::size_t n)
{
    // Makes it fine to ask about positions past the end: the answer is false and nothing is read.
    if (at + n > text.size())
        return false;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// Needs digitsAt to have accepted the same range, as it checks neither bounds nor characters.
int number(const std::string &text, std::size_t at, std::size_t n)
{
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

bool validDate(int year, int month, int day)
{
    static const int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it is used as an index into Days, which lists 29 for February;
    // the leap-year test below settles that day. So 2000-02-29 passes and 1900-02-29 fails.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > Days[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

bool validTime(int hour, int minute, int second)
{
    // A leap second, written as 60, is refused.
    return hour <= 23 && minute <= 59 && second <= 59;
}

} // namespace

bool isExifDateTime(const std::string &text)
{
    // The order matters: the size and digit tests run before number() reads the same positions.
    return text.size() == 19 && digitsAt(text, 0, 4) && text[4] == ':' && digitsAt(text, 5, 2) && text[7] == ':'
        && digitsAt(text, 8, 2) && text[10] == ' ' && digitsAt(text, 11, 2) && text[13] == ':'
        && digitsAt(text, 14, 2) && text[16] == ':' && digitsAt(text, 17, 2)
        && validDate(number(text, 0, 4), number(text, 5, 2), number(text, 8, 2))
        && validTime(number(text, 11, 2), number(text, 14, 2), number(text, 17, 2));
}

bool isExifOffset(const std::string &text)
{
    return text.size() == 6 && (text[0] == '+' || text[0] == '-') && digitsAt(text, 1, 2) && text[3] == ':'
        && digitsAt(text, 4, 2) && number(text, 1, 2) <= 14 && number(text, 4, 2) <= 59;
}

TakenDate takenDateFromXmp(const std::string &text)
{
    TakenDate taken;
    // YYYY-MM-DDThh:mm
    if (text.size() < 16 || !digitsAt(text, 0, 4) || text[4] != '-' || !digitsAt(text, 5, 2) || text[7] != '-'
        || !digitsAt(text, 8, 2) || text[10] != 'T' || !digitsAt(text, 11, 2) || text[13] != ':'
        || !digitsAt(text, 14, 2))
        return taken;
    // From here at marks the first character not yet read. For 2023-06-14T18:22:05.120+02:00 it
    // goes from 16 to 19 after the seconds, 23 after the fraction and 29 after the offset, which
    // is the text's size.
    std::size_t at = 16;
    std::string seconds = "00";
    std::string fraction;
    if (at < text.size() && text[at] == ':') {
        if (!digitsAt(text, at + 1, 2))
            return taken;
        seconds = text.substr(at + 1, 2);
        at += 3;
        if (at < text.size() && text[at] == '.') {
            std::size_t end = at + 1;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            // A point needs one to nine digits after it.
            if (end == at + 1 || end - at - 1 > 9)
                return taken;
            fraction = text.substr(at + 1, end - at - 1);
            at = end;
        }
    }
    std::string offset;
    if (at < text.size() && text[at] == 'Z') {
        offset = "+00:00";
        ++at;
    } else if (at < text.size()) {
        // Near the end substr returns fewer than six characters, which isExifOffset refuses by its
        // size.
        offset = text.substr(at, 6);
        if (!isExifOffset(offset))
            return taken;
        at += 6;
    }
    // Anything left over makes the whole date invalid.
    if (at != text.size())
        return taken;
    const std::string dateTime = text.substr(0, 4) + ':' + text.substr(5, 2) + ':' + text.substr(8, 2) + ' '
        + text.substr(11, 5) + ':' + seconds;
    if (!isExifDateTime(dateTime))
        return taken;
    taken.dateTime = dateTime;
    taken.offset = offset;
    taken.subSec = fraction;
    return taken;
}

TakenDate takenDateFromIptc(const std::string &date, const std::string &time)
{
    TakenDate taken;
    if (date.size() != 8 || !digitsAt(date, 0, 8) || time.size() < 6 || !digitsAt(time, 0, 6))
        return taken;
    std::string offset;
    // IPTC writes the offset without a colon: 182205+0200 gives +02:00. Without an offset the time
    // must be exactly six digits, and the offset stays empty.
    if (time.size() == 11 && (time[6] == '+' || time[6] == '-') && digitsAt(time, 7, 4)) {
        offset = time.substr(6, 3) + ':' + time.substr(9, 2);
        if (!isExifOffset(offset))
            return taken;
    } else if (time.size() != 6) {
        return taken;
    }
    const std::string dateTime = date.substr(0, 4) + ':' + date.substr(4, 2) + ':' + date.substr(6, 2) + ' '
        + time.substr(0, 2) + ':' + time.substr(2, 2) + ':' + time.substr(4, 2);
    if (!isExifDateTime(dateTime))
        return taken;
    taken.dateTime = dateTime;
    taken.offset = offset;
    return taken;
}

} // namespace vantelle
