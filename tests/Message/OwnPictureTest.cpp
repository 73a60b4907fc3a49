// A person is drawn by one rule wherever they appear: the student on their own phone (the mine tab,
// the side menu, their chat bubbles, a search result), also after signing out and in again, and a
// classmate on the conversation list and in their friend request.

#include "ChatTestSupport.h"

#include "Category/UIImageLetterAvatar.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TableViewCell.h"

#include <sstream>

namespace kestro::testing {
namespace {

class OwnPictureTest : public ChatScreenTest {
protected:
    // The pictures shown in the table row that holds `element`, or in the element itself when it is
    // in no row.
    static std::vector<ui::ImagePtr> picturesAround(const std::shared_ptr<ui::View>& element)
    {
        ui::View* holder = element.get();
        while (holder && !dynamic_cast<ui::TableViewCell*>(holder))
            holder = holder->superview();
        std::vector<ui::ImagePtr> out;
        collect(holder ? *holder : *element, out);
        return out;
    }
    static void collect(const ui::View& view, std::vector<ui::ImagePtr>& out)
    {
        if (view.isHidden())
            return;
        if (auto* image = dynamic_cast<const ui::ImageView*>(&view); image && image->image())
            out.push_back(image->image());
        for (const auto& sub : view.subviews())
            collect(*sub, out);
    }
    static bool shows(const std::vector<ui::ImagePtr>& pictures, const ui::ImagePtr& picture)
    {
        return std::find(pictures.begin(), pictures.end(), picture) != pictures.end();
    }
    // The default head pictures are what a person without a name gets, never a named student.
    static std::vector<std::string> silhouettes(const std::vector<ui::ImagePtr>& pictures)
    {
        std::vector<std::string> out;
        for (const auto& p : pictures)
            if (p->name().rfind("mrtx_", 0) == 0)
                out.push_back(p->name());
        return out;
    }

    // A place a person shows: the lines that lead there from the messages tab, what is shown with
    // the person, and the lines that lead back.
    struct Place {
        const char* name;
        std::vector<std::string> there;
        ui::Query element;
        std::vector<std::string> back;
    };
    // Each place shows `picture` and no default head picture.
    void expectEverywhere(const std::vector<Place>& places, const ui::ImagePtr& picture)
    {
        for (const auto& place : places) {
            SCOPED_TRACE(place.name);
            ASSERT_EQ(run(place.there), "");
            auto pictures = picturesAround(driver.get(place.element));
            EXPECT_TRUE(shows(pictures, picture));
            EXPECT_EQ(silhouettes(pictures), std::vector<std::string> {});
            ASSERT_EQ(run(place.back), "");
        }
    }

};

TEST_F(OwnPictureTest, TheStudentIsDrawnOnTheirPhoneAsTheMineTabDrawsThem)
{
    launchAs("20150101");
    peerSendsText("imdemo2015", "在吗");
    // 张三 has no picture of his own: his letter avatar is what the mine tab shows of him.
    ASSERT_EQ(run({ "tab 4", "wait 2" }), "");
    const auto zhang = imageWithDispName("张三");
    ASSERT_TRUE(shows(picturesAround(driver.get(ui::Query::text("张三"))), zhang));
    ASSERT_EQ(run({ "tab 1", "wait 1" }), "");

    const std::vector<Place> places = {
        { "the side menu's head", {}, ui::Query::id("menuHead"), {} },
        { "his own chat bubble", { "tap 同学15", "wait 1", "type 明天见 into id:chatInputText", "return", "wait 2" },
            ui::Query::text("明天见"), { "back", "wait 1" } },
        // What he sends the assistant carries the desk's visitor data, not his name.
        { "his bubble in the assistant chat", { "tap class:CPHelperBtn", "wait 1", "type 你好 into id:chatInputText", "return", "wait 2" },
            ui::Query::text("你好"), { "back", "wait 1" } },
    };
    expectEverywhere(places, zhang);
}

// A schoolmate without a picture (白雪), as 张三's phone draws her: in her conversation, her chat
// bubble, a search result and her friend request.
TEST_F(OwnPictureTest, ASchoolmateIsDrawnAlikeWhereverTheyAppear)
{
    launchAs("20150101");
    peerSends("im20150302", im::MessageBody::makeText("在吗"), 0, "im20150101",
        core::Value { { "user_name", "白雪" }, { "user_header", "" }, { "user_sex", "女" } });
    EXPECT_FALSE(peer("im20150302").addBuddy("im20150101", std::string("我是白雪")));
    settle();
    const auto bai = imageWithDispName("白雪");

    const std::vector<Place> places = {
        { "her conversation", {}, ui::Query::text("白雪"), {} },
        { "her chat bubble", { "tap 白雪", "wait 2" }, ui::Query::text("在吗"), { "back", "wait 1" } },
        { "a search result", { "tap id:menuHead", "tap 加好友", "wait 1", "type 白雪 into id:findUserSearch", "return", "wait 2" },
            ui::Query::text("白雪 (20150302)"), { "back", "wait 1" } },
        { "her friend request", { "tab 4", "wait 2", "tap 同学录", "wait 2", "tap 新的朋友", "wait 1" }, ui::Query::text(" 我是白雪"), {} },
    };
    expectEverywhere(places, bai);
}

// Signing out and in again in one run: the side menu's head shows the student as after a start,
// before and after the profile has come, and on every later appearance.
TEST_F(OwnPictureTest, AfterSigningOutAndInTheSideMenuShowsTheStudentAsAfterAStart)
{
    launchAs("20150101");
    // A start with the profile kept from the run before.
    relaunchApp();
    waitUntil([] { return im::Client::shared().isLoggedIn(); });
    settle();
    const auto zhang = imageWithDispName("张三");
    auto head = [&] { return picturesAround(driver.get(ui::Query::id("menuHead"))); };
    ASSERT_TRUE(shows(head(), zhang));

    ASSERT_EQ(run({ "tab 4", "wait 2", "tap 设置", "wait 2", "tap id:logoutBtn", "wait 2", "expect screen CPLoginViewController" }), "");
    ASSERT_EQ(run({ "tap 登录", "type 20150101 into 学号", "type abc123 into 密码", "done", "tap 登录", "wait 2",
                  "expect screen ChatListViewController" }),
        "");
    EXPECT_TRUE(shows(head(), zhang));
    EXPECT_EQ(silhouettes(head()), std::vector<std::string> {});
    ASSERT_EQ(run({ "tab 2", "wait 1", "tab 1", "wait 1" }), "");
    EXPECT_TRUE(shows(head(), zhang));
}

} // namespace
} // namespace kestro::testing
