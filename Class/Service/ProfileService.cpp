/*
 * Changes the user's profile on the server and mirrors what was accepted in the cached records.
 * Each method sends its request and does the rest in the reply's callback: cache first, then
 * completion. The first-run form goes through changeInfo, so the profile record is stored before
 * the session record is marked. A picture takes two requests in a row, the second carrying the
 * address read from the first one's reply.
 */
#include "Class/Service/ProfileService.h"

#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

#include "Platform/Net/HttpClient.h"

namespace kestro {
namespace {

void answer(const ProfileService::Completion& done, const Reply& reply)
{
    // Lets a caller pass an empty completion.
    if (done)
        done(reply);
}

} // namespace

void ProfileService::changeInfo(const Info& info, Completion done)
{
    // The callback holds its own copy of the values, since the caller's may be gone when the reply
    // arrives.
    CPHttpManager::motifyUserInfo(info.sex, "", info.birthday, info.phone, info.signature,
        [info, done = std::move(done)](const Reply& reply) {
            if (reply.ok()) {
                // Read afresh: a picture change may have written the record meanwhile.
                auto record = LoginUserDetail::dictionary();
                for (auto [key, value] : { std::pair { "sex", &info.sex }, std::pair { "birthday", &info.birthday },
                         std::pair { "user_phone", &info.phone }, std::pair { "signature", &info.signature } }) {
                    // With only a signature filled in, the other three entries keep what the
                    // record already held.
                    if (!value->empty())
                        record[key] = *value;
                }
                LoginUserDetail::store(record);
            }
            answer(done, reply);
        });
}

void ProfileService::completeProfile(const Info& info, Completion done)
{
    changeInfo(info, [done = std::move(done)](const Reply& reply) {
        if (reply.ok())
            LoginUserInfo::setValue("initUser", 2);
        answer(done, reply);
    });
}

void ProfileService::changePicture(const std::string& jpeg, Completion uploaded, Completion changed)
{
    CPHttpManager::updatePicWithData(jpeg, [uploaded = std::move(uploaded), changed = std::move(changed)](const Reply& upload) {
        std::string address = upload.ok() ? core::textAt(upload.json(), "imgUrl") : std::string();
        Reply result = upload;
        if (upload.ok() && address.empty())
            result = Reply::malformed(upload.json(), "The upload reply names no picture address.");
        else if (upload.ok())
            LoginUserDetail::setValue("user_pic", address);
        answer(uploaded, result);
        // A failed upload ends here, so `changed` is then not called at all.
        if (!result.ok())
            return;
        CPHttpManager::motifyUserHeaderPic(address, [address, changed](const Reply& change) {
            if (change.ok())
                LoginUserInfo::setValue("user_pic", address);
            answer(changed, change);
        });
    });
}

} // namespace kestro
