#include "records/import/SheetReader.h"

#include <orcus/format_detection.hpp>
#include <orcus/orcus_csv.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <freexl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace sheetread {

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

using Kind = Cell::Kind;

// Rows above this are not read from a .xlsx, .ods or .csv file: far more
// than any class, and it keeps a crafted file from filling the memory.
constexpr size_t kMaxRows = 1048576;
constexpr size_t kMaxColumns = 16384;

std::string twoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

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

// Days since 1970-01-01 to a calendar date (proleptic Gregorian).
void civilFromDays(long long z, long long &y, int &m, int &d)
{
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

long long daysFromCivil(long long y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

enum class DateStyle { None, Date, DateTime, Time };

// A serial day number of the workbook's date system as a cell.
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
    long long seconds = std::llround((serial - whole) * 86400.0);
    long long days = (long long)whole + originDays;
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

// What a number format code shows: a date, a time, both or neither.
DateStyle styleOfCode(std::string_view code)
{
    bool date = false, time = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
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

// The built-in number formats of the OOXML standard that show dates and times
// (including the East Asian ones).
DateStyle styleOfBuiltin(size_t id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return DateStyle::Date;
    if (id == 22)
        return DateStyle::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47))
        return DateStyle::Time;
    return DateStyle::None;
}

void noteBeyond(Sheet &sheet, size_t row, size_t col)
{
    size_t &last = sheet.beyond[row];
    last = std::max(last, col + 1);
}

Cell &cellAt(Sheet &sheet, size_t row, size_t col)
{
    if (sheet.rows.size() <= row)
        sheet.rows.resize(row + 1);
    auto &r = sheet.rows[row];
    if (r.size() <= col)
        r.resize(col + 1);
    return r[col];
}

// ------------------------------------------------------------ orcus filters

class Strings : public iface::import_shared_strings
{
public:
    std::vector<std::string> list;

    size_t append(std::string_view s) override
    {
        list.emplace_back(s);
        return list.size() - 1;
    }
    size_t add(std::string_view s) override
    {
        auto it = m_index.find(std::string(s));
        if (it != m_index.end())
            return it->second;
        const size_t id = append(s);
        m_index.emplace(list.back(), id);
        return id;
    }
    void set_segment_font(size_t) override { }
    void set_segment_bold(bool) override { }
    void set_segment_italic(bool) override { }
    void set_segment_font_name(std::string_view) override { }
    void set_segment_font_size(double) override { }
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override
    { }
    void append_segment(std::string_view s) override { m_segments += s; }
    size_t commit_segments() override
    {
        const size_t id = append(m_segments);
        m_segments.clear();
        return id;
    }

private:
    std::string m_segments;
    std::unordered_map<std::string, size_t> m_index;
};

// Only the number format of each cell format matters here: it tells a date
// from a number.
class Styles : public iface::import_styles
{
public:
    std::map<size_t, std::string> codes; // number format id -> code
    std::vector<size_t> cellXfs; // cell format -> number format id

    DateStyle styleOfXf(size_t xf) const
    {
        if (xf >= cellXfs.size())
            return DateStyle::None;
        const size_t id = cellXfs[xf];
        auto it = codes.find(id);
        return it != codes.end() ? styleOfCode(it->second) : styleOfBuiltin(id);
    }

    void set_font_count(size_t) override { }
    void set_font_bold(bool) override { }
    void set_font_italic(bool) override { }
    void set_font_name(std::string_view) override { }
    void set_font_size(double) override { }
    void set_font_underline(ss::underline_t) override { }
    void set_font_underline_width(ss::underline_width_t) override { }
    void set_font_underline_mode(ss::underline_mode_t) override { }
    void set_font_underline_type(ss::underline_type_t) override { }
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                  ss::color_elem_t) override
    { }
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t) override
    { }
    void set_strikethrough_style(ss::strikethrough_style_t) override { }
    void set_strikethrough_type(ss::strikethrough_type_t) override { }
    void set_strikethrough_width(ss::strikethrough_width_t) override { }
    void set_strikethrough_text(ss::strikethrough_text_t) override { }
    size_t commit_font() override { return m_fonts++; }
    void set_fill_count(size_t) override { }
    void set_fill_pattern_type(ss::fill_pattern_t) override { }
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                           ss::color_elem_t) override
    { }
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                           ss::color_elem_t) override
    { }
    size_t commit_fill() override { return m_fills++; }
    void set_border_count(size_t) override { }
    void set_border_style(ss::border_direction_t, ss::border_style_t) override { }
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t, ss::color_elem_t) override
    { }
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override { }
    size_t commit_border() override { return m_borders++; }
    void set_cell_hidden(bool) override { }
    void set_cell_locked(bool) override { }
    void set_cell_print_content(bool) override { }
    void set_cell_formula_hidden(bool) override { }
    size_t commit_cell_protection() override { return m_protections++; }
    void set_number_format_count(size_t) override { }
    void set_number_format_identifier(size_t id) override { m_formatId = id; }
    void set_number_format_code(std::string_view s) override { m_formatCode = s; }
    size_t commit_number_format() override
    {
        codes[m_formatId] = m_formatCode;
        m_formatCode.clear();
        return m_formatId;
    }
    void set_cell_xf_count(size_t) override { }
    void set_cell_style_xf_count(size_t) override { }
    void set_dxf_count(size_t) override { }
    void set_xf_font(size_t) override { }
    void set_xf_fill(size_t) override { }
    void set_xf_border(size_t) override { }
    void set_xf_protection(size_t) override { }
    void set_xf_number_format(size_t index) override { m_xfFormat = index; }
    void set_xf_style_xf(size_t) override { }
    void set_xf_apply_alignment(bool) override { }
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override { }
    void set_xf_vertical_alignment(ss::ver_alignment_t) override { }
    size_t commit_cell_xf() override
    {
        cellXfs.push_back(m_xfFormat);
        m_xfFormat = 0;
        return cellXfs.size() - 1;
    }
    size_t commit_cell_style_xf() override
    {
        m_xfFormat = 0;
        return m_styleXfs++;
    }
    size_t commit_dxf() override
    {
        m_xfFormat = 0;
        return m_dxfs++;
    }
    void set_cell_style_count(size_t) override { }
    void set_cell_style_name(std::string_view) override { }
    void set_cell_style_xf(size_t) override { }
    void set_cell_style_builtin(size_t) override { }
    void set_cell_style_parent_name(std::string_view) override { }
    size_t commit_cell_style() override { return m_cellStyles++; }

private:
    size_t m_formatId = 0;
    std::string m_formatCode;
    size_t m_xfFormat = 0;
    size_t m_fonts = 0, m_fills = 0, m_borders = 0, m_protections = 0, m_styleXfs = 0, m_dxfs = 0,
           m_cellStyles = 0;
};

class Settings : public iface::import_global_settings
{
public:
    long long originDays = daysFromCivil(1899, 12, 30);

    void set_origin_date(int year, int month, int day) override
    {
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            originDays = daysFromCivil(year, month, day);
    }
    void set_default_formula_grammar(ss::formula_grammar_t) override { }
    ss::formula_grammar_t get_default_formula_grammar() const override
    {
        return ss::formula_grammar_t::xlsx;
    }
    void set_character_set(orcus::character_set_t) override { }
};

class SheetImport;

// A formula cell counts with its cached result, as a person sees it.
class Formula : public iface::import_formula
{
public:
    explicit Formula(SheetImport &sheet)
        : m_sheet(sheet)
    { }
    void set_position(ss::row_t row, ss::col_t col) override
    {
        m_row = row;
        m_col = col;
        m_result = Cell();
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override { }
    void set_shared_formula_index(size_t) override { }
    void set_result_string(std::string_view value) override
    {
        m_result.kind = Kind::Text;
        m_result.text = value;
    }
    void set_result_value(double value) override
    {
        m_result.kind = Kind::Number;
        m_result.number = value;
    }
    void set_result_bool(bool value) override
    {
        m_result.kind = Kind::Bool;
        m_result.number = value ? 1 : 0;
    }
    void set_result_empty() override { m_result = Cell(); }
    void commit() override;

private:
    SheetImport &m_sheet;
    ss::row_t m_row = -1;
    ss::col_t m_col = -1;
    Cell m_result;
};

class SheetImport : public iface::import_sheet
{
public:
    explicit SheetImport(std::string name)
        : m_formula(*this)
    {
        sheet.name = std::move(name);
    }

    Sheet sheet;
    // Cells with a cell format, for telling dates once the styles are known.
    std::vector<std::tuple<size_t, size_t, size_t>> formats;
    // Shared strings are resolved at the end: they may come after the sheet.
    std::vector<std::tuple<size_t, size_t, size_t>> strings;

    // The cell to fill, or nullptr for one outside the sheet or past the
    // stored columns (then only noted when it holds a VALUE).
    Cell *place(ss::row_t row, ss::col_t col, bool value = true)
    {
        if (row < 0 || col < 0 || size_t(row) >= kMaxRows || size_t(col) >= kMaxColumns)
            return nullptr;
        if (size_t(col) >= Sheet::kStoredColumns) {
            if (value)
                noteBeyond(sheet, size_t(row), size_t(col));
            return nullptr;
        }
        return &cellAt(sheet, size_t(row), size_t(col));
    }

    iface::import_formula *get_formula() override { return &m_formula; }

    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override
    {
        if (Cell *c = place(row, col, !s.empty())) {
            c->kind = Kind::Text;
            c->text = s;
        }
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override
    {
        if (Cell *c = place(row, col)) {
            c->kind = Kind::Text;
            strings.emplace_back(size_t(row), size_t(col), id);
        }
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override
    {
        if (Cell *c = place(row, col)) {
            c->kind = Kind::Number;
            c->number = value;
        }
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        if (Cell *c = place(row, col)) {
            c->kind = Kind::Bool;
            c->number = value ? 1 : 0;
        }
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                       int minute, double second) override
    {
        Cell *c = place(row, col);
        if (!c)
            return;
        const int s = int(std::lround(second));
        if (hour == 0 && minute == 0 && s == 0) {
            c->kind = Kind::Date;
            c->text = isoDate(year, month, day);
        } else {
            c->kind = Kind::DateTime;
            c->text = isoDate(year, month, day) + ' ' + isoTime(hour, minute, s);
        }
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf) override
    {
        if (place(row, col, false))
            formats.emplace_back(size_t(row), size_t(col), xf);
    }
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override { }
    void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t count) override
    {
        if (row < 0 || col < 0 || count <= 0 || size_t(row) >= sheet.rows.size())
            return;
        const Cell source = sheet.at(size_t(row), size_t(col));
        for (ss::row_t i = 1; i <= count; ++i)
            if (Cell *c = place(row + i, col))
                *c = source;
    }
    ss::range_size_t get_sheet_size() const override
    {
        return {ss::row_t(kMaxRows), ss::col_t(kMaxColumns)};
    }

    void finish(const Strings &shared, const Styles &styles, long long originDays)
    {
        for (const auto &[row, col, id] : strings) {
            Cell &c = sheet.rows[row][col];
            if (c.kind == Kind::Text && id < shared.list.size())
                c.text = shared.list[id];
        }
        for (const auto &[row, col, xf] : formats) {
            Cell &c = sheet.rows[row][col];
            if (c.kind == Kind::Number)
                c = serialCell(c.number, styles.styleOfXf(xf), originDays);
        }
    }

private:
    Formula m_formula;
};

void Formula::commit()
{
    if (m_result.kind == Kind::Empty)
        return;
    if (Cell *c = m_sheet.place(m_row, m_col))
        *c = m_result;
}

// A1 references ("B3", "$A$1:F1"), as a package writes them.
class A1Resolver : public iface::import_reference_resolver
{
public:
    ss::src_address_t resolve_address(std::string_view text) override
    {
        size_t i = 0;
        const auto skipDollar = [&] {
            if (i < text.size() && text[i] == '$')
                ++i;
        };
        skipDollar();
        long col = 0;
        for (; i < text.size() && text[i] >= 'A' && text[i] <= 'Z' && col <= long(kMaxColumns); ++i)
            col = col * 26 + (text[i] - 'A' + 1);
        skipDollar();
        long row = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && row <= long(kMaxRows); ++i)
            row = row * 10 + (text[i] - '0');
        if (col == 0 || row == 0 || i != text.size() || col > long(kMaxColumns) ||
            row > long(kMaxRows))
            throw std::invalid_argument("not an A1 address");
        return {0, ss::row_t(row - 1), ss::col_t(col - 1)};
    }
    ss::src_range_t resolve_range(std::string_view text) override
    {
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            const ss::src_address_t a = resolve_address(text);
            return {a, a};
        }
        return {resolve_address(text.substr(0, colon)), resolve_address(text.substr(colon + 1))};
    }
};

class Factory : public iface::import_factory
{
public:
    A1Resolver resolver;
    iface::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &resolver;
    }
    Strings strings;
    Styles styles;
    Settings settings;
    std::vector<std::unique_ptr<SheetImport>> sheets;

    iface::import_global_settings *get_global_settings() override { return &settings; }
    iface::import_shared_strings *get_shared_strings() override { return &strings; }
    iface::import_styles *get_styles() override { return &styles; }
    iface::import_sheet *append_sheet(ss::sheet_t, std::string_view name) override
    {
        sheets.push_back(std::make_unique<SheetImport>(std::string(name)));
        return sheets.back().get();
    }
    iface::import_sheet *get_sheet(std::string_view name) override
    {
        for (auto &s : sheets)
            if (s->sheet.name == name)
                return s.get();
        return nullptr;
    }
    iface::import_sheet *get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < sheets.size() ? sheets[size_t(index)].get() : nullptr;
    }
    void finalize() override { }

    std::vector<Sheet> take()
    {
        std::vector<Sheet> out;
        for (auto &s : sheets) {
            s->finish(strings, styles, settings.originDays);
            out.push_back(std::move(s->sheet));
        }
        return out;
    }
};

template<typename Filter>
std::vector<Sheet> readWithOrcus(std::string_view bytes)
{
    Factory factory;
    Filter filter(&factory);
    filter.read_stream(bytes);
    return factory.take();
}

// ------------------------------------------------- .xlsx absolute targets

// A relationship target "/xl/worksheets/sheet1.xml" (absolute, as openpyxl
// writes it) made relative to the folder BASE ("xl/") of its source part;
// orcus resolves only relative targets and would skip such a sheet silently.
std::string relativeTarget(const std::string &base, std::string_view absolute)
{
    auto split = [](std::string_view path) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= path.size()) {
            const size_t slash = path.find('/', start);
            const size_t end = slash == std::string_view::npos ? path.size() : slash;
            if (end > start)
                parts.emplace_back(path.substr(start, end - start));
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        return parts;
    };
    const std::vector<std::string> from = split(base);
    const std::vector<std::string> to = split(absolute);
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
        ++common;
    std::string out;
    for (size_t i = common; i < from.size(); ++i)
        out += "../";
    for (size_t i = common; i < to.size(); ++i) {
        if (i > common)
            out += '/';
        out += to[i];
    }
    return out;
}

std::string relativeTargets(const std::string &relsName, std::string text)
{
    // "xl/_rels/workbook.xml.rels" describes parts of "xl/".
    const size_t rels = relsName.rfind("_rels/");
    const std::string base = rels == std::string::npos ? std::string() : relsName.substr(0, rels);
    const std::string key = "Target=\"/";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t begin = at + key.size() - 1;
        const size_t end = text.find('"', begin);
        if (end == std::string::npos)
            break;
        const std::string target =
                relativeTarget(base, std::string_view(text).substr(begin, end - begin));
        text.replace(begin, end - begin, target);
    }
    return text;
}

void put16(std::string &out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string &out, unsigned long v)
{
    put16(out, unsigned(v & 0xFFFF));
    put16(out, unsigned((v >> 16) & 0xFFFF));
}

// Cells with inline strings (t="inlineStr", as openpyxl writes them), which
// orcus skips, become shared strings appended to SST (the table's text,
// created when the package has none). Returns the changed sheet.
std::string sharedInlineStrings(std::string sheet, std::string &sst, size_t &count)
{
    const std::string key = "t=\"inlineStr\"";
    for (size_t at = sheet.find(key); at != std::string::npos; at = sheet.find(key, at)) {
        const size_t open = sheet.find("<is>", at);
        const size_t close = sheet.find("</is>", at);
        const size_t cellEnd = sheet.find("</c>", at);
        if (open == std::string::npos || close == std::string::npos || close < open ||
            cellEnd == std::string::npos || close > cellEnd)
            break;
        sst += "<si>" + sheet.substr(open + 4, close - open - 4) + "</si>";
        sheet.replace(open, close + 5 - open, "<v>" + std::to_string(count++) + "</v>");
        sheet.replace(at, key.size(), "t=\"s\"");
    }
    return sheet;
}

bool endsWith(const std::string &s, std::string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t countOf(const std::string &text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The package again, mended for orcus (entries stored uncompressed), or
// nothing when it needs no change.
std::optional<std::string> mendedPackage(std::string_view bytes)
{
    orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t *>(bytes.data()),
                                          bytes.size());
    orcus::zip_archive zip(&stream);
    zip.load();
    struct Entry
    {
        std::string name, data;
    };
    std::vector<Entry> entries;
    bool changed = false;
    for (size_t i = 0; i < zip.get_file_entry_count(); ++i) {
        Entry e{std::string(zip.get_file_entry_name(i)), {}};
        std::vector<unsigned char> buf;
        if (!zip.read_file_entry(e.name, buf))
            throw ReadError(ReadError::Kind::Damaged, "unreadable entry " + e.name);
        e.data.assign(buf.begin(), buf.end());
        if (endsWith(e.name, ".rels") && e.data.find("Target=\"/") != std::string::npos) {
            e.data = relativeTargets(e.name, std::move(e.data));
            changed = true;
        }
        entries.push_back(std::move(e));
    }
    const std::string sstName = "xl/sharedStrings.xml";
    Entry *sstEntry = nullptr;
    for (Entry &e : entries)
        if (e.name == sstName)
            sstEntry = &e;
    std::string added;
    size_t count = sstEntry ? countOf(sstEntry->data, "<si>") + countOf(sstEntry->data, "<si ") : 0;
    for (Entry &e : entries)
        if (e.name.rfind("xl/worksheets/", 0) == 0 && endsWith(e.name, ".xml") &&
            e.data.find("t=\"inlineStr\"") != std::string::npos)
            e.data = sharedInlineStrings(std::move(e.data), added, count);
    if (!added.empty()) {
        changed = true;
        if (sstEntry) {
            const size_t end = sstEntry->data.rfind("</sst>");
            if (end == std::string::npos)
                throw ReadError(ReadError::Kind::Damaged, "broken shared strings");
            sstEntry->data.insert(end, added);
        } else {
            entries.push_back({sstName,
                               "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                               "2006/main\">" +
                                       added + "</sst>"});
            for (Entry &e : entries) {
                const auto insertBefore = [&](std::string_view tag, const std::string &text) {
                    const size_t end = e.data.rfind(tag);
                    if (end != std::string::npos)
                        e.data.insert(end, text);
                };
                if (e.name == "xl/_rels/workbook.xml.rels")
                    insertBefore("</Relationships>",
                                 "<Relationship Id=\"rIdGatebookSst\" Type=\"http://"
                                 "schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                 "sharedStrings\" Target=\"sharedStrings.xml\"/>");
                else if (e.name == "[Content_Types].xml")
                    insertBefore("</Types>",
                                 "<Override PartName=\"/xl/sharedStrings.xml\" "
                                 "ContentType=\"application/vnd.openxmlformats-officedocument."
                                 "spreadsheetml.sharedStrings+xml\"/>");
            }
        }
    }
    if (!changed)
        return std::nullopt;
    std::string out, directory;
    for (const Entry &e : entries) {
        const auto crc =
                crc32(0L, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size()));
        const size_t offset = out.size();
        put32(out, 0x04034b50); // local file header
        put16(out, 20);
        put16(out, 0x0800); // UTF-8 names
        put16(out, 0); // stored
        put32(out, 0); // time, date
        put32(out, crc);
        put32(out, e.data.size());
        put32(out, e.data.size());
        put16(out, unsigned(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;
        put32(directory, 0x02014b50); // central directory header
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, e.data.size());
        put32(directory, e.data.size());
        put16(directory, unsigned(e.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += e.name;
    }
    const size_t directoryAt = out.size();
    out += directory;
    put32(out, 0x06054b50); // end of central directory
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(entries.size()));
    put16(out, unsigned(entries.size()));
    put32(out, directory.size());
    put32(out, directoryAt);
    put16(out, 0);
    return out;
}

// A zip package whose central directory declares an entry larger than any
// workbook holds (a crafted or broken file) is refused before a reader
// allocates that much.
void checkPackageSizes(std::string_view bytes)
{
    constexpr uint64_t kMaxEntry = 256u << 20;
    const auto u16 = [&](size_t at) -> uint32_t {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    };
    const auto u32 = [&](size_t at) -> uint32_t { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 22)
        throw ReadError(ReadError::Kind::Damaged, "short zip package");
    size_t end = std::string_view::npos;
    const size_t lowest = bytes.size() > 22 + 65535 ? bytes.size() - 22 - 65535 : 0;
    for (size_t at = bytes.size() - 22;; --at) {
        if (u32(at) == 0x06054b50) {
            end = at;
            break;
        }
        if (at == lowest)
            break;
    }
    if (end == std::string_view::npos)
        throw ReadError(ReadError::Kind::Damaged, "no zip directory");
    const size_t count = u16(end + 10);
    size_t at = u32(end + 16);
    for (size_t i = 0; i < count; ++i) {
        if (at > bytes.size() || bytes.size() - at < 46 || u32(at) != 0x02014b50)
            throw ReadError(ReadError::Kind::Damaged, "broken zip directory");
        if (u32(at + 20) > kMaxEntry || u32(at + 24) > kMaxEntry)
            throw ReadError(ReadError::Kind::Damaged, "zip entry too large");
        at += 46 + size_t(u16(at + 28)) + u16(at + 30) + u16(at + 32);
    }
}

std::vector<Sheet> readXlsx(std::string_view bytes)
{
    if (const std::optional<std::string> fixed = mendedPackage(bytes))
        return readWithOrcus<orcus::orcus_xlsx>(*fixed);
    return readWithOrcus<orcus::orcus_xlsx>(bytes);
}

// ------------------------------------------------------------------ .xls

const unsigned char kCfbMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

class XlsHandle
{
public:
    ~XlsHandle()
    {
        if (handle)
            freexl_close(handle);
    }
    const void *handle = nullptr;
};

// A workbook saved with a password to open is a compound file holding an
// "EncryptionInfo" stream (.xlsx) or a BIFF stream with a FILEPASS record.
bool hasEncryptionStream(std::string_view bytes)
{
    static const std::string name = [] {
        std::string s;
        for (char ch : std::string_view("EncryptionInfo")) {
            s += ch;
            s += '\0';
        }
        return s;
    }();
    return bytes.find(name) != std::string_view::npos;
}

std::string xlsError(int code)
{
    return "freexl error " + std::to_string(code);
}

Cell xlsCell(const FreeXL_CellValue &v)
{
    Cell c;
    switch (v.type) {
    case FREEXL_CELL_INT:
        c.kind = Kind::Number;
        c.number = v.value.int_value;
        break;
    case FREEXL_CELL_DOUBLE:
        c.kind = Kind::Number;
        c.number = v.value.double_value;
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        c.kind = Kind::Text;
        c.text = v.value.text_value ? v.value.text_value : "";
        break;
    case FREEXL_CELL_DATE:
        c.kind = Kind::Date;
        c.text = v.value.text_value ? v.value.text_value : "";
        break;
    case FREEXL_CELL_DATETIME:
        c.kind = Kind::DateTime;
        c.text = v.value.text_value ? v.value.text_value : "";
        break;
    case FREEXL_CELL_TIME:
        c.kind = Kind::Time;
        c.text = v.value.text_value ? v.value.text_value : "";
        break;
    default:
        break;
    }
    return c;
}

std::vector<Sheet> readXlsHere(const std::string &path, std::string_view bytes)
{
    XlsHandle xls;
    const int opened = freexl_open(path.c_str(), &xls.handle);
    if (opened != FREEXL_OK) {
        if (hasEncryptionStream(bytes))
            throw ReadError(ReadError::Kind::Encrypted, xlsError(opened));
        if (opened == FREEXL_FILE_NOT_FOUND)
            throw ReadError(ReadError::Kind::NotFound, xlsError(opened));
        throw ReadError(ReadError::Kind::Damaged, xlsError(opened));
    }
    // freexl opens a workbook saved with a password to open, but gives no
    // handle for it.
    if (!xls.handle)
        throw ReadError(ReadError::Kind::Encrypted, "FILEPASS");
    unsigned int info = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
        throw ReadError(ReadError::Kind::Encrypted, "FILEPASS");
    unsigned int count = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw ReadError(ReadError::Kind::Damaged, "no sheet count");
    std::vector<Sheet> sheets;
    for (unsigned short i = 0; i < count; ++i) {
        Sheet sheet;
        const char *name = nullptr;
        int rc = freexl_get_worksheet_name(xls.handle, i, &name);
        if (rc != FREEXL_OK)
            throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
        sheet.name = name ? name : "";
        rc = freexl_select_active_worksheet(xls.handle, i);
        if (rc != FREEXL_OK)
            throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
        unsigned int rows = 0;
        unsigned short columns = 0;
        rc = freexl_worksheet_dimensions(xls.handle, &rows, &columns);
        if (rc != FREEXL_OK)
            throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
        for (unsigned int r = 0; r < rows; ++r) {
            // Past the stored columns only the header row is looked at.
            const size_t width =
                    r == 0 ? columns : std::min<size_t>(columns, Sheet::kStoredColumns);
            for (size_t col = 0; col < width; ++col) {
                FreeXL_CellValue v;
                rc = freexl_get_cell_value(xls.handle, r, (unsigned short)col, &v);
                if (rc != FREEXL_OK)
                    throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
                if (v.type == FREEXL_CELL_NULL)
                    continue;
                Cell cell = xlsCell(v);
                if (col < Sheet::kStoredColumns)
                    cellAt(sheet, r, col) = std::move(cell);
                else if (!cell.empty())
                    noteBeyond(sheet, r, col);
            }
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

// freexl is not safe on every damaged file (fuzzing found reads past its
// buffers), so it runs in a child process: a crash or a hang there is a
// damaged file here, never the end of the program. The sheets come back
// through a pipe.
class Wire
{
public:
    std::string bytes;
    size_t at = 0;

    void put(const void *p, size_t n) { bytes.append(static_cast<const char *>(p), n); }
    template<typename T>
    void put(T v)
    {
        put(&v, sizeof v);
    }
    void putText(const std::string &s)
    {
        put<uint64_t>(s.size());
        put(s.data(), s.size());
    }
    template<typename T>
    T get()
    {
        T v;
        take(&v, sizeof v);
        return v;
    }
    std::string getText()
    {
        const auto n = get<uint64_t>();
        if (n > bytes.size() - at)
            throw ReadError(ReadError::Kind::Damaged, "short answer from the .xls reader");
        std::string s = bytes.substr(at, n);
        at += n;
        return s;
    }

private:
    void take(void *p, size_t n)
    {
        if (n > bytes.size() - at)
            throw ReadError(ReadError::Kind::Damaged, "short answer from the .xls reader");
        std::memcpy(p, bytes.data() + at, n);
        at += n;
    }
};

void writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

std::string encodeSheets(const std::vector<Sheet> &sheets)
{
    Wire w;
    w.put<uint8_t>(0);
    w.put<uint64_t>(sheets.size());
    for (const Sheet &sheet : sheets) {
        w.putText(sheet.name);
        uint64_t cells = 0;
        for (const auto &row : sheet.rows)
            for (const Cell &c : row)
                cells += c.kind != Kind::Empty;
        w.put(cells);
        for (size_t r = 0; r < sheet.rows.size(); ++r)
            for (size_t col = 0; col < sheet.rows[r].size(); ++col) {
                const Cell &c = sheet.rows[r][col];
                if (c.kind == Kind::Empty)
                    continue;
                w.put<uint64_t>(r);
                w.put<uint64_t>(col);
                w.put<uint8_t>(uint8_t(c.kind));
                w.put(c.number);
                w.putText(c.text);
            }
        w.put<uint64_t>(sheet.beyond.size());
        for (const auto &[row, col] : sheet.beyond) {
            w.put<uint64_t>(row);
            w.put<uint64_t>(col);
        }
    }
    return w.bytes;
}

std::vector<Sheet> decodeSheets(Wire &w)
{
    std::vector<Sheet> sheets;
    const auto count = w.get<uint64_t>();
    for (uint64_t i = 0; i < count; ++i) {
        Sheet sheet;
        sheet.name = w.getText();
        const auto cells = w.get<uint64_t>();
        for (uint64_t k = 0; k < cells; ++k) {
            const auto r = w.get<uint64_t>();
            const auto col = w.get<uint64_t>();
            Cell c;
            c.kind = Kind(w.get<uint8_t>());
            c.number = w.get<double>();
            c.text = w.getText();
            if (r >= kMaxRows || col >= Sheet::kStoredColumns || c.kind > Kind::Text)
                throw ReadError(ReadError::Kind::Damaged, "bad answer from the reader");
            cellAt(sheet, r, col) = std::move(c);
        }
        const auto wide = w.get<uint64_t>();
        for (uint64_t k = 0; k < wide; ++k) {
            const auto r = w.get<uint64_t>();
            sheet.beyond[r] = w.get<uint64_t>();
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

// Runs READ in a child process and takes its sheets back through a pipe:
// a reader library that crashes, asserts or loops on a damaged file (freexl
// reads past its buffers, orcus asserts on a bad character reference) then
// gives a "damaged file" error instead of taking the program down.
template<typename Read>
std::vector<Sheet> readInChild(const char *reader, Read read)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
    }
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(60); // a reader caught in a loop is ended
        std::string answer;
        try {
            answer = encodeSheets(read());
        } catch (const ReadError &e) {
            Wire w;
            w.put<uint8_t>(1);
            w.put<uint8_t>(uint8_t(e.kind()));
            w.putText(e.what());
            answer = w.bytes;
        } catch (const std::exception &e) {
            Wire w;
            w.put<uint8_t>(1);
            w.put<uint8_t>(uint8_t(ReadError::Kind::Damaged));
            w.putText(e.what());
            answer = w.bytes;
        } catch (...) {
            ::_exit(2);
        }
        writeAll(fds[1], answer);
        ::_exit(0); // no destructors or exit handlers of the parent's objects
    }
    ::close(fds[1]);
    Wire w;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        w.bytes.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ReadError(ReadError::Kind::Damaged, std::string(reader) + " stopped");
    if (w.get<uint8_t>() == 1) {
        const auto kind = w.get<uint8_t>();
        const std::string what = w.getText();
        throw ReadError(kind <= uint8_t(ReadError::Kind::Damaged) ? ReadError::Kind(kind)
                                                                  : ReadError::Kind::Damaged,
                        what);
    }
    return decodeSheets(w);
}

std::vector<Sheet> readXls(const std::string &path, std::string_view bytes)
{
    return readInChild("the .xls reader", [&] { return readXlsHere(path, bytes); });
}

// freexl reads files only: bytes from memory go through a temporary file.
std::vector<Sheet> readXlsBytes(std::string_view bytes)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gatebook-xls-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
    struct Remove
    {
        const char *path;
        int fd;
        ~Remove()
        {
            ::close(fd);
            ::unlink(path);
        }
    } remove{name.data(), fd};
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
        written += size_t(n);
    }
    return readXls(name.data(), bytes);
}

// ------------------------------------------------------------------ .csv

bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        unsigned int min = 0, cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string fromGbk(std::string_view bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        throw ReadError(ReadError::Kind::NotSpreadsheet, "no GB18030 converter");
    std::string out(bytes.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0)
        throw ReadError(ReadError::Kind::NotSpreadsheet, "neither UTF-8 nor GBK text");
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

// ------------------------------------------------------------------ public

std::string Cell::display() const
{
    switch (kind) {
    case Kind::Empty:
        return {};
    case Kind::Bool:
        return number != 0 ? "TRUE" : "FALSE";
    case Kind::Number: {
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
            return std::to_string((long long)number);
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, number);
        return std::string(buf, res.ptr);
    }
    default:
        return text;
    }
}

const Cell &Sheet::at(size_t row, size_t col) const
{
    static const Cell empty;
    if (row >= rows.size() || col >= rows[row].size())
        return empty;
    return rows[row][col];
}

size_t Sheet::lastRowInColumn(size_t col, size_t limit) const
{
    for (size_t r = std::min(limit, rows.size()); r > 0; --r)
        if (!at(r - 1, col).empty())
            return r;
    return 0;
}

size_t Sheet::lastColumnInRow(size_t row, size_t limit) const
{
    const auto wide = beyond.find(row);
    if (wide != beyond.end() && wide->second <= limit)
        return wide->second;
    if (row >= rows.size())
        return 0;
    for (size_t c = std::min(limit, rows[row].size()); c > 0; --c)
        if (!rows[row][c - 1].empty())
            return c;
    return 0;
}

// Runs CHECK in a child process; its small result comes back as the exit
// status, and a child that crashed or asserted gives -1.
template<typename Check>
int inChild(Check check)
{
    const pid_t child = ::fork();
    if (child < 0)
        throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
    if (child == 0) {
        ::alarm(60);
        ::_exit(check());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Format detect(std::string_view bytes)
{
    if (bytes.size() >= sizeof kCfbMagic && std::memcmp(bytes.data(), kCfbMagic, 8) == 0)
        return Format::Xls;
    if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        // orcus unpacks what the directory declares and parses XML that may
        // make it assert: sizes are checked first, and orcus looks in a child.
        checkPackageSizes(bytes);
        enum : int { Unknown = 10, Xlsx, Ods, Broken };
        const int found = inChild([&] {
            try {
                const orcus::format_t f = orcus::detect(
                        reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
                if (f == orcus::format_t::xlsx)
                    return int(Xlsx);
                if (f == orcus::format_t::ods)
                    return int(Ods);
                orcus::zip_archive_stream_blob stream(
                        reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
                orcus::zip_archive zip(&stream);
                zip.load();
                return int(Unknown);
            } catch (...) {
                return int(Broken);
            }
        });
        if (found == Xlsx)
            return Format::Xlsx;
        if (found == Ods)
            return Format::Ods;
        if (found == Unknown)
            throw ReadError(ReadError::Kind::NotSpreadsheet, "a zip package but no workbook");
        throw ReadError(ReadError::Kind::Damaged, "broken zip package");
    }
    if (bytes.empty())
        throw ReadError(ReadError::Kind::NotSpreadsheet, "empty file");
    if (bytes.find('\0') != std::string_view::npos)
        throw ReadError(ReadError::Kind::NotSpreadsheet, "binary file");
    return Format::Csv;
}

std::string csvTextAsUtf8(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    std::string text = validUtf8(bytes) ? std::string(bytes) : fromGbk(bytes);
    // Windows line ends: orcus would keep the "\r" in the last cell.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

Workbook readBytes(std::string_view bytes, const std::string &csvSheetName)
{
    Workbook wb;
    wb.format = detect(bytes);
    try {
        switch (wb.format) {
        case Format::Xls:
            wb.sheets = readXlsBytes(bytes);
            break;
        case Format::Xlsx:
            wb.sheets = readInChild("the .xlsx reader", [&] { return readXlsx(bytes); });
            break;
        case Format::Ods:
            wb.sheets = readInChild("the .ods reader",
                                    [&] { return readWithOrcus<orcus::orcus_ods>(bytes); });
            break;
        case Format::Csv: {
            const std::string text = csvTextAsUtf8(bytes);
            wb.sheets = readWithOrcus<orcus::orcus_csv>(text);
            if (wb.sheets.empty())
                wb.sheets.emplace_back();
            wb.sheets.front().name = csvSheetName;
            wb.sheets.resize(1);
            break;
        }
        }
    } catch (const ReadError &) {
        throw;
    } catch (const std::exception &e) {
        throw ReadError(ReadError::Kind::Damaged, e.what());
    } catch (...) {
        throw ReadError(ReadError::Kind::Damaged, "unreadable");
    }
    return wb;
}

Workbook readFile(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ReadError(ReadError::Kind::NotFound, path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ReadError(ReadError::Kind::NotFound, path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ReadError(ReadError::Kind::NotFound, path);
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    if (detect(bytes) == Format::Xls) {
        Workbook wb;
        wb.format = Format::Xls;
        wb.sheets = readXls(path, bytes);
        return wb;
    }
    return readBytes(bytes, name);
}

} // namespace sheetread
