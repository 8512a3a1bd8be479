// The program's Chinese font, as app/main.cpp sets it, so screenshots and
// text metrics match the real program.
#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

namespace {

class ProgramFont : public ::testing::Environment
{
public:
    void SetUp() override
    {
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSize(10);
        QApplication::setFont(font);
    }
};

const auto *const kProgramFont = ::testing::AddGlobalTestEnvironment(new ProgramFont);

} // namespace
