#pragma once
#include <QDialog>

#include <functional>

class Database;
class QLineEdit;
class QProgressBar;
class xpcmdbutton;

// The batch import window "批量数据导入": the students of every sheet of a
// spreadsheet file into the class chosen in the student window, all or
// nothing. The file is read in a worker thread and the rows are written
// with the window kept responsive, so "取消操作" can stop the import.
class Frm_Db : public QDialog
{
    Q_OBJECT
public:
    // GRADEID: the class number every imported row gets.
    Frm_Db(Database &db, const QString &gradeId, QWidget *parent = nullptr);

    void browse();
    void startImport();

    // How the file is chosen (a file dialog by default; tests replace it).
    void setFileChooser(std::function<QString(QWidget *)> chooser)
    {
        m_chooseFile = std::move(chooser);
    }
    // Called with the rows stored so far while an import runs (tests).
    void setProgressWatcher(std::function<void(int done, int total)> watcher)
    {
        m_watchProgress = std::move(watcher);
    }

public slots:
    // "取消操作", Esc and the close box: stop a running import (nothing of
    // it is stored), then close.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Database &m_db;
    QString m_gradeId;
    QLineEdit *m_path;
    QProgressBar *m_progress;
    xpcmdbutton *m_start;
    xpcmdbutton *m_cancel;
    xpcmdbutton *m_browse;
    bool m_importing = false;
    bool m_cancelRequested = false;
    std::function<QString(QWidget *)> m_chooseFile;
    std::function<void(int, int)> m_watchProgress;
};
