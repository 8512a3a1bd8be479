-- Gatebook schema, version 2, PostgreSQL 15: the gate service.
-- Statements are separated by "-- go" lines.
-- Swipes recorded by gatebook-gate carry the reader's name, the card serial
-- and an id unique to the swipe (gate computer id and sequence), so that a
-- replayed delivery is skipped. Older rows and other recording services
-- leave them NULL; the windows read only the first three columns.
ALTER TABLE student_event ADD COLUMN gate text
-- go
ALTER TABLE student_event ADD COLUMN card_no text
-- go
ALTER TABLE student_event ADD COLUMN event_id text
-- go
CREATE UNIQUE INDEX student_event_by_id ON student_event (event_id)
-- go
-- Cards a gate refused; refused_at is the gate computer's clock, reason the
-- text its reader showed.
CREATE TABLE gate_refusal (
    refusal_id text UNIQUE,
    refused_at timestamp NOT NULL,
    gate       text NOT NULL,
    card_no    text NOT NULL,
    reason     text NOT NULL
)
-- go
CREATE INDEX gate_refusal_by_time ON gate_refusal (refused_at)
-- go
-- One row per gate service, rewritten at least every 30 seconds.
CREATE TABLE gate_status (
    gate_id    text PRIMARY KEY,
    gate_name  text NOT NULL,
    host       text NOT NULL,
    last_seen  timestamp NOT NULL,
    backlog    integer NOT NULL DEFAULT 0,
    last_error text NOT NULL DEFAULT ''
)
