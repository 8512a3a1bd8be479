// Every installed program answers --help and --version on standard output,
// without a display and without touching a program folder.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

// One installed program: the name its --version line must start with, and the path of the
// executable that the test starts.
struct Program
{
    const char *name;
    const char *path;
};

// gtest prints the parameter with this in failure messages, so a failing case names the program
// instead of dumping the struct's bytes.
void PrintTo(const Program &program, std::ostream *os)
{
    *os << program.name;
}

class ProgramOptions : public ::testing::TestWithParam<Program>
{
protected:
    struct Result
    {
        int code = -1;
        QString out;
        QString err;
    };

    // Returns the default Result, with code -1 and empty texts, when the program has not finished
    // within 30 seconds. A crash also gives -1 rather than its exit code, so a crash can never
    // pass the exit-code-0 checks.
    Result run(const QString &option)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display and an empty home: the answer must come before either is needed.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // This is removed as well, so a platform set by the test environment, such as offscreen,
        // cannot let a program open a window without anyone noticing.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Points at a "school" folder that does not exist yet inside the temporary directory; the
        // test's last check looks there for a Config.ini.
        env.insert(QStringLiteral("GATEBOOK_HOME"), home.filePath(QStringLiteral("school")));
        p.setProcessEnvironment(env);
        p.start(QString::fromUtf8(GetParam().path), {option});
        if (!p.waitForFinished(30000))
            return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Each test gets a fresh directory, and QTemporaryDir deletes it with its contents when the
    // fixture is destroyed.
    QTemporaryDir home;
};

TEST_P(ProgramOptions, VersionAndHelpGoToStandardOutput)
{
    const Result version = run(QStringLiteral("--version"));
    EXPECT_EQ(version.code, 0);
    // For example, "gatebook " followed by the build's GATEBOOK_VERSION and one newline, with
    // nothing else on the line.
    EXPECT_EQ(version.out,
              QStringLiteral("%1 %2\n").arg(QString::fromUtf8(GetParam().name),
                                            QStringLiteral(GATEBOOK_VERSION)));
    EXPECT_EQ(version.err, QString());

    const Result help = run(QStringLiteral("--help"));
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(GetParam().name))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
    EXPECT_EQ(help.err, QString());

    // Answering --version or --help must not create this file in the folder named by
    // GATEBOOK_HOME.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("school/Config.ini"))));
}

INSTANTIATE_TEST_SUITE_P(Installed, ProgramOptions,
                         ::testing::Values(Program{"gatebook", GATEBOOK_PATH},
                                           Program{"gatebookctl", GATEBOOKCTL_PATH},
                                           Program{"rovex", ROVEX_PATH},
                                           Program{"reader-sim", READER_SIM_PATH},
                                           Program{"gatebook-gate", GATEBOOK_GATE_PATH}),
                         [](const ::testing::TestParamInfo<Program> &info) {
                             // gtest test names may not contain '-', so "reader-sim" becomes
                             // "readersim" and "gatebook-gate" becomes "gatebookgate".
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
