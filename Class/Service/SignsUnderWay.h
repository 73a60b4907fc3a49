#pragma once
// The signs of this run (a lesson sign-in or sign-out, an internship sign) and the session they belong
// to. A sign is made for the account signed in when it starts: its requests go out under that
// account's session only (see CPHttpManager's signs), never under another one's, nor without
// one. A logout settles every sign still under way before the session ends:
//   - one still on the phone (its time asked, its beacon or its position looked for) ends there, not
//     made: nothing of it is sent any more;
//   - one whose request is out is waited for, so that the platform hears it under the session it was
//     sent with, before that session ends.
// What each came to goes to the logout, which tells the student before the login screen shows; news
// of a sign that its screens keep until they are seen is not told again once the logout has told it.
//
//   SignsUnderWay::settleForLogout(screen, [](const auto& ended) { ... }, [](const auto& waited) { ... });

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class SignUnderWay {
public:
    enum class Kind { LessonSignIn, LessonSignOut, PracticeSignIn, PracticeSignOut };
    // Unknown: its request went out and no usable answer came back (lost, timed out, unreadable), so
    // whether the platform took it is not known on the phone.
    enum class End { Made, NotMade, EndedByLogout, Unknown };
    // What a sign came to.
    struct Outcome {
        Kind kind = Kind::LessonSignIn;
        std::string lesson; // the lesson's name; "" for an internship sign
        End end = End::NotMade;
        std::string reason; // why it was not made: the server's words (may be "")
        // The sign itself, kept while its outcome is: the news its screens kept is told apart by it
        // until the logout has told it, also when the screen that held the sign has gone.
        std::shared_ptr<SignUnderWay> sign;
    };

    virtual ~SignUnderWay() = default;
    // The account ("pk_user" of the session record) the sign was started under; "" before it starts.
    const std::string& account() const { return m_account; }
    // The sign whose change its observers are hearing now, else none: what a screen keeps to tell
    // meanwhile is news of that sign.
    static std::shared_ptr<const SignUnderWay> beingHeard();
    // A logout has told how it ended (SignsUnderWay::toldAtLogout).
    bool endToldAtLogout() const { return m_endToldAtLogout; }

protected:
    // As the sign starts: it belongs to the account signed in now.
    void takeTheSessionsAccount();
    // ... and a logout settles it (the sign lists itself once).
    void listForLogout(const std::shared_ptr<SignUnderWay>& self);
    // After each change of the sign's state: `tellObservers` tells its observers, this sign being
    // heard meanwhile (`self` is this sign), then a logout waiting for it hears.
    void stateChanged(const std::shared_ptr<const SignUnderWay>& self, const std::function<void()>& tellObservers);
    // What a sign came to; `reason` (the server's words) only for one the platform refused.
    static Outcome outcomeOf(Kind kind, std::string lesson, End end, std::string reason);

private:
    friend class SignsUnderWay;
    // Under way, with nothing of it sent yet: its time asked, its beacon or its position looked for.
    virtual bool onThePhone() const = 0;
    // Its request is out.
    virtual bool sent() const = 0;
    // Ends a sign on the phone, not made (nothing of it is sent, no answer to what it asked is taken).
    virtual void endAtLogout() = 0;
    virtual Outcome outcome() const = 0;

    std::string m_account;
    bool m_endToldAtLogout = false;
};

class SignsUnderWay {
public:
    SignsUnderWay() = delete;
    using Outcomes = std::vector<SignUnderWay::Outcome>;

    // For as long as `owner` lives: ends the signs still on the phone (`ended` hears them at once),
    // waits for those whose request is out (ending any sign started meanwhile in its turn), then
    // `settled` hears what became of those it waited for (at once when none was out).
    static void settleForLogout(const std::shared_ptr<void>& owner, std::function<void(const Outcomes&)> ended,
        std::function<void(const Outcomes&)> settled);
    // The student has been told how these ended, at the end of the session they belonged to.
    static void toldAtLogout(const Outcomes& outcomes);
    // Once no sign's request is out (at once when none is), `then` runs: a session may end then
    // without the platform refusing a sign sent under it. The signs still on the phone go on.
    static void whenAnswered(std::function<void()> then);

private:
    struct Settling;
    static void settle(const std::shared_ptr<Settling>& s);
};

} // namespace kestro
