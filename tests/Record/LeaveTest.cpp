// Leave: the application form's time rules and checks, and the road of an application from the
// student through the teacher's approval to a cancellation, with the lessons it covers on leave.

#include "RecordFixture.h"

#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/AskLeaveViewController.h"
#include "Class/UI/Record/CPApproveController.h"
#include "Class/UI/Record/CPApprovePageController.h"
#include "Class/Service/HeadlineDayStamp.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Renderer.h"

#include <httplib.h>

#include <filesystem>

using namespace kestro;
using namespace kestro::testing;

namespace {

class LeaveTest : public RecordScreenTest {
protected:
    // Opens a field's panel (0 start, 1 end), turns the wheel to the minute and confirms it; the
    // toast it caused, if any. A panel the form keeps open is cancelled.
    std::string pick(AskLeaveViewController& form, int field, const std::string& minute)
    {
        size_t before = toasts().size();
        EXPECT_EQ(runScript({ std::string("tap id:") + (field == 0 ? "leave.start" : "leave.end"), "pick \"" + minute + "\"",
                      "tap id:leave.date.confirm" }),
            "");
        auto all = toasts();
        std::string toast = all.size() > before ? all.back() : "";
        if (form.isDateViewShow()) {
            EXPECT_EQ(runScript({ "tap id:leave.date.cancel" }), "");
        }
        return toast;
    }
    std::shared_ptr<AskLeaveViewController> filledForm(const std::string& start, const std::string& end)
    {
        auto form = show<AskLeaveViewController>();
        driver.type(form->reasonView(), "发烧");
        EXPECT_EQ(pick(*form, 0, start), "");
        EXPECT_EQ(pick(*form, 1, end), "");
        // The type wheel confirmed as it opens: sick leave.
        EXPECT_EQ(runScript({ "tap id:leave.type", "tap id:leave.type.confirm" }), "");
        return form;
    }
    // The form's "完成" as a finger presses it, without waiting for what it sends.
    void complete(AskLeaveViewController& form)
    {
        EXPECT_EQ(form.rightBarButton()->currentTitle(), word("CP_COMPLETE"));
        EXPECT_TRUE(driver.tap(form.rightBarButton()));
    }
    // The rows of one leave list, as "sender status".
    std::vector<std::string> leaveRows(const std::string& type)
    {
        auto reply = ask([&](auto done) { CPHttpManager::getUserLeaveRecordListWithDate("", type, done); });
        std::vector<std::string> out;
        for (const auto& r : reply.model<RecordInfoList>().record_list)
            out.push_back(r.leave_sender + " " + r.leave_status + (r.leave_sick.empty() ? "" : " cancelled"));
        return out;
    }
    std::optional<RecordInfo> firstLeave(const std::string& type)
    {
        auto reply = ask([&](auto done) { CPHttpManager::getUserLeaveRecordListWithDate("", type, done); });
        auto list = reply.model<RecordInfoList>().record_list;
        if (list.empty())
            return std::nullopt;
        return list.front();
    }
};

TEST_F(LeaveTest, TimeRulesAtTheirBoundaries)
{
    // Now is Monday 2026-03-02 08:00.
    struct Step {
        int field;
        const char* minute;
        const char* toastKey; // "" when accepted
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        { "start at tomorrow 00:00", { { 0, "2026-03-03 00:00", "" } }, "2026-03-03 00:00", "" },
        { "start today 23:59", { { 0, "2026-03-02 23:59", "CP_LEAVEFROM_NEXTDAY" } }, "", "" },
        { "end at tomorrow 01:00, no start", { { 1, "2026-03-03 01:00", "" } }, "", "2026-03-03 01:00" },
        { "end tomorrow 00:59", { { 1, "2026-03-03 00:59", "CP_ENDTIMEFROM_NEXTDAY" } }, "", "" },
        { "an hour exactly", { { 0, "2026-03-05 09:00", "" }, { 1, "2026-03-05 10:00", "" } }, "2026-03-05 09:00",
            "2026-03-05 10:00" },
        { "end a minute short of the hour", { { 0, "2026-03-05 09:00", "" }, { 1, "2026-03-05 09:59", "CP_ENDLATERSTART_HOUR" } },
            "2026-03-05 09:00", "" },
        { "end before the start", { { 0, "2026-03-05 09:00", "" }, { 1, "2026-03-04 10:00", "CP_ENDLATERSTART_HOUR" } },
            "2026-03-05 09:00", "" },
        { "start after a stored end, a minute short", { { 1, "2026-03-05 10:00", "" }, { 0, "2026-03-05 09:01", "CP_STARTEARLYEND_HOUR" } },
            "", "2026-03-05 10:00" },
        { "start an hour before a stored end", { { 1, "2026-03-05 10:00", "" }, { 0, "2026-03-05 09:00", "" } },
            "2026-03-05 09:00", "2026-03-05 10:00" },
    };
    for (const auto& c : cases) {
        auto form = show<AskLeaveViewController>();
        for (const auto& step : c.steps) {
            EXPECT_EQ(pick(*form, step.field, step.minute), *step.toastKey ? word(step.toastKey) : "") << c.what;
        }
        EXPECT_EQ(form->startTimeData().value_or(""), c.start) << c.what;
        EXPECT_EQ(form->endTimeData().value_or(""), c.end) << c.what;
        EXPECT_EQ(form->startButton()->title().value_or(""), *c.start ? c.start : word("CP_CHOOSE_STARTTIME")) << c.what;
    }

    // The panel stays open after a refused time; a second tap on a field while it is open does nothing.
    auto form = show<AskLeaveViewController>();
    EXPECT_EQ(runScript({ "tap id:leave.start", "pick \"2026-03-02 12:00\"", "tap id:leave.date.confirm" }), "");
    EXPECT_EQ(lastToast(), word("CP_LEAVEFROM_NEXTDAY"));
    EXPECT_TRUE(form->isDateViewShow());
    EXPECT_EQ(form->dateView()->frame().y(), 667 - 250);
    EXPECT_EQ(runScript({ "tap id:leave.end", "pick \"2026-03-06 12:00\"", "tap id:leave.date.confirm" }), "");
    EXPECT_EQ(form->startTimeData().value_or(""), "2026-03-06 12:00"); // still serving the start
    EXPECT_FALSE(form->isDateViewShow());
    EXPECT_EQ(AskLeaveViewController::minuteText(shanghai("2015-12-31 08:30:00")), "2015-12-31 08:30");
}

// A panel covers the bottom of the form: the form ends at the panel's top and the fields the panel
// serves show above it, with the typed reason still readable from its first line under the bar.
// Only where even two lines of it cannot stay (the type panel on the shortest phone) does the whole
// reason box leave the form's window, never cut across, and never laid under the bar.
TEST_F(LeaveTest, APanelKeepsItsFieldsAndTheReasonInViewAndNothingUnderTheBar)
{
    struct Case {
        double width, height;
        bool reasonWithTypePanel; // the reason stays in view while the type panel is up
    };
    const Case cases[] = { { 320, 480, false }, { 320, 568, true }, { 375, 667, true }, { 414, 736, true } };
    auto shown = [](const std::shared_ptr<ui::View>& v) { return v->frameInWindow(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
        useScreen(c.width, c.height);
        auto form = show<AskLeaveViewController>();
        ASSERT_EQ(runScript({ "type 家里有事，需要回家一趟处理，请老师批准。预计周三返校。 into id:leave.reason", "done" }), "");
        const ui::Rect whole { 0, 64, c.width, c.height - 64 };
        struct Panel {
            const char* open;
            const char* cancel;
            std::vector<std::shared_ptr<ui::Button>> served;
            std::shared_ptr<ui::View> panel;
            bool reasonInView;
        };
        const Panel panels[] = {
            { "leave.start", "leave.date.cancel", { form->startButton(), form->endButton() }, form->dateView(), true },
            { "leave.end", "leave.date.cancel", { form->startButton(), form->endButton() }, form->dateView(), true },
            { "leave.type", "leave.type.cancel", { form->typeButton() }, form->classView(), c.reasonWithTypePanel },
        };
        for (const auto& p : panels) {
            SCOPED_TRACE(p.open);
            ASSERT_EQ(runScript({ std::string("tap id:") + p.open }), "");
            double panelTop = shown(p.panel).minY();
            EXPECT_EQ(panelTop, c.height - 250);
            EXPECT_EQ(form->formView()->frame(), (ui::Rect { 0, 64, c.width, panelTop - 64 }));
            for (const auto& b : p.served) {
                EXPECT_GE(shown(b).minY(), 64);
                EXPECT_LE(shown(b).maxY(), panelTop);
            }
            auto reason = shown(form->reasonView());
            if (p.reasonInView) {
                // Its first line right under the bar, at least two lines of it shown.
                EXPECT_EQ(reason.minY(), 64);
                EXPECT_GE(reason.height(), 52);
                EXPECT_LE(reason.maxY(), panelTop);
            } else {
                EXPECT_LE(reason.maxY(), 64);
            }
            ASSERT_EQ(runScript({ std::string("tap id:") + p.cancel }), "");
            EXPECT_EQ(form->formView()->frame(), whole);
            EXPECT_EQ(shown(form->reasonView()), (ui::Rect { 5, 64, c.width - 10, 200 }));
        }
        ASSERT_EQ(runScript({ "back" }), "");
    }
}

// The date panel's wheels start right under its buttons: beside the day, hour and minute shown they
// show the ones before and after, so between 取消/确定 and the wheels lies only the panel's own
// narrow gap, not an empty band down to the chosen row.
TEST_F(LeaveTest, TheDateWheelsStartRightUnderThePanelsButtons)
{
    for (auto size : { std::pair { 375.0, 667.0 }, std::pair { 320.0, 480.0 } }) {
        // Plain copies: a lambda below reads the width, and Clang refuses a captured structured binding.
        double width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(int(width)) + "x" + std::to_string(int(height)));
        useScreen(width, height);
        auto form = show<AskLeaveViewController>();
        ASSERT_EQ(runScript({ "tap id:leave.start", "pick \"2026-03-05 09:00\"" }), "");
        double buttonsBottom = form->dateView()->frameInWindow().minY() + 30;
        EXPECT_EQ(buttonsBottom, height - 250 + 30);
        // Looking down the right half of the screen (the hour and minute wheels) from the buttons'
        // bottom: the first row of pixels with anything drawn on it.
        auto shot = ui::renderWindow(*window, 1);
        auto inked = [&](int y) {
            for (int x = int(width / 2); x < int(width); ++x) {
                auto p = shot->pixel(x, y);
                if (p.r < 235 || p.g < 235 || p.b < 235)
                    return true;
            }
            return false;
        };
        int y = int(buttonsBottom);
        while (y < int(height) && !inked(y))
            ++y;
        EXPECT_LE(y - buttonsBottom, 30) << "an empty band of " << y - buttonsBottom << " points";
        ASSERT_EQ(runScript({ "tap id:leave.date.cancel", "back" }), "");
    }
}

TEST_F(LeaveTest, ChecksInOrderAndAnUnchosenTypeIsNeverSent)
{
    signIn("20150101", "abc123");
    auto form = show<AskLeaveViewController>();
    struct Check {
        std::function<void()> fill;
        const char* toastKey;
    };
    const Check checks[] = {
        { [] {}, "CP_LEAVEREASON_NONIL" },
        { [&] { driver.type(form->reasonView(), "  "); }, "CP_CHECK_STARTTIME" },
        { [&] { pick(*form, 0, "2026-03-04 08:00"); }, "CP_CHECK_ENDTIME" },
        { [&] { pick(*form, 1, "2026-03-04 18:00"); }, "CP_LEAVETYPE_NONIL" },
        // The type panel confirmed and then cancelled: no type again.
        { [&] {
             EXPECT_EQ(runScript({ "tap id:leave.type", "tap id:leave.type.confirm", "tap id:leave.type",
                           "tap id:leave.type.cancel" }),
                 "");
         },
            "CP_LEAVETYPE_NONIL" },
    };
    for (const auto& c : checks) {
        c.fill();
        complete(*form);
        settle();
        EXPECT_EQ(lastToast(), word(c.toastKey));
    }
    EXPECT_EQ(form->typeButton()->title().value_or(""), word("CP_CHOOSE_LEAVETYPE"));
    EXPECT_EQ(countOf("RollCall_LeaveApply"), 0u);

    // Personal leave chosen on the wheel: sent as "1", the blank reason as typed; two taps, one request.
    EXPECT_EQ(runScript({ "tap id:leave.type", "pick " + word("CP_ABSENCELEAVE"), "tap id:leave.type.confirm" }), "");
    complete(*form);
    // The second tap meets the loading overlay while the first one's request is out.
    driver.tap(form->rightBarButton());
    waitForReplies("RollCall_LeaveApply");
    auto sent = requestsOf("RollCall_LeaveApply");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "leave_start"), "2026-03-04 08:00");
    EXPECT_EQ(core::textAt(sent[0].param, "leave_end"), "2026-03-04 18:00");
    EXPECT_EQ(core::textAt(sent[0].param, "leave_reason"), "  ");
    EXPECT_EQ(core::textAt(sent[0].param, "leave_type"), "1");
    EXPECT_FALSE(lastToast().empty());
    core::RunLoop::main().advance(1.0);
    settle();
    EXPECT_NE(driver.topController(), form);
}

TEST_F(LeaveTest, ApplyApproveByTheTeacherAndCancelBeforeTheEnd)
{
    // 张三 applies for Wednesday (three lessons of his class) and sees it pending.
    signIn("20150101", "abc123");
    auto form = filledForm("2026-03-04 00:00", "2026-03-04 23:00");
    complete(*form);
    waitForReplies("RollCall_LeaveApply");
    EXPECT_EQ(core::textAt(requestsOf("RollCall_LeaveApply")[0].param, "leave_type"), "0");
    // (What the lists held before the application went out was read first.)
    sandbox->clearRequests();
    EXPECT_EQ(leaveRows("1"), (std::vector<std::string> { "张三 1" }));

    // The pager shows it under the pending title; the handled page is not asked before it is shown.
    auto pager = show<CPApprovePageController>();
    waitForReplies("RollCall_LeaveRecord", 2);
    EXPECT_EQ(countOf("RollCall_LeaveRecord"), 2u); // the helper's call above and the pending list
    EXPECT_FALSE(pager->isPlaced(1));
    ASSERT_EQ(pager->list(0)->records().size(), 1u);
    EXPECT_FALSE(pager->rightBarButton()->isHidden());
    // The handled page asks once shown; the selected title again asks nothing.
    ASSERT_TRUE(driver.tap(pager->naviBtnArray().at(1)));
    waitForReplies("RollCall_LeaveRecord", 3);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_LeaveRecord").back().param, "type"), "2");
    EXPECT_TRUE(pager->isPlaced(1));
    EXPECT_EQ(pager->naviLine()->center().x, 120);
    ASSERT_TRUE(driver.tap(pager->naviBtnArray().at(1)));
    settle();
    EXPECT_EQ(countOf("RollCall_LeaveRecord"), 3u);
    ASSERT_TRUE(driver.tap(pager->naviBtnArray().at(0)));
    settle();
    // A student on a pending record: no buttons.
    ASSERT_TRUE(driver.tapRow(*pager->list(0)->tableView(), { 0, 0 }));
    settle();
    auto pending = std::dynamic_pointer_cast<CPApproveController>(driver.topController());
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->agreeBtn()->isHidden());
    EXPECT_TRUE(pending->refuseBtn()->isHidden());
    EXPECT_EQ(pending->statusL()->text(), word("CP_PENDING_APPROVAL"));

    // The class's teacher approves it through the same function.
    signIn("T20100001", "abc123");
    auto teacherView = std::make_shared<CPApproveController>();
    teacherView->statusType = 0;
    teacherView->info = *firstLeave("1");
    show(teacherView);
    EXPECT_FALSE(teacherView->agreeBtn()->isHidden());
    EXPECT_FALSE(teacherView->refuseBtn()->isHidden());
    driver.tap(teacherView->agreeBtn());
    driver.tap(teacherView->agreeBtn());
    waitForReplies("RollCall_DealLeaveRecord");
    ASSERT_EQ(countOf("RollCall_DealLeaveRecord"), 1u);
    EXPECT_EQ(core::textAt(requestsOf("RollCall_DealLeaveRecord")[0].param, "record_action"), "2");

    // 张三 sees it handled, and Wednesday's lessons are on leave.
    signIn("20150101", "abc123");
    EXPECT_EQ(leaveRows("1"), std::vector<std::string> {});
    EXPECT_EQ(leaveRows("2"), (std::vector<std::string> { "张三 2" }));
    auto day = ask([](auto done) { CPHttpManager::getUserSourceSignListWithDate("2026-03-04", "", done); });
    size_t onLeave = 0;
    for (const auto& r : day.json()["sign_record_list"])
        onLeave += core::intAt(r, "ask_leave_num") != 0;
    EXPECT_EQ(onLeave, 3u);

    // Cancelling: after the end it is refused on the phone; before it, sent as "4".
    auto approved = *firstLeave("2");
    struct Case {
        const char* now;
        bool sent;
    };
    for (auto c : { Case { "2026-03-04 23:00:00", false }, Case { "2026-03-04 22:59:00", true } }) {
        setNow(c.now);
        sandbox->clearRequests();
        auto detail = std::make_shared<CPApproveController>();
        detail->statusType = 1;
        detail->info = approved;
        show(detail);
        EXPECT_FALSE(detail->agreeBtn()->isHidden());
        EXPECT_EQ(detail->agreeBtn()->title().value_or(""), word("CP_HOLIDAY_CANCEL"));
        ASSERT_TRUE(driver.tap(detail->agreeBtn()));
        settle();
        EXPECT_EQ(countOf("RollCall_DealLeaveRecord"), c.sent ? 1u : 0u) << c.now;
        if (!c.sent) {
            EXPECT_EQ(lastToast(), word("CP_CANCEARLYENDTIME"));
        }
    }
    EXPECT_EQ(core::textAt(requestsOf("RollCall_DealLeaveRecord")[0].param, "record_action"), "4");
    EXPECT_EQ(leaveRows("2"), (std::vector<std::string> { "张三 2 cancelled" }));

    // Once cancelled the button says so and takes no touches.
    auto cancelled = std::make_shared<CPApproveController>();
    cancelled->statusType = 1;
    cancelled->info = *firstLeave("2");
    show(cancelled);
    EXPECT_EQ(cancelled->agreeBtn()->title().value_or(""), word("CP_ALREADY_CANCEL"));
    EXPECT_FALSE(cancelled->agreeBtn()->isUserInteractionEnabled());
}

TEST_F(LeaveTest, TheServerRefusesWhatThePhoneWouldNotSend)
{
    signIn("20150101", "abc123");
    struct Case {
        const char* start;
        const char* end;
        const char* type;
        const char* reason;
    };
    const Case cases[] = {
        { "2026-03-01 09:00", "2026-03-01 18:00", "0", "x" }, // already begun
        { "2026-03-04 09:00", "2026-03-04 09:30", "0", "x" }, // under an hour
        { "2026-03-04 09:00", "2026-03-04 18:00", "", "x" },  // no type
        { "2026-03-04 09:00", "2026-03-04 18:00", "1", "" },  // no reason
        { "tomorrow", "2026-03-04 18:00", "1", "x" },        // not a time
    };
    for (const auto& c : cases) {
        auto reply = ask([&](auto done) { CPHttpManager::sendUserLeaveApply(c.start, c.end, c.reason, c.type, done); });
        EXPECT_TRUE(reply.refused()) << c.start << " " << c.end << " " << c.type;
    }
    // A student cannot decide a leave, even the own one.
    ask([](auto done) { CPHttpManager::sendUserLeaveApply("2026-03-04 09:00", "2026-03-04 18:00", "x", "0", done); });
    auto mine = *firstLeave("1");
    auto reply = ask([&](auto done) { CPHttpManager::getUserDealLeaveWithRecordId(mine.leave_code, "2", done); });
    EXPECT_TRUE(reply.refused());
    EXPECT_EQ(leaveRows("1"), (std::vector<std::string> { "张三 1" }));
}

} // namespace

// ---- Pressed as a person presses ------------------------------------------------------------------

TEST_F(LeaveTest, TheTypeWheelShowsSickLeaveAndConfirmingItUntouchedChoosesWhatItShows)
{
    signIn("demo2015", "abc123");
    // Each way of choosing the type, on a fresh form, reaches the application; an untouched wheel
    // shows sick leave and confirming it chooses sick leave.
    struct Case {
        std::vector<std::string> turn;
        std::string type;
    } cases[] = {
        { {}, "0" },
        { { "swipe up id:leave.typePicker" }, "1" }, // a finger's flick stops at the last row
        { { "pick " + word("CP_ABSENCELEAVE") }, "1" },
        { { "pick " + word("CP_ABSENCELEAVE"), "pick " + word("CP_SICKLEAVE") }, "0" },
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        std::string what = c.turn.empty() ? "untouched" : c.turn.back();
        auto form = show<AskLeaveViewController>();
        EXPECT_EQ(runScript({ "type 发烧 into id:leave.reason", "done", "tap id:leave.start", "pick \"2026-03-04 08:00\"",
                      "tap id:leave.date.confirm", "tap id:leave.end", "pick \"2026-03-04 18:00\"",
                      "tap id:leave.date.confirm", "tap id:leave.type" }),
            "");
        // The wheel is drawn with its selected row, not empty.
        EXPECT_NE(driver.dump().find("picker \"" + word("CP_SICKLEAVE") + "\""), std::string::npos) << driver.dump();
        EXPECT_EQ(runScript(c.turn), "") << what;
        EXPECT_EQ(runScript({ "tap id:leave.type.confirm" }), "") << what;
        EXPECT_EQ(form->typeButton()->title().value_or(""), word(c.type == "0" ? "CP_SICKLEAVE" : "CP_ABSENCELEAVE")) << what;
        EXPECT_EQ(runScript({ "tap " + word("CP_COMPLETE") }), "") << what;
        waitForReplies("RollCall_LeaveApply", ++sent);
        auto apply = requestsOf("RollCall_LeaveApply");
        ASSERT_EQ(apply.size(), sent) << what;
        EXPECT_EQ(core::textAt(apply.back().param, "leave_type"), c.type) << what;
        EXPECT_EQ(core::textAt(apply.back().param, "leave_start"), "2026-03-04 08:00");
        EXPECT_EQ(core::textAt(apply.back().param, "leave_end"), "2026-03-04 18:00");
    }
}

// ---- The documented leave session ------------------------------------------------------------------

namespace {

// The script blocks of a section of the scripting guide, in order.
std::vector<std::vector<std::string>> documentedBlocks(const std::string& heading)
{
    auto doc = core::files::read(sourceDir() / "Platform/UI/SCRIPTING.md").value_or("");
    std::vector<std::vector<std::string>> blocks;
    auto at = doc.find(heading);
    if (at == std::string::npos)
        return blocks;
    std::istringstream in(doc.substr(at + heading.size()));
    std::string line;
    std::vector<std::string>* open = nullptr;
    while (std::getline(in, line)) {
        if (!open && line.rfind("#", 0) == 0)
            break; // the next heading
        if (line.rfind("```", 0) == 0) {
            open = open ? nullptr : &blocks.emplace_back();
            continue;
        }
        if (open)
            open->push_back(line);
    }
    return blocks;
}

// A form post to the sandbox's development route; the JSON reply.
core::Value devCall(const std::string& root, const httplib::Params& fields)
{
    httplib::Client client(root);
    auto res = client.Post("/dev/call", fields);
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return res ? core::parseJson(res->body).value_or(core::Value()) : core::Value();
}

} // namespace

TEST_F(LeaveTest, TheDocumentedScriptAppliesAndTheTeachersApprovalShowsInTheApp)
{
    auto blocks = documentedBlocks("### Applying for leave");
    ASSERT_EQ(blocks.size(), 3u); // the application, the teacher's curl lines, the look at the app
    // A script's first `now` is the moment its app starts at; here the sandbox has started already,
    // on this test's own fixed clock, which stands for it.
    ASSERT_FALSE(blocks[0].empty());
    if (blocks[0].front().rfind("now ", 0) == 0)
        blocks[0].erase(blocks[0].begin());
    // The script starts on a fresh home, where the day's headline has not been seen yet.
    HeadlineDayStamp::setTime("2026-03-01");
    launchApp();
    EXPECT_EQ(runScript(blocks[0]), "") << scriptOutput.str();
    auto apply = requestsOf("RollCall_LeaveApply");
    ASSERT_EQ(apply.size(), 1u);
    EXPECT_EQ(core::textAt(apply[0].param, "leave_start"), "2099-03-03 09:00");
    EXPECT_EQ(core::textAt(apply[0].param, "leave_end"), "2099-03-03 18:00");
    EXPECT_EQ(core::textAt(apply[0].param, "leave_type"), "1");

    // The teacher approves through the route, as the curl lines do.
    ASSERT_NE(blocks[1].size(), 0u);
    EXPECT_NE(blocks[1][0].find("as=T20100001"), std::string::npos);
    auto pending = devCall(sandbox->rootUrl(), { { "as", "T20100001" }, { "function", "RollCall_LeaveRecord" }, { "type", "1" } });
    ASSERT_EQ(pending["record_list"].size(), 1u) << pending.dump();
    std::string code = core::textAt(pending["record_list"][0], "leave_code");
    auto approved = devCall(sandbox->rootUrl(),
        { { "as", "T20100001" }, { "function", "RollCall_DealLeaveRecord" }, { "record_id", code }, { "record_action", "2" } });
    EXPECT_EQ(core::intAt(approved, "state"), 1) << approved.dump();

    EXPECT_EQ(runScript(blocks[2]), "") << scriptOutput.str();
    EXPECT_TRUE(driver.sees(word("CP_ALERADY_AGREE")));
}
