#pragma once
// Changes of the signed-in user's own profile: the sex, birthday, phone and signature, and the head
// picture. What the server accepts is written into the cached records here, when the reply arrives,
// before the completion runs and whether or not the screen that asked is still there.
//
//   ProfileService::changeInfo({ .sex = "男", .signature = "你好" }, [](const Reply& reply) { ... });
//
// Every completion runs on the main loop with one Reply (CPHttpManager's rules).

#include "Class/Service/CPHttpManager.h"

#include <string>

namespace kestro {

class ProfileService {
public:
    using Completion = CPHttpManager::Completion;

    // The editable fields; an empty text leaves the field as it is on the server and in the record.
    struct Info {
        std::string sex;
        std::string birthday;
        std::string phone;
        std::string signature;
    };

    // "Member_ChangeInfo" (the e-mail is not edited: sent empty). On ok the profile record takes
    // "sex", "birthday", "user_phone" and "signature" for the non-empty values.
    static void changeInfo(const Info& info, Completion done);
    // changeInfo from the first-run form: on ok the session record's "initUser" is also 2 (the
    // profile is complete, so the form is not offered again).
    static void completeProfile(const Info& info, Completion done);

    // "System_Up_Pic" with the JPEG bytes, then, once it is ok, "Member_ChangeUserPic" with the address
    // it gave. On the upload's ok the profile record's "user_pic" is the new address; on the change's
    // ok the session record's "user_pic" is too. `uploaded` sees the upload's reply (an ok reply that
    // names no address comes as failed, and nothing follows it); `changed` the change's.
    static void changePicture(const std::string& jpeg, Completion uploaded, Completion changed);
};

} // namespace kestro
