#pragma once
// The screens of other parts of the app that the messages tab and the chat screen open. Where a
// screen is not in the app yet, a titled stand-in takes its place so that the way there can be used
// and tested; each factory is the one place to change when the screen arrives.

#include "App/CPBaseViewController.h"
#include "Service/Reply.h"
#include "Platform/Core/Value.h"

#include <functional>
#include <memory>
#include <string>

namespace kestro {

// A screen with a title and a back button, and nothing else.
class MessageStandInController : public CPBaseViewController {
public:
    explicit MessageStandInController(std::string title, std::function<void()> onLoad = {});
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    const std::string& standInTitle() const { return m_title; }

private:
    std::string m_title;
    std::function<void()> m_onLoad;
};

namespace message_routes {

// The witness inbox of absence appeals.
std::shared_ptr<ui::ViewController> appealInbox();
// The user's courses with attendance counts, opened from the absence reminders' chat.
std::shared_ptr<ui::ViewController> myCourses(const std::string& userCode, const Reply& totals);
// Composing a headline.
std::shared_ptr<ui::ViewController> composeHeadline(const std::string& name, const std::string& account);
// Finding a user to add as a friend.
std::shared_ptr<ui::ViewController> findUser();
// The profile editor.
std::shared_ptr<ui::ViewController> personDetail(const core::Value& detail);
// The class group chats of the user.
std::shared_ptr<ui::ViewController> classGroups();
// The profile of another user (messaging account, user key).
std::shared_ptr<ui::ViewController> friendDetail(const std::string& imId, const std::string& userPk);
// The members of a class group.
std::shared_ptr<ui::ViewController> groupMembers(const std::string& groupId, const std::string& groupName);

} // namespace message_routes

} // namespace kestro
