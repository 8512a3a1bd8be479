/*
 * Loads a saved xlsx workbook into a Workbook that tests can inspect. Values and layout come
 * through the sheetread orcus adapter, while fonts, borders, cell formats, page orientation and
 * column and row formats are parsed from the package's XML entries with the orcus DOM.
 * Workbook::formatAt resolves a cell's format from the cell, its row or its columns, and borderAt
 * and fontAt build on it. A file that cannot be opened or a missing package entry throws
 * std::runtime_error.
 */
#include "tests/reports/WorkbookReader.h"

#include "records/import/OrcusBook.h"

#include <QFile>

#include <orcus/dom_tree.hpp>
#include <orcus/xml_namespace.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <stdexcept>
#include <string_view>

namespace workbook {

namespace {

// ---- formats, page setup, columns: the package's XML

std::string entry(const orcus::zip_archive &zip, const std::string &name)
{
    // Throws rather than returning empty text, so a missing part stops the whole read at once.
    std::vector<unsigned char> buf;
    if (!zip.read_file_entry(name, buf))
        throw std::runtime_error("no entry " + name);
    return std::string(buf.begin(), buf.end());
}

// Keeps only element children whose local name matches, in document order; the namespace is not
// compared.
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

// The first matching child, or nullopt when there is none.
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

// Empty text counts as 0, so an xf with an empty fontId points at font 0; any other text goes
// through std::stoul, which throws on text that is not a number.
size_t number(const std::string &s)
{
    return s.empty() ? 0 : size_t(std::stoul(s));
}

// Keeps the XML text alive as long as the tree points into it.
struct Xml
{
    // Members are built in declaration order: source is filled before the tree loads from it, and
    // repo exists before cxt is created from it.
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
    // Fonts, borders and formats are pushed in file order, so a fontId or borderId read later
    // indexes these vectors directly.
    if (auto fonts = child(root, "fonts"))
        for (const auto &f : children(*fonts, "font")) {
            Font font;
            if (auto sz = child(f, "sz"))
                font.size = std::stod(attr(*sz, "val"));
            // Only a val of "0" turns bold off.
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
            // Column bounds are 1-based in the file and 0-based here, so min 1 and max 3 cover
            // columns 0 to 2; a col with an empty style keeps xf empty.
            ColumnRange range{int(number(attr(c, "min"))) - 1, int(number(attr(c, "max"))) - 1,
                              std::nullopt};
            if (!attr(c, "style").empty())
                range.xf = number(attr(c, "style"));
            sheet.columns.push_back(range);
        }
    // Only rows marked customFormat="1" carry a row format; row 5 with s 2 is stored as key 4
    // mapped to 2.
    if (auto data = child(root, "sheetData"))
        for (const auto &r : children(*data, "row"))
            if (attr(r, "customFormat") == "1")
                sheet.rowFormats[int(number(attr(r, "r"))) - 1] = number(attr(r, "s"));
}

Kind kindOf(const sheetread::Cell &c)
{
    switch (c.kind) {
    case sheetread::Cell::Kind::Empty:
        return Kind::Blank;
    case sheetread::Cell::Kind::Number:
        return Kind::Number;
    case sheetread::Cell::Kind::Bool:
        return Kind::Bool;
    case sheetread::Cell::Kind::Text:
        return Kind::String;
    default:
        // Any kind not listed above maps to DateTime.
        return Kind::DateTime;
    }
}

// A cell with a value or a format of its own (Blank: a format and no value).
Sheet sheetOf(const sheetread::OrcusSheet &in)
{
    // Formats are indexed by (row, column) first so each cell finds its own with one lookup; a
    // cell with neither value nor format is skipped, and text is kept only for strings.
    Sheet out;
    out.name = in.sheet.name;
    std::map<std::pair<int, int>, size_t> formats;
    for (const sheetread::OrcusSheet::Format &f : in.formats)
        formats[{int(f.row), int(f.col)}] = f.xf;
    for (size_t r = 0; r < in.sheet.rows.size(); ++r)
        for (size_t c = 0; c < in.sheet.rows[r].size(); ++c) {
            const sheetread::Cell &value = in.sheet.rows[r][c];
            const auto format = formats.find({int(r), int(c)});
            if (value.kind == sheetread::Cell::Kind::Empty && format == formats.end())
                continue;
            Cell &cell = out.cells[{int(r), int(c)}];
            cell.kind = kindOf(value);
            if (cell.kind == Kind::String)
                cell.text = value.text;
            if (format != formats.end())
                cell.xf = format->second;
        }
    for (const sheetread::OrcusSheet::Range &m : in.merges)
        out.merges.push_back({int(m.firstRow), int(m.firstCol), int(m.lastRow), int(m.lastCol)});
    for (const auto &[row, height] : in.rowHeights)
        out.rowHeights[int(row)] = height;
    // Print titles are names local to their sheet.
    auto titles = in.names.find("Print_Titles");
    // The name is looked up both without and with the _xlnm. prefix.
    if (titles == in.names.end())
        titles = in.names.find("_xlnm.Print_Titles");
    if (titles != in.names.end())
        out.printTitles = titles->second;
    return out;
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
    // Only "<t" followed by '>' or a space opens a text element, which skips tags whose names
    // merely begin with t. The text between that tag's end and the next "</t>" is kept raw, and a
    // tag with no end stops the scan.
    for (size_t at = xml.find("<t"); at != std::string::npos; at = xml.find("<t", at + 1)) {
        // Guards the look-ahead at the very end of the text.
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

// Cell values, merges, row heights and print titles through the import's
// orcus adapter; the rest from the package's XML.
Workbook read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    // The adapter reads from memory, so the whole file is loaded first; the package is then opened
    // again by name to reach the XML parts.
    const QByteArray bytes = file.readAll();
    sheetread::OrcusOptions options;
    options.storedColumns = sheetread::Sheet::kMaxColumns;
    options.layout = true;
    sheetread::OrcusBook book =
            sheetread::readWithOrcus(sheetread::OrcusFilter::Xlsx,
                                     std::string_view(bytes.constData(), bytes.size()), options);

    Workbook wb;
    for (sheetread::OrcusSheet &s : book.sheets)
        wb.sheets.push_back(sheetOf(s));

    const std::string name = QFile::encodeName(path).toStdString();
    orcus::zip_archive_stream_fd stream(name.c_str());
    orcus::zip_archive zip(&stream);
    zip.load();
    readStyles(entry(zip, "xl/styles.xml"), wb);
    // libxlsxwriter names the parts after the sheets' order.
    for (size_t i = 0; i < wb.sheets.size(); ++i)
        readSheetXml(entry(zip, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"),
                     wb.sheets[i]);
    return wb;
}

// nullptr when the sheet has no entry at that cell; sheets.at throws for a bad sheet index.
const Cell *Workbook::cell(size_t sheet, int row, int col) const
{
    const auto &cells = sheets.at(sheet).cells;
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
}

// Takes the cell's own xf first, then its row's format, then the column ranges, where each later
// range covering col overrides earlier ones, even with an empty style. An index past the format
// list gives nullptr; for example, a cell with no format of its own in row 2, with rowFormats
// mapping 2 to 5, gets formats[5].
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
    // A shared empty border is returned for a cell with no format or with a borderId past the
    // list.
    static const Border none;
    const CellFormat *f = formatAt(sheet, row, col);
    return f && f->borderId < borders.size() ? borders[f->borderId] : none;
}

const Font &Workbook::fontAt(size_t sheet, int row, int col) const
{
    // Without a format, font 0 is used; fonts.at throws if that index does not exist.
    const CellFormat *f = formatAt(sheet, row, col);
    return fonts.at(f ? f->fontId : 0);
}

bool hasAllBorders(const Border &b, const std::string &style)
{
    // All four sides must match, so a single missing side fails.
    return b.left == style && b.right == style && b.top == style && b.bottom == style;
}

bool hasNoBorder(const Border &b)
{
    return b.left.empty() && b.right.empty() && b.top.empty() && b.bottom.empty();
}

} // namespace workbook
