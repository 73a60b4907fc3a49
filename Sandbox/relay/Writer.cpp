// The relay's writer: what the operations staged is numbered, written in batches, one transaction
// each, by the send that comes first or by the writer thread, and applied to the open sessions.

#include "Sandbox/relay/RelayImpl.h"

namespace sandbox {

void Relay::Impl::writeOnWhenCalled()
{
    std::unique_lock q(queueMutex);
    while (true) {
        writerWaits = true;
        writerWanted.wait(q, [&] { return writerCalled || writerStops || !written.empty(); });
        writerWaits = false;
        if (!writerCalled && written.empty())
            return;
        bool write = writerCalled;
        writerCalled = false;
        q.unlock();
        try {
            if (write)
                writeQueue(true);
            // Nothing written stays unapplied once it stops.
            applyWritten();
        } catch (const std::exception& e) {
            core::log::error("relay", std::string("writing queued sends failed: ") + e.what());
        }
        q.lock();
    }
}

long long Relay::Impl::allocateSeqLocked()
{
    long long seq = nextSeq++;
    if (seq >= reservedSeq) {
        reservedSeq = seq + kSeqReservation;
        db.run("INSERT OR REPLACE INTO relay_meta (name, value) VALUES ('reserved_seq', ?)", { reservedSeq });
    }
    return seq;
}

void Relay::Impl::writeStagedLocked(Staged& work)
{
    // What was accepted is known with what it left waiting: a resend after a crash, or a read
    // receipt after a restart, finds it.
    for (const auto& a : work.accepted)
        db.run(std::string("INSERT OR REPLACE INTO ") + kAcceptedTables[a.platform] + " (id, message, accepted) VALUES (?, ?, ?)",
            { a.id, a.text, clockNow() });
    for (const auto& f : work.files)
        db.run("INSERT OR REPLACE INTO relay_files (name, readers, bytes, expires, sender, untaken) VALUES (?, ?, ?, ?, ?, ?)",
            { f.name, f.readers, f.size, clockNow() + kFileLifetime, f.sender,
                f.untaken.empty() ? core::Value() : core::Value(f.untaken) });
    for (auto& row : work.rows) {
        row.event.seq = allocateSeqLocked();
        db.run("INSERT INTO relay_waiting (account, seq, event, bytes, sender, files, transient) VALUES (?, ?, ?, ?, ?, ?, ?)",
            { row.account, row.event.seq, row.text, row.event.queued, row.event.sender,
                row.files.empty() ? core::Value() : core::Value(row.files), row.transient ? 1 : 0 });
    }
}

void Relay::Impl::handOutLocked(Staged& work)
{
    for (auto& row : work.rows) {
        if (!row.toSession)
            continue;
        auto cur = current.find(row.account);
        auto it = cur == current.end() ? sessions.end() : sessions.find(cur->second);
        if (it == sessions.end() || row.event.seq <= it->second.startSeq)
            continue;
        auto& s = it->second;
        if (!s.behind && roomInSession(s, row.event.bytes)) {
            s.bytes += row.event.bytes;
            s.events.push_back(std::move(row.event));
        } else {
            s.behind = true;
        }
    }
}

void Relay::Impl::undoLocked(const Staged& work)
{
    loads.clear();
    for (const auto& f : work.files)
        core::files::remove(filesDir / f.name);
}

void Relay::Impl::commitLocked(const std::function<void()>& also)
{
    Staged work = std::move(staged);
    staged = {};
    flushLocked();
    if (work.rows.empty() && work.files.empty() && work.accepted.empty() && !also)
        return;
    try {
        db.transaction([&] {
            removeAcknowledgedLocked();
            writeStagedLocked(work);
            forgetAcceptedLocked(work.accepted);
            if (also)
                also();
        });
    } catch (...) {
        // The reservation the transaction moved did not move: the next row moves it again.
        reservedSeq = 0;
        undoLocked(work);
        throw;
    }
    handOutLocked(work);
    changed.notify_all();
    // The rows of what was acknowledged went with this write: files taken by all may go with them.
    dropTakenFilesLocked();
}

void Relay::Impl::commitQueuedLocked(std::unique_lock<Lock>& lock)
{
    auto mine = std::make_shared<Pending>();
    mine->work = std::move(staged);
    staged = {};
    for (const auto& a : mine->work.accepted)
        inFlight.insert_or_assign(a.id, mine);
    // A write that ended while the lock was held here is applied now, not when its writer next
    // finds the lock free.
    Wakes wakes;
    applyWrittenLocked(wakes);
    bool lead;
    {
        std::lock_guard q(queueMutex);
        queue.push_back(mine);
        lead = !leading;
        leading = true;
    }
    lock.unlock();
    wakes.wake(*this);
    if (lead)
        writeQueue(false);
    else
        mine->ready.acquire();
    if (mine->error) {
        // What the failed write counted is undone before its sender hears of it.
        lock.lock();
        applyWrittenLocked();
        throw std::runtime_error(*mine->error);
    }
}

void Relay::Impl::writeQueue(bool onItsOwn)
{
    for (int round = 0;; ++round) {
        Write w;
        {
            std::unique_lock q(queueMutex);
            writesReleased.wait(q, [&] { return !writesHeld; });
            if (queue.empty()) {
                leading = false;
                writerIdle.notify_all();
                break;
            }
            if (round >= 1 && !onItsOwn && writerWaits) {
                writerCalled = true;
                writerWaits = false;
                writerWanted.notify_one();
                break;
            }
            w.batch.assign(queue.begin(), queue.end());
            queue.clear();
            w.acks = std::move(acks);
            acks.clear();
        }
        writeBatch(w);
        auto sends = w.batch;
        {
            std::lock_guard q(queueMutex);
            written.push_back(std::move(w));
        }
        // Its sends are answered now: whoever looks at a session next applies their work first.
        for (auto& p : sends)
            p->ready.release();
        if (std::unique_lock lock(mutex, std::try_to_lock); lock.owns_lock()) {
            Wakes wakes;
            applyWrittenLocked(wakes);
            lock.unlock();
            wakes.wake(*this);
        } else if (!onItsOwn) {
            // The polls are woken once it is applied: by the writer thread, unless whoever holds
            // the lock does it first.
            writerWanted.notify_one();
        }
    }
}

void Relay::Impl::writeBatch(Write& w)
{
    auto failed = [&](const std::vector<std::shared_ptr<Pending>>& sends, const std::string& why) {
        // The reservation the transaction moved did not move: the next row moves it again.
        reservedSeq = 0;
        for (auto& p : sends)
            p->error = why;
    };
    auto attempt = [&](std::vector<std::shared_ptr<Pending>> sends) {
        try {
            db.transaction([&] {
                if (!w.acksWritten)
                    dropAcknowledgedLocked(w.acks);
                writeBatchLocked(sends);
            });
            w.acksWritten = true;
            return true;
        } catch (const std::exception& e) {
            failed(sends, e.what());
        } catch (...) {
            failed(sends, "the write failed");
        }
        return false;
    };
    if (attempt(w.batch) || w.batch.size() == 1)
        return;
    for (auto& p : w.batch) {
        p->error.reset();
        attempt({ p });
    }
}

void Relay::Impl::writeBatchLocked(std::vector<std::shared_ptr<Pending>>& batch)
{
    for (auto& p : batch)
        writeStagedLocked(p->work);
    bool looked[2] = { false, false };
    for (auto& p : batch)
        forgetAcceptedLocked(p->work.accepted, looked);
}

void Relay::Impl::applyWrittenLocked()
{
    Wakes wakes;
    applyWrittenLocked(wakes);
    wakes.wake(*this);
}

void Relay::Impl::applyWritten()
{
    Wakes wakes;
    {
        std::lock_guard lock(mutex);
        applyWrittenLocked(wakes);
    }
    wakes.wake(*this);
}

void Relay::Impl::applyWrittenLocked(Wakes& wakes)
{
    std::deque<Write> ws;
    {
        std::lock_guard q(queueMutex);
        ws.swap(written);
    }
    if (ws.empty())
        return;
    bool wrote = false;
    for (auto& w : ws) {
        if (!w.acksWritten)
            requeueAcknowledged(w.acks);
        for (auto& p : w.batch) {
            for (const auto& a : p->work.accepted)
                if (auto it = inFlight.find(a.id); it != inFlight.end() && it->second == p)
                    inFlight.erase(it);
            if (p->error) {
                undoLocked(p->work);
            } else {
                wrote = true;
                handOutLocked(p->work);
            }
        }
    }
    wakes.polls = true;
    if (wrote) {
        try {
            dropTakenFilesLocked();
        } catch (const std::exception& e) {
            core::log::error("relay", std::string("taken files could not be removed: ") + e.what());
        }
    }
}

void Relay::Impl::flushLocked()
{
    {
        std::unique_lock q(queueMutex);
        writerIdle.wait(q, [&] { return !leading; });
    }
    applyWrittenLocked();
}

void Relay::Impl::discardLocked()
{
    for (const auto& f : staged.files)
        core::files::remove(filesDir / f.name);
    if (!staged.rows.empty())
        loads.clear();
    staged = {};
}

} // namespace sandbox
