#pragma once
// Messages the platform itself sends to students through the messaging relay: the witnesses of an
// appeal hear of it from "02004", a student hears of an absence from "03004". Each is written to an
// outbox table in the same transaction as what it tells of, and handed to the relay afterwards; it is
// marked handed over in the transaction in which the relay takes it, so a message is neither lost
// when the relay is not there yet, cannot take it or the process dies, nor sent twice.

#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"

#include <functional>
#include <string>
#include <vector>

namespace sandbox {

constexpr const char* kAppealSender = "02004";
constexpr const char* kAbsenceSender = "03004";

struct SystemMessage {
    long long id = 0;     // in the outbox
    std::string sender;   // kAppealSender or kAbsenceSender
    std::string receiver; // the user's messaging account
    std::string text;
    double sentAt = 0;    // seconds since 1970 on the sandbox's clock
};

// Creates the outbox table.
void prepareSystemMessages(Database& db);
// Queues a message to a user. With `about` the message is queued once: a second one about the same
// thing is dropped.
void queueSystemMessage(Database& db, const std::string& sender, long long userId, const std::string& text, double sentAt,
    const std::string& about = {});
// The witness's message of an appeal by `appellantId` of the absence `recordId`.
void queueAppealToWitness(Database& db, long long recordId, long long appellantId, long long witnessId,
    double sentAt, const std::string& about);
// Queues a reminder for each absence of the last week (a lesson over without a sign-in, not on
// leave) that has not had one; it is dated when the lesson's sign-out closed. A school closes
// hundreds of lessons at once, so the lessons go in batches, each its own transaction that holds
// the writer a few milliseconds at most; a lesson whose absences are queued is not looked at again.
// After each batch `afterBatch` runs (it hands the messages over) and says whether to go on: a check
// that stops half-way leaves the rest to the next one, and a batch is queued whole or not at all.
// Answers the number of reminders queued.
size_t queueAbsenceReminders(Database& db, SchoolClock& clock, const std::function<bool()>& afterBatch = {});
// The queued messages not handed over yet, oldest first.
std::vector<SystemMessage> waitingSystemMessages(Database& db);
// Marks a message of the outbox handed over (in the transaction in which the relay takes it).
void markSystemMessageHandedOver(Database& db, long long id);

} // namespace sandbox
