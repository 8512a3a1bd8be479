/*
 * Runs a reader in a forked child and takes its result back through a pipe, so a reader that
 * crashes or loops ends only the child. The child encodes its sheets, or the error it threw, into
 * a Wire string, writes it and exits; the parent reads to end-of-file, waits, then decodes. Values
 * cross as raw host bytes, which both ends read alike because they are the same program after
 * fork.
 */
#include "records/import/ReaderSandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sheetread {

namespace {

using Kind = Cell::Kind;

// The sheets cross the pipe in this form.
class Wire
{
public:
    std::string bytes;
    size_t at = 0;

    void put(const void *p, size_t n) { bytes.append(static_cast<const char *>(p), n); }
    // Appends the raw bytes of V, so each value must be read back by a get of the same type, in
    // the same order.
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
    // The byte count is checked against what is left before copying, so a cut-off answer becomes a
    // Damaged error rather than a read past the end.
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

// Retries on EINTR and after partial writes; on any other failure it stops, and the parent then
// finds the answer short.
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

// Tag 0, the sheet count, then for each sheet its name, the count of non-empty cells, each cell as
// row, column, kind byte, number and text, then the beyond pairs; the cells are counted first
// because decodeSheets reads exactly that many.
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

// Reads what encodeSheets wrote after its tag byte; each position and kind is checked before
// cellAt grows the sheet.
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
            if (r >= Sheet::kMaxRows || col >= Sheet::kStoredColumns || c.kind > Kind::Text)
                throw ReadError(ReadError::Kind::Damaged, "bad answer from the reader");
            sheet.cellAt(r, col) = std::move(c);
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

} // namespace

std::vector<Sheet> readInChild(const char *reader, const std::function<std::vector<Sheet>()> &read)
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
    // The child builds its whole answer before writing any of it; an exception that is not a
    // std::exception makes it exit with 2.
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
    // The pipe is drained before waitpid: an answer larger than the pipe buffer would otherwise
    // leave the child stuck in write and the parent stuck in waitpid.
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
    // A child killed by the 60-second alarm or a signal, or one that exited with 2, gives this
    // error whatever it wrote.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ReadError(ReadError::Kind::Damaged, std::string(reader) + " stopped");
    // Tag 1 is an error, a kind byte and then its text; a kind byte past Damaged is read as
    // Damaged.
    if (w.get<uint8_t>() == 1) {
        const auto kind = w.get<uint8_t>();
        const std::string what = w.getText();
        throw ReadError(kind <= uint8_t(ReadError::Kind::Damaged) ? ReadError::Kind(kind)
                                                                  : ReadError::Kind::Damaged,
                        what);
    }
    return decodeSheets(w);
}

// The exit status carries only 0 to 255, so CHECK's result must fit in that range; a child ended
// by the alarm or a signal gives -1.
int inChild(const std::function<int()> &check)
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

} // namespace sheetread
