#include "tests/reports/WorkbookReader.h"

#include <QFile>

#include <orcus/dom_tree.hpp>
#include <orcus/measurement.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/xml_namespace.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <stdexcept>
#include <string_view>

namespace workbook {

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// ---- cell values, merges, row heights, print titles: orcus's import filter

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
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == s)
                return i;
        return append(s);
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
};

class Names : public iface::import_named_expression
{
public:
    explicit Names(std::map<std::string, std::string> *out)
        : m_out(out)
    { }
    void set_base_position(const ss::src_address_t &) override { }
    void set_named_expression(std::string_view name, std::string_view expression) override
    {
        m_name = name;
        m_expression = expression;
    }
    void set_named_range(std::string_view name, std::string_view range) override
    {
        set_named_expression(name, range);
    }
    void commit() override { (*m_out)[m_name] = m_expression; }

private:
    std::map<std::string, std::string> *m_out;
    std::string m_name, m_expression;
};

struct RawCell
{
    Kind kind = Kind::String;
    std::optional<ss::string_id_t> string;
    std::optional<size_t> xf;
    bool hasValue = false;
};

class SheetImport : public iface::import_sheet, public iface::import_sheet_properties
{
public:
    explicit SheetImport(std::string name)
        : names(&localNames)
    {
        sheet.name = std::move(name);
    }

    Sheet sheet;
    std::map<std::pair<int, int>, RawCell> raw;
    std::map<std::string, std::string> localNames;
    Names names;

    iface::import_sheet_properties *get_sheet_properties() override { return this; }
    iface::import_named_expression *get_named_expression() override { return &names; }

    void set_auto(ss::row_t row, ss::col_t col, std::string_view) override
    {
        value(row, col, Kind::Other);
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override
    {
        value(row, col, Kind::String).string = id;
    }
    void set_value(ss::row_t row, ss::col_t col, double) override { value(row, col, Kind::Number); }
    void set_bool(ss::row_t row, ss::col_t col, bool) override { value(row, col, Kind::Bool); }
    void set_date_time(ss::row_t row, ss::col_t col, int, int, int, int, int, double) override
    {
        value(row, col, Kind::DateTime);
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf) override { raw[{row, col}].xf = xf; }
    void set_format(ss::row_t r1, ss::col_t c1, ss::row_t r2, ss::col_t c2, size_t xf) override
    {
        for (ss::row_t r = r1; r <= r2; ++r)
            for (ss::col_t c = c1; c <= c2; ++c)
                set_format(r, c, xf);
    }
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override { }
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

    void set_column_width(ss::col_t, double, orcus::length_unit_t) override { }
    void set_column_hidden(ss::col_t, bool) override { }
    void set_row_height(ss::row_t row, double height, orcus::length_unit_t unit) override
    {
        sheet.rowHeights[row] = unit == orcus::length_unit_t::point
                ? height
                : orcus::convert(height, unit, orcus::length_unit_t::point);
    }
    void set_row_hidden(ss::row_t, bool) override { }
    void set_merge_cell_range(const ss::range_t &r) override
    {
        sheet.merges.push_back({r.first.row, r.first.column, r.last.row, r.last.column});
    }

private:
    RawCell &value(ss::row_t row, ss::col_t col, Kind kind)
    {
        RawCell &c = raw[{row, col}];
        c.kind = kind;
        c.hasValue = true;
        return c;
    }
};

// A1-style references ("B3", "A1:F1"; "$" allowed), as the package writes them.
class A1Resolver : public iface::import_reference_resolver
{
public:
    ss::src_address_t resolve_address(std::string_view text) override
    {
        ss::src_address_t a{0, 0, 0};
        size_t i = 0;
        auto skipDollar = [&] {
            if (i < text.size() && text[i] == '$')
                ++i;
        };
        skipDollar();
        int col = 0;
        for (; i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; ++i)
            col = col * 26 + (text[i] - 'A' + 1);
        skipDollar();
        int row = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            row = row * 10 + (text[i] - '0');
        if (col == 0 || row == 0 || i != text.size())
            throw std::invalid_argument("not an A1 address: " + std::string(text));
        a.row = row - 1;
        a.column = col - 1;
        return a;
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
    std::vector<std::unique_ptr<SheetImport>> sheets;
    std::map<std::string, std::string> globalNames;
    Names names{&globalNames};

    iface::import_shared_strings *get_shared_strings() override { return &strings; }
    iface::import_named_expression *get_named_expression() override { return &names; }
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
};

// ---- formats, page setup, columns: the package's XML

std::string entry(const orcus::zip_archive &zip, const std::string &name)
{
    std::vector<unsigned char> buf;
    if (!zip.read_file_entry(name, buf))
        throw std::runtime_error("no entry " + name);
    return std::string(buf.begin(), buf.end());
}

std::vector<orcus::dom::const_node> children(const orcus::dom::const_node &node,
                                             std::string_view name)
{
    std::vector<orcus::dom::const_node> out;
    for (size_t i = 0; i < node.child_count(); ++i) {
        orcus::dom::const_node c = node.child(i);
        if (c.type() == orcus::dom::node_t::element && c.name().name == name)
            out.push_back(c);
    }
    return out;
}

std::optional<orcus::dom::const_node> child(const orcus::dom::const_node &node,
                                            std::string_view name)
{
    auto all = children(node, name);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::string attr(const orcus::dom::const_node &node, std::string_view name)
{
    return std::string(node.attribute(name));
}

size_t number(const std::string &s)
{
    return s.empty() ? 0 : size_t(std::stoul(s));
}

// Keeps the XML text alive as long as the tree points into it.
struct Xml
{
    explicit Xml(std::string text)
        : source(std::move(text))
        , cxt(repo.create_context())
        , tree(cxt)
    {
        tree.load(source);
    }
    orcus::dom::const_node root() const { return tree.root(); }

    std::string source;
    orcus::xmlns_repository repo;
    orcus::xmlns_context cxt;
    orcus::dom::document_tree tree;
};

void readStyles(const std::string &text, Workbook &wb)
{
    Xml xml(text);
    const auto root = xml.root();
    if (auto fonts = child(root, "fonts"))
        for (const auto &f : children(*fonts, "font")) {
            Font font;
            if (auto sz = child(f, "sz"))
                font.size = std::stod(attr(*sz, "val"));
            if (auto b = child(f, "b"))
                font.bold = attr(*b, "val") != "0";
            wb.fonts.push_back(font);
        }
    if (auto borders = child(root, "borders"))
        for (const auto &b : children(*borders, "border")) {
            Border border;
            auto side = [&](std::string_view name) {
                auto n = child(b, name);
                return n ? attr(*n, "style") : std::string();
            };
            border.left = side("left");
            border.right = side("right");
            border.top = side("top");
            border.bottom = side("bottom");
            wb.borders.push_back(border);
        }
    if (auto xfs = child(root, "cellXfs"))
        for (const auto &x : children(*xfs, "xf")) {
            CellFormat f;
            f.numFmtId = int(number(attr(x, "numFmtId")));
            f.fontId = number(attr(x, "fontId"));
            f.borderId = number(attr(x, "borderId"));
            f.quotePrefix = attr(x, "quotePrefix") == "1" || attr(x, "quotePrefix") == "true";
            if (auto a = child(x, "alignment")) {
                f.horizontal = attr(*a, "horizontal");
                f.vertical = attr(*a, "vertical");
            }
            wb.formats.push_back(f);
        }
}

void readSheetXml(const std::string &text, Sheet &sheet)
{
    Xml xml(text);
    const auto root = xml.root();
    if (auto page = child(root, "pageSetup"))
        sheet.orientation = attr(*page, "orientation");
    if (auto cols = child(root, "cols"))
        for (const auto &c : children(*cols, "col")) {
            ColumnRange range{int(number(attr(c, "min"))) - 1, int(number(attr(c, "max"))) - 1,
                              std::nullopt};
            if (!attr(c, "style").empty())
                range.xf = number(attr(c, "style"));
            sheet.columns.push_back(range);
        }
    if (auto data = child(root, "sheetData"))
        for (const auto &r : children(*data, "row"))
            if (attr(r, "customFormat") == "1")
                sheet.rowFormats[int(number(attr(r, "r"))) - 1] = number(attr(r, "s"));
}

} // namespace

std::vector<std::string> sharedStrings(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    orcus::zip_archive_stream_fd stream(file.constData());
    orcus::zip_archive zip(&stream);
    zip.load();
    // Each <t> element's text; the tests' strings hold no entities.
    const std::string xml = entry(zip, "xl/sharedStrings.xml");
    std::vector<std::string> texts;
    for (size_t at = xml.find("<t"); at != std::string::npos; at = xml.find("<t", at + 1)) {
        const char next = at + 2 < xml.size() ? xml[at + 2] : '\0';
        if (next != '>' && next != ' ')
            continue;
        const size_t open = xml.find('>', at);
        const size_t close = xml.find("</t>", open);
        if (open == std::string::npos || close == std::string::npos)
            break;
        texts.push_back(xml.substr(open + 1, close - open - 1));
    }
    return texts;
}

Workbook read(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    Factory factory;
    orcus::orcus_xlsx filter(&factory);
    filter.read_file(file.toStdString());

    Workbook wb;
    for (size_t i = 0; i < factory.sheets.size(); ++i) {
        SheetImport &s = *factory.sheets[i];
        for (const auto &[pos, raw] : s.raw) {
            Cell c;
            c.kind = raw.hasValue ? raw.kind : Kind::Blank;
            if (raw.string)
                c.text = factory.strings.list.at(*raw.string);
            c.xf = raw.xf;
            if (raw.hasValue || raw.xf)
                s.sheet.cells[pos] = c;
        }
        // Print titles are names local to their sheet.
        auto titles = s.localNames.find("Print_Titles");
        if (titles == s.localNames.end())
            titles = s.localNames.find("_xlnm.Print_Titles");
        if (titles != s.localNames.end())
            s.sheet.printTitles = titles->second;
        wb.sheets.push_back(std::move(s.sheet));
    }

    orcus::zip_archive_stream_fd stream(file.constData());
    orcus::zip_archive zip(&stream);
    zip.load();
    readStyles(entry(zip, "xl/styles.xml"), wb);
    // libxlsxwriter names the parts after the sheets' order.
    for (size_t i = 0; i < wb.sheets.size(); ++i)
        readSheetXml(entry(zip, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"),
                     wb.sheets[i]);
    return wb;
}

const Cell *Workbook::cell(size_t sheet, int row, int col) const
{
    const auto &cells = sheets.at(sheet).cells;
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
}

const CellFormat *Workbook::formatAt(size_t sheet, int row, int col) const
{
    std::optional<size_t> xf;
    if (const Cell *c = cell(sheet, row, col))
        xf = c->xf;
    const Sheet &s = sheets.at(sheet);
    if (!xf) {
        auto r = s.rowFormats.find(row);
        if (r != s.rowFormats.end())
            xf = r->second;
    }
    if (!xf)
        for (const ColumnRange &range : s.columns)
            if (col >= range.first && col <= range.last)
                xf = range.xf;
    if (!xf || *xf >= formats.size())
        return nullptr;
    return &formats[*xf];
}

const Border &Workbook::borderAt(size_t sheet, int row, int col) const
{
    static const Border none;
    const CellFormat *f = formatAt(sheet, row, col);
    return f && f->borderId < borders.size() ? borders[f->borderId] : none;
}

const Font &Workbook::fontAt(size_t sheet, int row, int col) const
{
    const CellFormat *f = formatAt(sheet, row, col);
    return fonts.at(f ? f->fontId : 0);
}

bool hasAllBorders(const Border &b, const std::string &style)
{
    return b.left == style && b.right == style && b.top == style && b.bottom == style;
}

bool hasNoBorder(const Border &b)
{
    return b.left.empty() && b.right.empty() && b.top.empty() && b.bottom.empty();
}

} // namespace workbook
