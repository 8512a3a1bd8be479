// SPDX-License-Identifier: GPL-3.0-or-later
// gatebook-gate: the gate recording service. Reads students' cards on the
// gate's readers ([gate] in Config.ini) and records every swipe, through
// the local journal, into the school database. Runs in the foreground and
// logs to standard error.
#include "foundation/AppConfig.h"
#include "foundation/AppPaths.h"
#include "foundation/Database.h"
#include "foundation/ProgramLocks.h"
#include "gate/GateConfig.h"
#include "gate/GateCore.h"
#include "gate/GateLine.h"
#include "gate/GateService.h"
#include "gate/Journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

// Exit codes: systemd restarts the service on 1, not on 2 and 3, which need a person.
constexpr int kFault = 1;
constexpr int kUsage = 2;
constexpr int kNeedsAttention = 3;

void print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

int usage(FILE *to, int code)
{
    print(to,
          QStringLiteral(
                  "用法：gatebook-gate [--check | --help | --version]\n"
                  "门禁刷卡记录服务：在 Config.ini 的 [gate] 段所列读卡器上读学生卡，每次刷卡"
                  "先写入本地记录文件，再送入学校数据库的 student_event。\n"
                  "  （无参数）   在前台运行，事件与故障每条一行写到标准错误；SIGTERM "
                  "停止\n"
                  "  --check      检查每个读卡器和数据库各一次，每项一行；有一项不通则退出码为 "
                  "1\n"
                  "  --help       显示本说明\n"
                  "  --version    显示版本\n"
                  "[gate] 段：\n"
                  "  reader1=/dev/ttyUSB0,1,东门进    串口设备,机号,名称（同一串口可接多台）\n"
                  "  debounce=60                      同一张卡在这么多秒内只记一次\n"
                  "  name=东门岗                      本服务在 gate_status 中的名称（默认主机名）\n"
                  "程序目录：GATEBOOK_HOME，或程序所在目录（可写时），或用户数据目录；"
                  "本地记录文件为其中的 gate-journal.db。\n"
                  "退出码：0 正常停止，1 故障（可重启），2 用法错误，3 配置或本地记录文件需要"
                  "人工处理。\n"));
    return code;
}

QString programFolder()
{
    const QString folder = AppPaths::defaultProgramFolder();
    AppPaths::setProgramFolder(folder);
    return folder;
}

// One line per reader and one for the database; false when any failed.
bool check(const GateConfig &gate, const DbSettings &settings)
{
    bool allWell = true;
    for (const QList<GateReader> &readers : gate.lines()) {
        GateLine line(readers.first().device);
        QString error;
        const bool open = line.open(&error);
        for (const GateReader &reader : readers) {
            QString verdict;
            if (!open) {
                verdict = QStringLiteral("串口无法打开：%1").arg(error);
            } else {
                const auto reply = line.exchange(
                        gb::reader::TestLinkRequest(static_cast<uint8_t>(reader.machine)));
                const auto link = reply ? gb::reader::ParseTestLinkReply(*reply) : std::nullopt;
                verdict = link ? QStringLiteral("正常（模式 %1，默认块 %2）")
                                         .arg(link->mode)
                                         .arg(link->block)
                               : QStringLiteral("无应答");
                if (!link)
                    allWell = false;
            }
            allWell = allWell && open;
            print(stdout,
                  QStringLiteral("%1 %2（%3 机号 %4）：%5\n")
                          .arg(reader.key, reader.name, reader.device)
                          .arg(reader.machine)
                          .arg(verdict));
        }
    }
    try {
        Database db(settings);
        db.open();
        const int version = db.schemaVersion();
        print(stdout,
              QStringLiteral("数据库 %1：正常（结构版本 %2%3）\n")
                      .arg(settings.describe())
                      .arg(version)
                      .arg(version < Database::latestSchemaVersion()
                                   ? QStringLiteral("，服务启动时升级到 %1")
                                             .arg(Database::latestSchemaVersion())
                                   : QString()));
    } catch (const DbError &e) {
        print(stdout, QStringLiteral("数据库 %1：%2\n").arg(settings.describe(), e.message()));
        allWell = false;
    }
    return allWell;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, s);
    return set;
}

int run(const GateConfig &gate, const DbSettings &settings, const QString &folder)
{
    const sigset_t stopSignals = ::stopSignals();

    // The program folder is the gate's while it runs: a restore of the
    // database waits for it, and it does not start during one.
    QLockFile folderLock(QDir(folder).filePath(kGateLockName));
    if (!folderLock.tryLock(0)) {
        print(stderr,
              QStringLiteral("程序目录 %1 正被另一个 gatebook-gate 或数据库恢复使用，稍后再启动\n")
                      .arg(QDir::toNativeSeparators(folder)));
        return kFault;
    }

    GateServiceOptions options;
    options.config = gate;
    options.database = settings;
    options.journalPath = QDir(folder).filePath(QStringLiteral("gate-journal.db"));
    GateService service(options);
    try {
        service.start();
    } catch (const JournalError &e) {
        print(stderr, e.message() + QLatin1Char('\n'));
        return kNeedsAttention;
    }
    const timespec tick{0, 200 * 1000 * 1000};
    while (!service.failed()) {
        const int s = sigtimedwait(&stopSignals, nullptr, &tick);
        if (s > 0) {
            service.core().log()(QStringLiteral("收到信号 %1，做完当前的读卡操作后停止")
                                         .arg(QString::fromLatin1(sigabbrev_np(s))));
            break;
        }
    }
    service.stop();
    service.wait();
    const qint64 backlog = service.journal().backlog();
    service.core().log()(QStringLiteral("gatebook-gate 停止（待送 %1 条）").arg(backlog));
    return service.failed() ? kFault : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Stop signals are taken by the main loop, between exchanges, never by
    // whatever thread they would hit; blocked before any thread starts.
    const sigset_t stopSignals = ::stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gatebook"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    bool checkOnly = false;
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")))
        return usage(stdout, 0);
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        print(stdout, QStringLiteral("gatebook-gate %1\n").arg(QLatin1String(GATEBOOK_VERSION)));
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--check"))
        checkOnly = true;
    else if (!args.isEmpty())
        return usage(stderr, kUsage);

    const QString folder = programFolder();
    GateConfig gate;
    DbSettings settings;
    try {
        settings = loadAppConfig(folder).dbSettings(folder);
        gate = loadGateConfig(folder);
    } catch (const ConfigError &e) {
        print(stderr, e.message() + QLatin1Char('\n'));
        return kNeedsAttention;
    } catch (const GateConfigError &e) {
        QString message = e.message();
        const QString file = QStringLiteral("Config.ini");
        if (message.startsWith(file))
            message.replace(0, file.size(), QDir::toNativeSeparators(QDir(folder).filePath(file)));
        print(stderr, message + QLatin1Char('\n'));
        return kNeedsAttention;
    }
    if (checkOnly) {
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return check(gate, settings) ? 0 : kFault;
    }
    return run(gate, settings, folder);
}
