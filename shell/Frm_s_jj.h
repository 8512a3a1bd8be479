#pragma once
#include <QWidget>

class QGroupBox;
class QTextBrowser;

// The system introduction: a fixed description, read from nowhere.
class Frm_s_jj : public QWidget
{
    Q_OBJECT
public:
    explicit Frm_s_jj(QWidget *parent = nullptr);

    // The description, lines joined by CR LF, no line break at the end.
    static QString introductionText();

    QTextBrowser *textBox() const { return m_text; }

private:
    QGroupBox *m_frame;
    QTextBrowser *m_text;
};
