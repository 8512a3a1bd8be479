// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "gate/GateConfig.h"
#include "protocol/ReaderProtocol.h"

#include <QList>

#include <atomic>
#include <optional>

class GateCore;
class GateLine;

// The readers of one serial line, gone round one at a time on the line's own
// thread. At start (and whenever a reader comes back) each reader's default
// block is set to the number block with the card key, so that one
// read-default both finds a card and reads its number; a card that was not
// on the reader at the last poll is checked, recorded or refused, shown and
// beeped, and a card left lying there counts once.
class ReaderLoop
{
public:
    ReaderLoop(QList<GateReader> readers, GateCore &core, std::atomic<bool> &stop);
    ~ReaderLoop();

    // Goes round until stop is set; returns after the exchange in progress
    // (a card being recorded is shown and beeped first).
    void run();

    // One round over the readers on LINE (the loop's own unit of work, for
    // tests and benchmarks). Returns the readers that answered.
    int round(GateLine &line);

    // Rounds completed (for the benchmarks).
    std::atomic<qint64> rounds{0};

private:
    struct Reader
    {
        GateReader config;
        bool ready = false; // defaults set
        bool faulty = false;
        int silent = 0; // polls in a row without an answer
        std::optional<gb::reader::Serial> present; // card seen at the last poll
        int failedReads = 0; // of the card being checked
        qint64 nextTry = 0; // steady ms: when a silent reader is tried again
    };

    bool setUp(GateLine &line, Reader &reader);
    bool poll(GateLine &line, Reader &reader);
    void present(GateLine &line, Reader &reader, const gb::reader::Serial &serial,
                 const std::optional<gb::reader::BlockData> &number);
    void show(GateLine &line, const Reader &reader, const QString &text);
    void silent(Reader &reader, const QString &why);
    QString faultKey(const Reader &reader) const;
    // Sleeps MS unless told to stop first.
    void pause(int ms);

    QList<Reader> m_readers;
    QString m_device;
    GateCore &m_core;
    std::atomic<bool> &m_stop;
};
