-- Gatebook schema, version 1, embedded database (SQLite).
-- Dates are ISO text (yyyy-mm-dd). Statements are separated by "-- go" lines.
CREATE TABLE gatebook_schema (version INTEGER NOT NULL)
-- go
CREATE TABLE term (
    term_id    INTEGER PRIMARY KEY AUTOINCREMENT,
    term_name  TEXT NOT NULL UNIQUE,
    start_time TEXT NOT NULL,
    end_time   TEXT NOT NULL
)
-- go
CREATE TABLE kq (
    kq_name TEXT NOT NULL,
    kq_time TEXT NOT NULL,
    term_id INTEGER NOT NULL UNIQUE
)
-- go
CREATE TABLE grade (
    grade_id      INTEGER PRIMARY KEY AUTOINCREMENT,
    grade_name    TEXT NOT NULL,
    grade_teacher TEXT NOT NULL DEFAULT '',
    term_id       INTEGER NOT NULL,
    UNIQUE (term_id, grade_name)
)
-- go
CREATE TABLE teacher (
    teacher_no   INTEGER NOT NULL UNIQUE,
    teacher_name TEXT NOT NULL UNIQUE,
    teacher_sex  TEXT NOT NULL DEFAULT '',
    teacher_tel  TEXT NOT NULL DEFAULT '',
    teacher_zc   TEXT NOT NULL DEFAULT '',
    teacher_img  BLOB
)
-- go
CREATE TABLE student (
    student_no   INTEGER NOT NULL UNIQUE,
    student_name TEXT NOT NULL,
    student_sex  TEXT NOT NULL DEFAULT '',
    grade_id     TEXT NOT NULL DEFAULT '',
    intime       TEXT,
    address      TEXT NOT NULL DEFAULT '',
    student_img  BLOB,
    card_flag    INTEGER NOT NULL DEFAULT 0
)
-- go
CREATE INDEX student_by_grade ON student (grade_id)
-- go
CREATE TABLE card (
    student_no  INTEGER NOT NULL,
    card_no     TEXT NOT NULL UNIQUE,
    holder_name TEXT NOT NULL DEFAULT '',
    grade_id    TEXT NOT NULL DEFAULT '',
    card_date   TEXT
)
-- go
CREATE INDEX card_by_student ON card (student_no)
-- go
CREATE TABLE card_lost (
    card_no    TEXT NOT NULL,
    student_no INTEGER NOT NULL,
    lost_date  TEXT NOT NULL
)
-- go
CREATE INDEX card_lost_by_card ON card_lost (card_no)
-- go
CREATE TABLE user_t (
    username TEXT NOT NULL UNIQUE,
    password TEXT NOT NULL
)
-- go
CREATE VIEW loadu AS SELECT username FROM user_t
-- go
CREATE TABLE student_event (
    student_no INTEGER NOT NULL,
    event_date TEXT NOT NULL,
    event_time TEXT NOT NULL
)
-- go
CREATE INDEX student_event_by_day ON student_event (student_no, event_date)
-- go
-- The last automatic student and teacher numbers; they never go back, so a
-- deleted person's number is not given to somebody else.
CREATE TABLE number_counter (
    name TEXT PRIMARY KEY,
    last INTEGER NOT NULL
)
-- go
INSERT INTO number_counter (name, last) VALUES ('student', 0), ('teacher', 0)
-- go
-- An insert that gives 0 gets the next free number; explicit numbers (imports)
-- are kept, and later automatic numbers start above them.
CREATE TRIGGER student_auto_no AFTER INSERT ON student WHEN new.student_no = 0
BEGIN
    UPDATE number_counter
       SET last = max(last, (SELECT coalesce(max(student_no), 0) FROM student)) + 1
     WHERE name = 'student';
    UPDATE student SET student_no = (SELECT last FROM number_counter WHERE name = 'student')
     WHERE rowid = new.rowid;
END
-- go
CREATE TRIGGER teacher_auto_no AFTER INSERT ON teacher WHEN new.teacher_no = 0
BEGIN
    UPDATE number_counter
       SET last = max(last, (SELECT coalesce(max(teacher_no), 0) FROM teacher)) + 1
     WHERE name = 'teacher';
    UPDATE teacher SET teacher_no = (SELECT last FROM number_counter WHERE name = 'teacher')
     WHERE rowid = new.rowid;
END
