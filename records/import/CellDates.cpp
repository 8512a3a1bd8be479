/*
 * Turns spreadsheet numbers into date, time or number cells with ISO text. The choice comes from a
 * style that styleOfCode or styleOfBuiltin derives from the cell's number format. Calendar
 * arithmetic counts days since 1970-01-01 through the paired daysFromCivil and civilFromDays.
 * originDays moves a workbook's serial zero onto that scale.
 */
#include "records/import/CellDates.h"

#include <cmath>
#include <cstdio>

namespace sheetread {

namespace {

using Kind = Cell::Kind;

std::string twoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Days since 1970-01-01 to a calendar date (proleptic Gregorian).
void civilFromDays(long long z, long long &y, int &m, int &d)
{
    // Adding 719468 puts day 0 at 0000-03-01, so each year runs from March to February, and an era
    // is a 400-year block of 146097 days, floored for negative days. For example, z=0 gives era 4,
    // doe 135080, yoe 369, doy 306, mp 10, hence d=1, m=1, and y becomes 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2)
        ++y;
}

} // namespace

std::string isoDate(long long y, int m, int d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", y, m, d);
    return buf;
}

std::string isoTime(int h, int mi, int s)
{
    return twoDigits(h) + ':' + twoDigits(mi) + ':' + twoDigits(s);
}

long long daysFromCivil(long long y, int m, int d)
{
    // This inverts civilFromDays: January and February count in the previous year, so (1970,1,1)
    // gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Cell serialCell(double serial, DateStyle style, long long originDays)
{
    Cell c;
    // Outside years 1..9999 it is no date a person could mean.
    if (!std::isfinite(serial) || serial < -693000 || serial > 2958466 ||
        style == DateStyle::None) {
        c.kind = Kind::Number;
        c.number = serial;
        return c;
    }
    const double whole = std::floor(serial);
    // The fraction rounds to whole seconds. Serial 1.5 with originDays 0 is 1970-01-02 12:00:00.
    // Because of the floor, serial -0.25 is 18:00:00 of 1969-12-31.
    long long seconds = std::llround((serial - whole) * 86400.0);
    long long days = (long long)whole + originDays;
    // A fraction that rounds up to a full day, such as 0.9999999, carries into the next day as
    // 00:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    long long y;
    int m, d;
    civilFromDays(days, y, m, d);
    const std::string time =
            isoTime(int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    if (style == DateStyle::Time) {
        c.kind = Kind::Time;
        c.text = time;
    } else if (style == DateStyle::DateTime && seconds != 0) {
        c.kind = Kind::DateTime;
        c.text = isoDate(y, m, d) + ' ' + time;
    } else {
        c.kind = Kind::Date;
        c.text = isoDate(y, m, d);
    }
    return c;
}

DateStyle styleOfCode(std::string_view code)
{
    bool date = false, time = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        // Quoted text, escaped characters and bracketed sections are skipped, so their letters
        // never count.
        if (ch == '"') { // literal text
            const size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos)
                break;
            i = end;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            ++i; // the next character is literal
        } else if (ch == '[') { // colour, condition, locale, or [h] elapsed time
            const size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos)
                break;
            const std::string_view inner = code.substr(i + 1, end - i - 1);
            if (!inner.empty() &&
                (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                 inner[0] == 's' || inner[0] == 'S'))
                time = true;
            i = end;
        } else if (ch == ';') {
            break; // the first section decides
        } else {
            // OR with 0x20 lowers ASCII letters, so 'D' and 'd' count alike. 'm' is not counted
            // here because it can mean month or minute: "mm" alone gives None, while "mm:ss" is a
            // time through 's'.
            const char lower = char(ch | 0x20);
            if (lower == 'y' || lower == 'd' || lower == 'e')
                date = true;
            else if (lower == 'h' || lower == 's')
                time = true;
        }
    }
    if (date)
        return time ? DateStyle::DateTime : DateStyle::Date;
    return time ? DateStyle::Time : DateStyle::None;
}

DateStyle styleOfBuiltin(size_t id)
{
    // Ids are grouped by what the format shows; any id not listed gives None.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return DateStyle::Date;
    if (id == 22)
        return DateStyle::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return DateStyle::Time;
    return DateStyle::None;
}

} // namespace sheetread
