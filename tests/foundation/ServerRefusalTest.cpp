// A PostgreSQL server that refuses a connection says why in its SQLSTATE;
// start-up must tell the operator the right thing for each.
#include "foundation/Database.h"
#include "tests/support/TestDatabase.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Answers every connection on 127.0.0.1 with a FATAL error carrying CODE,
// as a server does when it refuses a login (after declining SSL).
class RefusingServer
{
public:
    // The port is left at zero so the kernel picks a free one, which getsockname then reads back.
    RefusingServer(QByteArray code, QByteArray message)
        : m_code(std::move(code))
        , m_message(std::move(message))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), size) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &size) != 0)
            ADD_FAILURE() << "cannot listen on the loopback address";
        m_port = ntohs(addr.sin_port);
        // The thread starts last, after every field it reads has been set.
        m_thread = std::thread([this] { serve(); });
    }
    ~RefusingServer()
    {
        // serve sees the flag within one 50 ms poll, and joining before close keeps the thread
        // from polling a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    // Loops over partial reads and waits at most 2000 ms for each. A timeout, end of stream or
    // error returns false, so a silent client ends the talk instead of blocking the server thread.
    static bool readExactly(int fd, char *into, size_t n)
    {
        while (n > 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return false;
            const ssize_t got = ::read(fd, into, n);
            if (got <= 0)
                return false;
            into += got;
            n -= size_t(got);
        }
        return true;
    }

    void answer(int fd)
    {
        // Each client message is a 4-byte big-endian length that counts itself, then the body. An
        // 8-byte message whose body is one of the SSL or GSS-encryption request codes of the
        // PostgreSQL protocol is declined, and the client then sends its real start-up packet.
        for (;;) {
            char head[4];
            if (!readExactly(fd, head, 4))
                return;
            uint32_t length;
            std::memcpy(&length, head, 4);
            length = ntohl(length);
            // Lengths outside 8 to 10000 drop the connection rather than allocating for garbage.
            if (length < 8 || length > 10000)
                return;
            QByteArray body(int(length - 4), '\0');
            if (!readExactly(fd, body.data(), size_t(body.size())))
                return;
            uint32_t request;
            std::memcpy(&request, body.constData(), 4);
            request = ntohl(request);
            if (length == 8 && (request == 80877103 || request == 80877104)) {
                ::write(fd, "N", 1); // no SSL, no GSS encryption
                continue;
            }
            // An ErrorResponse is a list of fields, each a type byte plus nul-terminated text,
            // ending in one more nul. For example, code 57P03 becomes the field C57P03 followed by
            // a nul.
            QByteArray fields = QByteArray("SFATAL") + '\0' + "VFATAL" + '\0' + 'C' + m_code +
                    '\0' + 'M' + m_message + '\0' + '\0';
            // The length counts its own four bytes and the fields, but not the leading E.
            const uint32_t size = htonl(uint32_t(fields.size() + 4));
            QByteArray packet =
                    QByteArray("E") + QByteArray(reinterpret_cast<const char *>(&size), 4) + fields;
            ::write(fd, packet.constData(), size_t(packet.size()));
            // Only one error is sent per connection; serve then closes it.
            return;
        }
    }

    void serve()
    {
        // Connections are handled one at a time; the 50 ms timeout keeps m_stop checked often.
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            answer(fd);
            ::close(fd);
        }
    }

    QByteArray m_code;
    QByteArray m_message;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor writes it on the test thread while serve reads it on its own.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Returns what open throws. If open succeeds, it records a failure and returns a Statement error,
// so the caller's kind checks fail instead of crashing.
DbError openFailure(const DbSettings &settings)
{
    Database db(settings);
    try {
        db.open();
    } catch (const DbError &e) {
        return e;
    }
    ADD_FAILURE() << "opened " << settings.describe().toStdString();
    return DbError(DbError::Kind::Statement, {}, {});
}

struct Refusal
{
    const char *sqlstate;
    const char *serverSays;
    DbError::Kind kind;
    const char *operatorReads; // part of what start-up shows
};

TEST(ServerRefusal, EachSqlStateGivesItsOwnMessage)
{
    // 57P03 is given two server texts that must each reach the operator. 28P01 and 28000 are
    // different codes that must give the same login message.
    const Refusal cases[] = {
            {"57P03", "the database system is shutting down", DbError::Kind::ServerUnavailable,
             "服务器正在启动、关闭或恢复"},
            {"57P03", "the database system is starting up", DbError::Kind::ServerUnavailable,
             "请稍后再试"},
            {"53300", "too many connections for role \"sa\"", DbError::Kind::ServerUnavailable,
             "连接数已满"},
            {"53300", "sorry, too many clients already", DbError::Kind::ServerUnavailable,
             "连接数已满"},
            {"42501", "permission denied for database \"gatebook\"", DbError::Kind::NoAccess,
             "没有连接数据库“gatebook”的权限"},
            {"3D000", "database \"gatebook\" does not exist", DbError::Kind::NoDatabase, "init-db"},
            {"28P01", "password authentication failed for user \"sa\"", DbError::Kind::LoginRefused,
             "sa身份认证失败"},
            {"28000", "no pg_hba.conf entry for host", DbError::Kind::LoginRefused,
             "sa身份认证失败"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.serverSays);
        // A fresh server per case; it stops when the iteration ends.
        RefusingServer server(c.sqlstate, c.serverSays);
        DbSettings s;
        s.backend = DbBackend::Postgres;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        const DbError e = openFailure(s);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_TRUE(e.startupText().contains(QString::fromUtf8(c.operatorReads)))
                << e.startupText().toStdString();
        // Only a missing database may point the operator at init-db.
        if (c.kind != DbError::Kind::NoDatabase) {
            EXPECT_FALSE(e.startupText().contains("init-db")) << e.startupText().toStdString();
        }
    }
}

// The same on the real server: a login at its connection limit, and a
// database the login may not connect to.
TEST(ServerRefusal, RealServerLimitsAndPrivileges)
{
    if (!testsupport::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL test cluster (run through the test command)";
    testsupport::ScratchDatabase scratch(DbBackend::Postgres);
    // A random 12-digit suffix keeps repeated runs on a shared cluster from reusing a role.
    const QString role =
            QStringLiteral("gbclerk_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // With a connection limit of zero, the server refuses this login for too many connections.
    scratch.adminExec(
            QStringLiteral("create role %1 login password 'pw' connection limit 0").arg(role));
    // With PUBLIC's connect right gone, the login fails on privilege once its limit is lifted.
    scratch.adminExec(QStringLiteral("revoke connect on database %1 from public")
                              .arg(scratch.settings().dbName));
    DbSettings clerk = scratch.settings();
    clerk.user = role;
    clerk.password = QStringLiteral("pw");

    DbError e = openFailure(clerk);
    EXPECT_EQ(e.kind(), DbError::Kind::ServerUnavailable) << e.what();
    EXPECT_NE(e.startupText(), QStringLiteral("sa身份认证失败"));

    // -1 removes the limit, leaving only the missing privilege in the way.
    scratch.adminExec(QStringLiteral("alter role %1 connection limit -1").arg(role));
    e = openFailure(clerk);
    EXPECT_EQ(e.kind(), DbError::Kind::NoAccess) << e.what();
    EXPECT_FALSE(e.startupText().contains("init-db")) << e.startupText().toStdString();

    // With connect granted, open must succeed. The Database is scoped so its connection closes
    // before the role is dropped.
    scratch.adminExec(QStringLiteral("grant connect on database %1 to %2")
                              .arg(scratch.settings().dbName, role));
    {
        Database db(clerk);
        EXPECT_NO_THROW(db.open());
    }
    // The role's grants must go before the role can be dropped.
    scratch.adminExec(QStringLiteral("drop owned by %1").arg(role));
    scratch.adminExec(QStringLiteral("drop role %1").arg(role));
}

} // namespace
