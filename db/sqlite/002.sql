-- Gatebook schema, version 2, embedded database (SQLite): the gate service.
-- Statements are separated by "-- go" lines.
-- Swipes recorded by gatebook-gate carry the reader's name, the card serial
-- and an id unique to the swipe (gate computer id and sequence), so that a
-- replayed delivery is skipped. Older rows and other recording services
-- leave them NULL; the windows read only the first three columns.
ALTER TABLE student_event ADD COLUMN gate TEXT
-- go
ALTER TABLE student_event ADD COLUMN card_no TEXT
-- go
ALTER TABLE student_event ADD COLUMN event_id TEXT
-- go
CREATE UNIQUE INDEX student_event_by_id ON student_event (event_id)
-- go
-- Cards a gate refused; refused_at is the gate computer's clock
-- (yyyy-mm-dd hh:mm:ss), reason the text its reader showed.
CREATE TABLE gate_refusal (
    refusal_id TEXT UNIQUE,
    refused_at TEXT NOT NULL,
    gate       TEXT NOT NULL,
    card_no    TEXT NOT NULL,
    reason     TEXT NOT NULL
)
-- go
CREATE INDEX gate_refusal_by_time ON gate_refusal (refused_at)
-- go
-- One row per gate service, rewritten at least every 30 seconds.
CREATE TABLE gate_status (
    gate_id    TEXT PRIMARY KEY,
    gate_name  TEXT NOT NULL,
    host       TEXT NOT NULL,
    last_seen  TEXT NOT NULL,
    backlog    INTEGER NOT NULL DEFAULT 0,
    last_error TEXT NOT NULL DEFAULT ''
)
