// The relay's store: its tables, what the platform knows of its accounts (buddies, blocks, groups),
// what waits for each account, the messages accepted lately and the files.

#include "Sandbox/relay/RelayImpl.h"

namespace sandbox {

// Keeps the relay's state in SQLite tables, with caches in memory over some of them. An event for
// an account passes through keepLocked, which may check it against what already waits and only
// stages a row; commitLocked has to follow, as in deliverLocked. The totals in `loads` are read
// from the rows once by loadOfLocked and then adjusted by countLocked. Acknowledged rows are
// deleted late, so loadOfLocked and dropTakenFilesLocked have them removed before they look. A
// stored file goes only when no waiting row names it. upgradeLocked gives older tables the columns
// the other methods query, so it has to run before them.
void Relay::Impl::upgradeLocked()
{
    // Reads the columns anew at each call, so a check sees what an earlier step has added.
    auto has = [&](const char* table, const char* name) {
        auto columns = db.columns(table);
        return std::find(columns.begin(), columns.end(), name) != columns.end();
    };
    auto waitingTable = db.queryOne("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'relay_waiting'");
    if (!waitingTable) {
        db.exec(kWaitingTable);
    } else if (core::textAt(*waitingTable, "sql").find("WITHOUT ROWID") == std::string::npos) {
        // A table of an earlier version, which numbered its rows itself (and may lack sender, files
        // and transient): the rows move over, and no number it used is used again.
        db.transaction([&] {
            // Asked before the rename: afterwards `relay_waiting` is the new table, which has the
            // column, and older rows would be taken as described.
            bool described = has("relay_waiting", "files");
            long long last = 0;
            // SQLite creates sqlite_sequence only with the first AUTOINCREMENT table. It remembers
            // the highest number given out even when that row is gone, and its entry follows the
            // table's rename, so it is read first.
            if (db.queryOne("SELECT 1 AS x FROM sqlite_master WHERE name = 'sqlite_sequence'"))
                if (auto used = db.queryOne("SELECT seq FROM sqlite_sequence WHERE name = 'relay_waiting'"))
                    last = core::intAt(*used, "seq");
            db.exec("ALTER TABLE relay_waiting RENAME TO relay_waiting_earlier;");
            db.exec(kWaitingTable);
            for (const auto& row : db.query(described ? "SELECT seq, account, event, bytes, sender, files, transient FROM relay_waiting_earlier"
                                                      : "SELECT seq, account, event, bytes FROM relay_waiting_earlier")) {
                core::Value sender = core::textAt(row, "sender"), files = core::member(row, "files") ? row["files"] : core::Value();
                // Rows without these columns get sender and files worked out from the event
                // itself, as they would be had it been kept now. Only a message can name files.
                if (!described) {
                    auto event = core::parseJson(core::textAt(row, "event")).value_or(core::Value());
                    auto names = core::textAt(event, "type") == "message" ? filesOf(im::wire::toMessage(event["message"]))
                                                                          : std::vector<std::string>();
                    sender = senderOf(event);
                    // No files is stored as NULL, not as '[]', because the queries over named
                    // files pick rows by `files IS NOT NULL`.
                    files = names.empty() ? core::Value() : core::Value(core::Value(names).dump());
                }
                db.run("INSERT INTO relay_waiting (account, seq, event, bytes, sender, files, transient) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    { core::textAt(row, "account"), core::intAt(row, "seq"), core::textAt(row, "event"), core::intAt(row, "bytes"), sender,
                        files, core::intAt(row, "transient") });
                last = std::max(last, core::intAt(row, "seq"));
            }
            db.exec("DROP TABLE relay_waiting_earlier;");
            auto reserved = db.queryOne("SELECT value FROM relay_meta WHERE name = 'reserved_seq'");
            // The reserve never moves back. With 41 as the last number used and 30 reserved, 42 is
            // written; with 100 reserved, 100 stays.
            db.run("INSERT OR REPLACE INTO relay_meta (name, value) VALUES ('reserved_seq', ?)",
                { std::max(last + 1, reserved ? core::intAt(*reserved, "value") : 0) });
        });
    }
    if (!has("relay_files", "expires")) {
        db.transaction([&] {
            db.exec("ALTER TABLE relay_files ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;"
                    "ALTER TABLE relay_files ADD COLUMN expires REAL NOT NULL DEFAULT 0;");
            // The new column's default of 0 would make each file already stored look expired at
            // the next sweep, so each gets a full lifetime from now. A file whose size can't be
            // read counts as 0 bytes.
            for (const auto& row : db.query("SELECT name FROM relay_files")) {
                std::error_code ec;
                auto size = std::filesystem::file_size(filesDir / core::textAt(row, "name"), ec);
                db.run("UPDATE relay_files SET bytes = ?, expires = ? WHERE name = ?",
                    { ec ? 0LL : static_cast<long long>(size), clockNow() + kFileLifetime, core::textAt(row, "name") });
            }
        });
    }
    // Who stored a file (for what one sender may keep at the relay) and who is still to take it.
    if (!has("relay_files", "sender"))
        db.exec("ALTER TABLE relay_files ADD COLUMN sender TEXT NOT NULL DEFAULT '';"
                "ALTER TABLE relay_files ADD COLUMN untaken TEXT;");
    // The default of -1 marks a session whose events are still in its own record;
    // loadSessionsLocked turns those into rows and then writes the real number.
    if (!has("relay_sessions", "start_seq"))
        db.exec("ALTER TABLE relay_sessions ADD COLUMN start_seq INTEGER NOT NULL DEFAULT -1;");
}

std::optional<core::Value> Relay::Impl::platformUser(const std::string& account)
{
    return db.queryOne("SELECT id, user_name, user_pic, sex, class_id FROM users WHERE singlekey = ?", { account });
}

// Only accounts that were found are remembered. An unknown name is looked up again at each call,
// so a user added to the platform later is recognized without a restart.
bool Relay::Impl::knownLocked(const std::string& account)
{
    if (serviceAccounts.contains(account) || knownAccounts.contains(account))
        return true;
    if (!platformUser(account))
        return false;
    knownAccounts.insert(account);
    return true;
}

// Copies the platform's friends only when the account's row is new, which is when the insert
// reports one changed row. Later calls leave relay_buddies alone, so changes made there are not
// overwritten by the platform's list.
void Relay::Impl::ensureAccountLocked(const std::string& name)
{
    if (db.run("INSERT OR IGNORE INTO relay_accounts (account) VALUES (?)", { name }) == 1)
        db.run("INSERT OR IGNORE INTO relay_buddies (account, buddy) SELECT a.singlekey, b.singlekey FROM friends f "
               "JOIN users a ON a.id = f.user_id JOIN users b ON b.id = f.friend_id WHERE a.singlekey = ?",
            { name });
}

std::vector<std::string> Relay::Impl::buddiesLocked(const std::string& name)
{
    ensureAccountLocked(name);
    return column(db.query("SELECT buddy FROM relay_buddies WHERE account = ? ORDER BY buddy", { name }), "buddy");
}

// The account is ensured first, since one the relay has not met yet has no buddy rows and would
// seem to have no buddies. The answer holds for one direction only: `other` in the list of `name`.
bool Relay::Impl::isBuddyLocked(const std::string& name, const std::string& other)
{
    ensureAccountLocked(name);
    return db.queryOne("SELECT 1 AS x FROM relay_buddies WHERE account = ? AND buddy = ?", { name, other }).has_value();
}

// Reads the table once for each account and answers from memory after that, an empty set included.
// Any change to relay_blocked therefore has to reach this cache too, as setBlockedLocked sees to.
const std::set<std::string>& Relay::Impl::blockedByLocked(const std::string& name)
{
    auto it = blockedBy.find(name);
    if (it == blockedBy.end()) {
        auto others = column(db.query("SELECT other FROM relay_blocked WHERE account = ?", { name }), "other");
        it = blockedBy.emplace(name, std::set<std::string>(others.begin(), others.end())).first;
    }
    return it->second;
}

void Relay::Impl::setBlockedLocked(const std::string& name, const std::string& other, bool blocked)
{
    // The reference is to the cached set itself, so the cast lets table and cache change together.
    auto& cached = const_cast<std::set<std::string>&>(blockedByLocked(name));
    if (blocked) {
        db.run("INSERT OR IGNORE INTO relay_blocked (account, other) VALUES (?, ?)", { name, other });
        cached.insert(other);
    } else {
        db.run("DELETE FROM relay_blocked WHERE account = ? AND other = ?", { name, other });
        cached.erase(other);
    }
}

std::vector<im::Group> Relay::Impl::groupsOfLocked(const std::string& account)
{
    std::vector<im::Group> out;
    // A class's group is its students'.
    auto rows = db.query("SELECT c.id AS id, c.eas_id AS eas_id, c.class_name AS name FROM classes c "
                         "JOIN users u ON u.class_id = c.id WHERE u.singlekey = ? AND u.user_role = 2",
        { account });
    for (const auto& row : rows) {
        im::Group g;
        g.groupId = core::textAt(row, "eas_id");
        g.subject = core::textAt(row, "name");
        // The members include the account asked about, and their order by id is the same as in
        // groupLocked.
        for (const auto& m : db.query("SELECT singlekey FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
                 { core::intAt(row, "id") }))
            g.members.push_back(core::textAt(m, "singlekey"));
        out.push_back(std::move(g));
    }
    return out;
}

// An unknown id gives nullopt, while a class without students gives a group with no members.
std::optional<im::Group> Relay::Impl::groupLocked(const std::string& groupId)
{
    auto row = db.queryOne("SELECT id, eas_id, class_name FROM classes WHERE eas_id = ?", { groupId });
    if (!row)
        return std::nullopt;
    im::Group g;
    g.groupId = groupId;
    g.subject = core::textAt(*row, "class_name");
    for (const auto& m : db.query("SELECT singlekey FROM users WHERE class_id = ? AND user_role = 2 ORDER BY id",
             { core::intAt(*row, "id") }))
        g.members.push_back(core::textAt(m, "singlekey"));
    return g;
}

Relay::Impl::AccountLoad& Relay::Impl::loadOfLocked(const std::string& account)
{
    auto it = loads.find(account);
    if (it != loads.end())
        return it->second;
    // acknowledgeLocked only queues the removal of rows. Counted before they are gone,
    // acknowledged events would still use up the account's room.
    removeAcknowledgedLocked();
    AccountLoad load;
    // Transient rows are left out because keepLocked doesn't count them either; the two must agree
    // or the totals drift.
    for (const auto& row : db.query("SELECT sender, COUNT(*) AS n, COALESCE(SUM(bytes), 0) AS b FROM relay_waiting "
                                    "WHERE account = ? AND transient = 0 GROUP BY sender",
             { account })) {
        Load l { core::intAt(row, "n"), core::intAt(row, "b") };
        load.all.items += l.items;
        load.all.bytes += l.bytes;
        load.bySender[core::textAt(row, "sender")] = l;
    }
    return loads.emplace(account, std::move(load)).first->second;
}

// `bytes` is the size of one event and `count` its sign: 300 and -1 take one item and 300 bytes
// off both the account's total and the sender's. Without a cached load there is nothing to adjust,
// as loadOfLocked will count the rows when it is next asked.
void Relay::Impl::countLocked(const std::string& account, const std::string& sender, long long bytes, int count)
{
    auto it = loads.find(account);
    if (it == loads.end())
        return;
    auto& l = it->second;
    l.all.items += count;
    l.all.bytes += count * bytes;
    auto& s = l.bySender[sender];
    s.items += count;
    s.bytes += count * bytes;
    // A sender with nothing waiting is dropped, so the map doesn't grow with everyone who ever
    // wrote to the account.
    if (s.items <= 0)
        l.bySender.erase(sender);
}

bool Relay::Impl::roomForLocked(const std::string& account, const std::string& sender, size_t bytes)
{
    auto& load = loadOfLocked(account);
    auto b = static_cast<long long>(bytes);
    auto it = load.bySender.find(sender);
    Load mine = it == load.bySender.end() ? Load {} : it->second;
    // Items are compared before the new one is added, bytes with it included, so both limits can
    // be reached exactly but not passed. With a limit of 10 items, the tenth is let in at 9 and an
    // eleventh refused at 10.
    return load.all.items < kMaxWaitingItems && load.all.bytes + b <= kMaxWaitingBytes && mine.items < kMaxWaitingItemsPerSender
        && mine.bytes + b <= kMaxWaitingBytesPerSender;
}

// `condition` is pasted into the SQL, so it must be fixed text with values only in `params`, whose
// placeholders come after the account's. For an acknowledgement from 10 to 14, "seq > ? AND seq <=
// ?" removes rows 11 to 14.
void Relay::Impl::dropRowsLocked(const std::string& account, const std::string& condition, const Database::Params& params, bool mayNameFiles)
{
    Database::Params p { account };
    p.insert(p.end(), params.begin(), params.end());
    db.transaction([&] {
        // Has to come before the delete, since the rows are what tells which files are meant.
        // Their files stay for at least another kFileLifetime, and MAX keeps a later expiry as it
        // is.
        if (mayNameFiles) {
            // The expiry is the first placeholder in the statement, ahead of the account and the
            // condition's values.
            Database::Params q { clockNow() + kFileLifetime };
            q.insert(q.end(), p.begin(), p.end());
            db.run("UPDATE relay_files SET expires = MAX(expires, ?) WHERE name IN (SELECT j.value FROM relay_waiting, "
                   "json_each(relay_waiting.files) j WHERE account = ? AND files IS NOT NULL AND " + condition + ")",
                q);
        }
        db.run("DELETE FROM relay_waiting WHERE account = ? AND " + condition, p);
    });
}

// Stages the event as a row and returns false if it is refused. Transient events are kept only for
// a live session that isn't behind and has room in memory; WithinShare events must fit the limits
// of roomForLocked; Always events are counted but not refused.
bool Relay::Impl::keepLocked(const std::string& account, Event e, Keep keep, const std::vector<std::string>& files)
{
    auto* s = liveSessionLocked(account);
    if (keep == Keep::Transient && (!s || s->behind || !roomInSession(*s, e.bytes)))
        return false;
    std::string text = eventValue(e, false).dump();
    if (keep != Keep::Transient) {
        // Only files staged along with this event add to its size. A name with no match in
        // `staged.files` adds nothing.
        long long fileBytes = 0;
        for (const auto& name : files)
            for (const auto& f : staged.files)
                if (f.name == name)
                    fileBytes += f.size;
        e.queued = static_cast<long long>(text.size()) + fileBytes;
        if (keep == Keep::WithinShare && !roomForLocked(account, e.sender, static_cast<size_t>(e.queued))) {
            core::log::warning("relay", "what waits for " + account + " from " + e.sender + " is full; an event was refused");
            return false;
        }
        // Counted when staged, not when written, so that the next event of the same batch is
        // checked against a total that includes this one.
        countLocked(account, e.sender, e.queued, 1);
    }
    e.namesFiles = !files.empty();
    // The text was made above because `e` is moved away here. The last value records whether the
    // account had a live session at this moment.
    staged.rows.push_back({ account, std::move(e), std::move(text), files.empty() ? std::string() : core::Value(files).dump(),
        keep == Keep::Transient, s != nullptr });
    return true;
}

bool Relay::Impl::keepMessageLocked(const std::string& account, const im::Message& m, Keep keep, size_t wireBytes)
{
    Event e;
    e.message = std::make_shared<const im::Message>(m);
    // A caller that knows the serialized size passes it to spare a second serialization; 0 means
    // unknown and has the message measured here.
    e.bytes = (wireBytes ? wireBytes : im::wire::fromMessage(m).dump().size()) + kEventEnvelopeBytes + kSeqBytes;
    e.sender = m.from;
    return keepLocked(account, std::move(e), keep, filesOf(m));
}

bool Relay::Impl::keepEventLocked(const std::string& account, core::Value value, const std::string& sender, Keep keep)
{
    Event e;
    // Measured before the value is moved into the event on the next line.
    e.bytes = value.dump().size() + kSeqBytes;
    e.value = std::move(value);
    e.sender = sender;
    return keepLocked(account, std::move(e), keep);
}

// Commits even when the event was refused, so whatever was staged before the call is committed as
// well.
bool Relay::Impl::deliverLocked(const std::string& account, core::Value value, const std::string& sender, Keep keep)
{
    bool kept = keepEventLocked(account, std::move(value), sender, keep);
    commitLocked();
    return kept;
}

void Relay::Impl::deliverAckLocked(const std::string& target, const im::ReadAck& ack)
{
    deliverLocked(target, core::Value { { "type", "ack" }, { "ack", im::wire::fromAck(ack) } }, ack.from);
}

void Relay::Impl::deliverBuddyLocked(const std::string& target, const im::BuddyEvent& e)
{
    deliverLocked(target, core::Value { { "type", "buddy" }, { "event", im::wire::fromBuddyEvent(e) } }, e.from);
}

void Relay::Impl::stageAcceptedLocked(const im::Message& m, bool byPlatform)
{
    // The copy loses its extension and the text of its bodies, so what acceptedLocked and
    // inFlightLocked give back can't be used to deliver the message again.
    im::Message kept = m;
    kept.ext = nullptr;
    for (auto& b : kept.bodies)
        b.text.clear();
    staged.accepted.push_back({ m.messageId, im::wire::fromMessage(kept).dump(), byPlatform });
}

// Trims each table at most once, however many messages were written to it. `looked` belongs to the
// caller, who can pass the same array for several batches and still have one trim per table.
void Relay::Impl::forgetAcceptedLocked(const std::vector<Staged::Accepted>& written, bool looked[2])
{
    for (const auto& a : written) {
        if (std::exchange(looked[a.platform], true))
            continue;
        std::string table = kAcceptedTables[a.platform];
        // Deletes everything numbered before the first row still young enough. With rows 5 to 9
        // and 8 the first young one, 5 to 7 go; if none is young, the bound becomes 10 and all go.
        // In an empty table the bound is NULL and nothing matches.
        db.run("DELETE FROM " + table + " WHERE n < COALESCE((SELECT n FROM " + table + " WHERE accepted >= ? ORDER BY n LIMIT 1), "
               "(SELECT MAX(n) + 1 FROM " + table + "))",
            { clockNow() - kAcceptedLifetime });
        // Caps the count by number: with a limit of 3 and 10 the highest, rows up to 7 go and 8 to
        // 10 stay.
        db.run("DELETE FROM " + table + " WHERE n <= (SELECT MAX(n) FROM " + table + ") - ?", { static_cast<long long>(kMaxAccepted) });
    }
}

void Relay::Impl::forgetAcceptedLocked(const std::vector<Staged::Accepted>& written)
{
    bool looked[2] = { false, false };
    forgetAcceptedLocked(written, looked);
}

std::optional<im::Message> Relay::Impl::acceptedLocked(const std::string& id)
{
    double since = clockNow() - kAcceptedLifetime;
    // The age is checked here too, because old rows are deleted only when new ones are written and
    // may still be there.
    auto row = id.empty() ? std::nullopt
                          : db.queryOne("SELECT message FROM relay_accepted WHERE id = ? AND accepted >= ? "
                                        "UNION ALL SELECT message FROM relay_platform_accepted WHERE id = ? AND accepted >= ? LIMIT 1",
                              { id, since, id, since });
    auto message = row ? core::parseJson(core::textAt(*row, "message")) : std::nullopt;
    if (!message || !message->is_object())
        return std::nullopt;
    return im::wire::toMessage(*message);
}

// Finds a message among the work still being written and returns it together with that work. An
// entry whose text doesn't parse to an object is passed over, as in acceptedLocked.
std::optional<Relay::Impl::InFlight> Relay::Impl::inFlightLocked(const std::string& id)
{
    if (inFlight.empty() || id.empty())
        return std::nullopt;
    auto it = inFlight.find(id);
    if (it == inFlight.end())
        return std::nullopt;
    // Only the rows of the work are touched while it is written: what it accepted may be read.
    for (const auto& a : it->second->work.accepted)
        if (a.id == id)
            if (auto message = core::parseJson(a.text); message && message->is_object())
                return InFlight { it->second, im::wire::toMessage(*message) };
    return std::nullopt;
}

void Relay::Impl::sweepFilesLocked(bool atStart)
{
    double now = clockNow();
    // Looked over at most once an interval of the sandbox's clock; a clock set back before the last
    // look is looked over at once, not when it comes round to that hour again.
    if (!atStart && now < nextFileSweep && now >= nextFileSweep - kFileSweepInterval)
        return;
    nextFileSweep = now + kFileSweepInterval;
    // A file goes when its time is over or its list of those still to take it is empty; an
    // `untaken` of NULL doesn't count as empty. Either way a waiting row that names it keeps it.
    auto expired = column(db.query("SELECT name FROM relay_files f WHERE (expires < ? OR untaken = '[]') AND NOT EXISTS (SELECT 1 "
                                   "FROM relay_waiting w, json_each(w.files) j WHERE w.files IS NOT NULL AND j.value = f.name)",
                              { now }),
        "name");
    for (const auto& name : expired) {
        // The row goes before the file. If the relay stops in between, the file is left without a
        // row and the scan at start removes it.
        db.run("DELETE FROM relay_files WHERE name = ?", { name });
        core::files::remove(filesDir / name);
        takenFiles.erase(name);
    }
    if (!atStart)
        return;
    std::error_code ec;
    // The error_code forms make an unreadable directory end the scan instead of throwing.
    for (std::filesystem::directory_iterator it(filesDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Names that isFileName doesn't accept are left alone, so other things in the directory
        // survive.
        if (isFileName(name) && !db.queryOne("SELECT 1 AS x FROM relay_files WHERE name = ?", { name }))
            core::files::remove(it->path());
    }
}

void Relay::Impl::dropTakenFilesLocked()
{
    if (takenFiles.empty())
        return;
    // The rows of what the clients acknowledged go first: a taken file's message may be among them.
    removeAcknowledgedLocked();
    for (auto it = takenFiles.begin(); it != takenFiles.end();) {
        const std::string& name = *it;
        // Another account may still wait for the file. It then stays in takenFiles and is tried
        // again at the next call.
        if (db.queryOne("SELECT 1 AS x FROM relay_waiting w, json_each(w.files) j WHERE w.files IS NOT NULL AND j.value = ? LIMIT 1", { name })) {
            ++it;
            continue;
        }
        db.run("DELETE FROM relay_files WHERE name = ?", { name });
        core::files::remove(filesDir / name);
        // `name` refers to the element erased here, so this has to come after its last use.
        it = takenFiles.erase(it);
    }
}

// Returns the refusal, or nullopt if the file may be stored. Staged files have no row yet and are
// added by hand, or several in one batch could pass the limit together. With 70 bytes stored, 20
// staged and 10 new, the sum is 100: a limit of 100 lets it in, 99 doesn't.
std::optional<core::Value> Relay::Impl::storedFileRefusalLocked(const std::string& sender, long long bytes)
{
    long long bySender = bytes, all = bytes;
    for (const auto& f : staged.files) {
        all += f.size;
        bySender += f.sender == sender ? f.size : 0;
    }
    bySender += core::intAt(db.queryOne("SELECT COALESCE(SUM(bytes), 0) AS n FROM relay_files WHERE sender = ?", { sender }).value_or(core::Value()), "n");
    if (bySender > maxStoredBytesPerSender)
        return fail(im::kErrorReceiverQueueFull, "the files this account sent wait for their receivers to take them: no more can be stored for now");
    all += core::intAt(db.queryOne("SELECT COALESCE(SUM(bytes), 0) AS n FROM relay_files").value_or(core::Value()), "n");
    if (all > maxStoredBytes)
        return fail(im::kErrorReceiverQueueFull, "the relay holds all the files it may: no more can be stored for now");
    return std::nullopt;
}

} // namespace sandbox
