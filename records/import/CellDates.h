#pragma once
// Dates and times of spreadsheet cells: ISO text, the serial day numbers of
// a workbook's date system, and what a number format shows.
#include "records/import/SheetReader.h"

#include <string>
#include <string_view>

namespace sheetread {

std::string isoDate(long long y, int m, int d);
std::string isoTime(int h, int mi, int s);
// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
long long daysFromCivil(long long y, int m, int d);

enum class DateStyle { None, Date, DateTime, Time };

// A serial day number of the workbook's date system as a cell.
Cell serialCell(double serial, DateStyle style, long long originDays);
// What a number format code shows: a date, a time, both or neither.
DateStyle styleOfCode(std::string_view code);
// The built-in number formats of the OOXML standard that show dates and times
// (including the East Asian ones).
DateStyle styleOfBuiltin(size_t id);

} // namespace sheetread
