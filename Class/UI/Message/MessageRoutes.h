#pragma once
// The messages screens the messages tab, the chat screens and other parts of the app open. Where a
// screen is not in the app yet, a titled stand-in takes its place so that the way there can be used
// and tested.

#include "App/CPBaseViewController.h"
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

// The user's classmates and friends.
std::shared_ptr<ui::ViewController> alumni();
// Finding a user to add as a friend.
std::shared_ptr<ui::ViewController> findUser();
// The class group chats of the user.
std::shared_ptr<ui::ViewController> classGroups();
// The profile of another user (messaging account, user key).
std::shared_ptr<ui::ViewController> friendDetail(const std::string& imId, const std::string& userPk);
// The members of a class group.
std::shared_ptr<ui::ViewController> groupMembers(const std::string& groupId, const std::string& groupName);

} // namespace message_routes

} // namespace kestro
