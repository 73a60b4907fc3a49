/*
 * Turns the outcomes of the signs that were under way at logout into one alert with a line for
 * each. A line is made in two steps: the sign gets a name from its kind and lesson, and that name
 * is set into a sentence chosen by how it ended. Once the alert is shown, the outcomes are
 * reported back as told; with no outcomes neither happens.
 */
#include "Class/UI/SignsAtLogoutAlert.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/AlertView.h"

namespace kestro {

void tellSignsAtLogout(const SignsUnderWay::Outcomes& outcomes)
{
    if (outcomes.empty())
        return;
    using Kind = SignUnderWay::Kind;
    using End = SignUnderWay::End;
    std::string message;
    for (const auto& o : outcomes) {
        bool signIn = o.kind == Kind::LessonSignIn || o.kind == Kind::PracticeSignIn;
        std::string sign;
        // Practice signs are named without a lesson. A lesson sign whose lesson name is empty
        // takes the plain wording, as the other text has a place for that name.
        if (o.kind == Kind::PracticeSignIn || o.kind == Kind::PracticeSignOut)
            sign = core::L(signIn ? "CP_PRACTICE_SIGNIN_OF" : "CP_PRACTICE_SIGNOUT_OF");
        else if (o.lesson.empty())
            sign = core::L(signIn ? "CP_SIGNIN" : "CP_SIGNOUT");
        else
            sign = core::LF(signIn ? "CP_LESSON_SIGNIN_OF" : "CP_LESSON_SIGNOUT_OF", { o.lesson });
        std::string line;
        switch (o.end) {
        case End::Made:
            line = core::LF("CP_SIGN_MADE_AT_LOGOUT", { sign });
            break;
        case End::EndedByLogout:
            line = core::LF("CP_SIGN_ENDED_BY_LOGOUT", { sign });
            break;
        case End::NotMade:
            // Without a reason of its own, the line gives the general error text.
            line = core::LF("CP_SIGN_NOT_MADE_AT_LOGOUT", { sign, o.reason.empty() ? core::L("CP_DATAEXCEPTION") : o.reason });
            break;
        case End::Unknown:
            // Its request went out and no answer came: the platform may hold it all the same.
            line = core::LF("CP_SIGN_UNKNOWN_AT_LOGOUT", { sign });
            break;
        }
        message += (message.empty() ? "" : "\n") + line;
    }
    // Above every screen: it stays while the login screen takes the tabs' place.
    auto alert = std::make_shared<ui::AlertView>(core::L("CP_LOGOUT_SIGNS_TITLE"), message, core::L("CP_CONFIRMS"),
        std::vector<std::string> {});
    alert->show();
    SignsUnderWay::toldAtLogout(outcomes);
}

} // namespace kestro
