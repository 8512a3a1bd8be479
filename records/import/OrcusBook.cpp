/*
 * Collects what orcus's xlsx, ods and csv filters report about a workbook into an OrcusBook, by
 * implementing orcus's import interfaces. readWithOrcus picks a filter and hands it a Factory. The
 * Factory gives out one SheetImport per sheet, plus single shared objects for strings, styles,
 * global settings, global names and A1 references. orcus then pushes cell values, formats and
 * layout into these objects while it parses. Shared string ids are only recorded per cell and are
 * resolved in Factory::take after parsing. Row heights, merges, format ranges and named
 * expressions are gathered only when OrcusOptions::layout is set.
 */
#include "records/import/OrcusBook.h"

#include "records/import/CellDates.h"

#include <orcus/measurement.hpp>
#include <orcus/orcus_csv.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace sheetread {

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

using Kind = Cell::Kind;

// The shared string table. append always stores a new entry, while add returns the id of an
// identical string stored earlier through add. Rich-text segments are joined into plain text and
// their formatting is dropped.
class Strings : public iface::import_shared_strings
{
public:
    std::vector<std::string> list;

    size_t append(std::string_view s) override
    {
        list.emplace_back(s);
        // Ids are positions in list, so the first string gets id 0, the second id 1.
        return list.size() - 1;
    }
    size_t add(std::string_view s) override
    {
        // The index is keyed by std::string, so each lookup builds a temporary copy of S.
        auto it = m_index.find(std::string(s));
        if (it != m_index.end())
            return it->second;
        const size_t id = append(s);
        // Only strings stored through add are indexed; strings stored through append alone are
        // never found here.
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
    // Segments pile up in m_segments until commit_segments turns them into one entry.
    void append_segment(std::string_view s) override { m_segments += s; }
    size_t commit_segments() override
    {
        const size_t id = append(m_segments);
        // Cleared so the next rich string does not start with this one's text.
        m_segments.clear();
        return id;
    }

private:
    std::string m_segments;
    std::unordered_map<std::string, size_t> m_index;
};

// Only the number format of each cell format is kept: it tells a date from
// a number.
class Styles : public iface::import_styles
{
public:
    std::map<size_t, std::string> codes; // number format id -> code
    std::vector<size_t> cellXfs; // cell format -> number format id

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
    // Fonts, fills, borders and protections are not kept. Each commit still returns the next
    // counter value, so orcus gets distinct consecutive indices.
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
    // The code is stored under the last identifier given. m_formatId is not reset, so a format
    // committed without an identifier reuses the previous one.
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
        // A cell format's index is its position in cellXfs; cells refer to it later through
        // set_format. For example, the third committed cell format gets index 2 and maps to
        // whatever number format id was set before it. Resetting m_xfFormat makes a format without
        // a number format map to id 0.
        cellXfs.push_back(m_xfFormat);
        m_xfFormat = 0;
        return cellXfs.size() - 1;
    }
    size_t commit_cell_style_xf() override
    {
        // Style formats and differential formats are not kept, but they still reset m_xfFormat.
        // Without the reset, their number format would carry into the next cell format.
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
    // The day 0 used when the file sets none: 1899-12-30, counted in days since 1970-01-01.
    long long originDays = daysFromCivil(1899, 12, 30);

    void set_origin_date(int year, int month, int day) override
    {
        // Only a month of 1–12 and a day of 1–31 replace the default; the year is taken as given.
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            originDays = daysFromCivil(year, month, day);
    }
    void set_default_formula_grammar(ss::formula_grammar_t) override { }
    ss::formula_grammar_t get_default_formula_grammar() const override
    {
        // The grammar reported back is always xlsx, whatever was set.
        return ss::formula_grammar_t::xlsx;
    }
    void set_character_set(orcus::character_set_t) override { }
};

// Named expressions (print titles are names local to their sheet).
class Names : public iface::import_named_expression
{
public:
    // Names write into the map they are given: the Factory's global names, or the names local to
    // one SheetImport's sheet.
    explicit Names(std::map<std::string, std::string> &out)
        : m_out(out)
    { }
    void set_base_position(const ss::src_address_t &) override { }
    void set_named_expression(std::string_view name, std::string_view expression) override
    {
        // The pair waits here until commit. A later commit with the same name overwrites the
        // earlier expression.
        m_name = name;
        m_expression = expression;
    }
    void set_named_range(std::string_view name, std::string_view range) override
    {
        // Ranges go into the same map as expressions.
        set_named_expression(name, range);
    }
    void commit() override { m_out[m_name] = m_expression; }

private:
    std::map<std::string, std::string> &m_out;
    std::string m_name, m_expression;
};

class Properties : public iface::import_sheet_properties
{
public:
    explicit Properties(OrcusSheet &out)
        : m_out(out)
    { }
    void set_column_width(ss::col_t, double, orcus::length_unit_t) override { }
    void set_column_hidden(ss::col_t, bool) override { }
    void set_row_height(ss::row_t row, double height, orcus::length_unit_t unit) override
    {
        // Negative rows are ignored. Heights in any other unit are converted, so rowHeights always
        // holds points.
        if (row >= 0)
            m_out.rowHeights[size_t(row)] = unit == orcus::length_unit_t::point
                    ? height
                    : orcus::convert(height, unit, orcus::length_unit_t::point);
    }
    void set_row_hidden(ss::row_t, bool) override { }
    void set_merge_cell_range(const ss::range_t &r) override
    {
        // A merge is kept only when all four corners are non-negative.
        if (r.first.row >= 0 && r.first.column >= 0 && r.last.row >= 0 && r.last.column >= 0)
            m_out.merges.push_back({size_t(r.first.row), size_t(r.first.column), size_t(r.last.row),
                                    size_t(r.last.column)});
    }

private:
    OrcusSheet &m_out;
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
        // A new position clears the result, so a formula without a cached result commits nothing.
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
        // Booleans are stored as 1 or 0 with Kind::Bool, the same way plain boolean cells are.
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
    // out is declared before the private helpers, so it is constructed before m_properties and
    // m_names bind references to it.
    SheetImport(std::string name, const OrcusOptions &options)
        : m_options(options)
        , m_formula(*this)
        , m_properties(out)
        , m_names(out.names)
    {
        out.sheet.name = std::move(name);
    }

    OrcusSheet out;
    // Shared strings are resolved at the end: they may come after the sheet.
    std::vector<std::tuple<size_t, size_t, size_t>> strings;

    // The cell to fill, or nullptr for one outside the sheet or past the
    // stored columns (then only noted when it holds a VALUE).
    Cell *place(ss::row_t row, ss::col_t col, bool value = true)
    {
        // Cells past the fixed limits of Sheet are dropped without any note.
        if (row < 0 || col < 0 || size_t(row) >= Sheet::kMaxRows ||
            size_t(col) >= Sheet::kMaxColumns)
            return nullptr;
        // Inside the sheet but at or past storedColumns, a cell is noted only when it carries a
        // value. For example, with storedColumns 10, a number in column 12 is noted in beyond, but
        // a format on it is not.
        if (size_t(col) >= m_options.storedColumns) {
            if (value)
                out.sheet.noteBeyond(size_t(row), size_t(col));
            return nullptr;
        }
        return &out.sheet.cellAt(size_t(row), size_t(col));
    }

    iface::import_formula *get_formula() override { return &m_formula; }
    iface::import_sheet_properties *get_sheet_properties() override
    {
        // Returning nullptr when layout is off means no object here receives row heights or
        // merges.
        return m_options.layout ? &m_properties : nullptr;
    }
    iface::import_named_expression *get_named_expression() override
    {
        return m_options.layout ? &m_names : nullptr;
    }

    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override
    {
        // An empty string is not noted past the stored columns. Inside them, it still makes a Text
        // cell with empty text.
        if (Cell *c = place(row, col, !s.empty())) {
            c->kind = Kind::Text;
            c->text = s;
        }
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override
    {
        // The text is filled in later by resolveStrings from the recorded id. Until then, the cell
        // is Text with whatever text it already had.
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
        // Seconds are rounded to whole seconds. Only an exact midnight after rounding gives a Date
        // holding just the ISO date. For example, second 0.4 at 0:00 rounds to 0 and yields a
        // Date.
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
        // Passing false as the value flag means a format past the stored columns is not noted in
        // beyond.
        if (place(row, col, false))
            out.formats.push_back({size_t(row), size_t(col), xf});
    }
    void set_format(ss::row_t firstRow, ss::col_t firstCol, ss::row_t lastRow, ss::col_t lastCol,
                    size_t xf) override
    {
        // Range formats are applied only with layout, and one cell at a time. A range of R rows
        // and C columns therefore costs R×C calls.
        if (!m_options.layout)
            return;
        for (ss::row_t r = firstRow; r <= lastRow; ++r)
            for (ss::col_t c = firstCol; c <= lastCol; ++c)
                set_format(r, c, xf);
    }
    void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t count) override
    {
        // Copies the cell at ROW into the COUNT rows below it. A count of zero or less, or a
        // source row not yet in the sheet, changes nothing.
        if (row < 0 || col < 0 || count <= 0 || size_t(row) >= out.sheet.rows.size())
            return;
        const Cell source = out.sheet.at(size_t(row), size_t(col));
        for (ss::row_t i = 1; i <= count; ++i)
            if (Cell *c = place(row + i, col))
                *c = source;
    }
    ss::range_size_t get_sheet_size() const override
    {
        // Always reports the fixed maximum size of Sheet, not the used range.
        return {ss::row_t(Sheet::kMaxRows), ss::col_t(Sheet::kMaxColumns)};
    }

    // This must run after parsing has finished, because the table is complete only then. A cell is
    // filled only if it is still Text, so a number written over the cell later is kept. An id past
    // the end of the table leaves the text unchanged.
    void resolveStrings(const Strings &shared)
    {
        for (const auto &[row, col, id] : strings) {
            Cell &c = out.sheet.rows[row][col];
            if (c.kind == Kind::Text && id < shared.list.size())
                c.text = shared.list[id];
        }
    }

private:
    const OrcusOptions &m_options;
    Formula m_formula;
    Properties m_properties;
    Names m_names;
};

// The value flag is true here, so a cached result past the stored columns is noted in beyond. An
// empty result writes nothing and leaves any earlier content of that cell.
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
    // Parses an optional '$', uppercase column letters in base 26, an optional '$', then decimal
    // row digits. For example, "$B$3" gives column 2 and row 3, returned zero-based as row 2,
    // column 1. "AA" is 1×26+1 = 27. The loop bounds stop accumulating just past the limits, so
    // the numbers cannot overflow before the range check below.
    ss::src_address_t resolve_address(std::string_view text) override
    {
        size_t i = 0;
        const auto skipDollar = [&] {
            if (i < text.size() && text[i] == '$')
                ++i;
        };
        skipDollar();
        long col = 0;
        for (;
             i < text.size() && text[i] >= 'A' && text[i] <= 'Z' && col <= long(Sheet::kMaxColumns);
             ++i)
            col = col * 26 + (text[i] - 'A' + 1);
        skipDollar();
        long row = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && row <= long(Sheet::kMaxRows);
             ++i)
            row = row * 10 + (text[i] - '0');
        // Lowercase letters, a sheet prefix, a missing part, or any trailing text leave i short of
        // the end or a part at zero, and the address is rejected.
        if (col == 0 || row == 0 || i != text.size() || col > long(Sheet::kMaxColumns) ||
            row > long(Sheet::kMaxRows))
            throw std::invalid_argument("not an A1 address");
        // The sheet index is always 0.
        return {0, ss::row_t(row - 1), ss::col_t(col - 1)};
    }
    ss::src_range_t resolve_range(std::string_view text) override
    {
        // Text without a colon is treated as a one-cell range.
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
    // m_globalNames is declared before m_names, so the map exists when m_names binds to it.
    explicit Factory(const OrcusOptions &options)
        : m_options(options)
        , m_names(m_globalNames)
    { }

    iface::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &m_resolver;
    }
    iface::import_global_settings *get_global_settings() override { return &m_settings; }
    iface::import_shared_strings *get_shared_strings() override { return &m_strings; }
    iface::import_styles *get_styles() override { return &m_styles; }
    iface::import_named_expression *get_named_expression() override
    {
        return m_options.layout ? &m_names : nullptr;
    }
    iface::import_sheet *append_sheet(ss::sheet_t, std::string_view name) override
    {
        // The index orcus passes is ignored. Sheets are numbered by the order of append_sheet
        // calls, and that order is what get_sheet(index) looks up.
        m_sheets.push_back(std::make_unique<SheetImport>(std::string(name), m_options));
        return m_sheets.back().get();
    }
    iface::import_sheet *get_sheet(std::string_view name) override
    {
        // The first sheet with that name wins.
        for (auto &s : m_sheets)
            if (s->out.sheet.name == name)
                return s.get();
        return nullptr;
    }
    iface::import_sheet *get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < m_sheets.size() ? m_sheets[size_t(index)].get()
                                                             : nullptr;
    }
    void finalize() override { }

    // Call once, after read_stream, because it moves the sheets, formats and names out of the
    // Factory. String ids are resolved here, when the whole table is known.
    OrcusBook take()
    {
        OrcusBook book;
        for (auto &s : m_sheets) {
            s->resolveStrings(m_strings);
            book.sheets.push_back(std::move(s->out));
        }
        book.cellFormatNumbers = std::move(m_styles.cellXfs);
        book.numberFormatCodes = std::move(m_styles.codes);
        book.originDays = m_settings.originDays;
        book.names = std::move(m_globalNames);
        return book;
    }

private:
    const OrcusOptions &m_options;
    A1Resolver m_resolver;
    Strings m_strings;
    Styles m_styles;
    Settings m_settings;
    std::vector<std::unique_ptr<SheetImport>> m_sheets;
    std::map<std::string, std::string> m_globalNames;
    Names m_names;
};

// The filter keeps a pointer to factory, and both are locals, so the factory outlives the parse.
// Whatever read_stream throws propagates to the caller.
template<typename Filter>
OrcusBook read(std::string_view bytes, const OrcusOptions &options)
{
    Factory factory(options);
    Filter filter(&factory);
    filter.read_stream(bytes);
    return factory.take();
}

} // namespace

OrcusBook readWithOrcus(OrcusFilter filter, std::string_view bytes, const OrcusOptions &options)
{
    // Any value other than Xlsx or Ods, including Csv, is read as CSV.
    switch (filter) {
    case OrcusFilter::Xlsx:
        return read<orcus::orcus_xlsx>(bytes, options);
    case OrcusFilter::Ods:
        return read<orcus::orcus_ods>(bytes, options);
    case OrcusFilter::Csv:
        break;
    }
    return read<orcus::orcus_csv>(bytes, options);
}

} // namespace sheetread
