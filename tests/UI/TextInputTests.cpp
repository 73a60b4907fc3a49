/*
 * Drives a text field and text views the way a person would, through the fixture's driver, then
 * compares text, change counts, delegate questions, keyboard notifications and the screen dump.
 * Typing, pasting and deleting go from the driver into the input, which asks its delegate, alters
 * the text and fires EditingChanged; setText called from code skips the count. Most tests share
 * one field built in SetUp, and a logging delegate shows in which order things were asked. Ranges
 * are counted in UTF-16 units, so the last test pins the helpers that do this counting.
 */
#include "UITest.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/ViewController.h"

#include <sstream>

using namespace ui;
using kestro::testing::UITest;

namespace {

// Writes each callback into one ordered log, so a test can check both what the field asked and
// when. It also refuses edits that would make the text too long.
class Limiter : public TextFieldDelegate {
public:
    // Counted in UTF-16 units: an emoji outside the basic plane uses up two of them.
    size_t max = 100;
    std::vector<std::string> events;
    bool textFieldShouldChangeCharacters(TextField& f, Range r, const std::string& s) override
    {
        // Logged before the verdict, so a refused edit is still the last entry in the log.
        events.push_back("change " + std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        // Length the text would have after the edit. With "abc" and max 3, inserting "d" at 3+0
        // gives 3 - 0 + 1 = 4 and is refused; clearing 2+1 gives 3 - 1 + 0 = 2 and passes.
        return core::utf16Length(f.text()) - r.length + core::utf16Length(s) <= max;
    }
    void textFieldDidBeginEditing(TextField&) override { events.push_back("begin"); }
    void textFieldDidEndEditing(TextField&) override { events.push_back("end"); }
    bool textFieldShouldReturn(TextField&) override
    {
        events.push_back("return");
        return true;
    }
};

class TextInputTest : public UITest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the window is used two lines below.
        UITest::SetUp();
        vc = std::make_shared<ViewController>();
        window->setRootViewController(vc);
        field = make<TextField>(Rect { 20, 100, 200, 40 });
        field->placeholder = "学号";
        vc->view()->addSubview(field);
        field->addTarget([this] { ++changed; }, EditingChanged);
    }
    std::shared_ptr<ViewController> vc;
    std::shared_ptr<TextField> field;
    // Runs on through a whole test, so the expectations are running totals rather than counts per
    // step.
    int changed = 0;
};

TEST_F(TextInputTest, EditingChangedComesFromUserEditsOnly)
{
    field->setText("set in code");
    EXPECT_EQ(changed, 0);
    // Typing goes on at the end of the text already there.
    driver.type(field, "ab");
    EXPECT_EQ(field->text(), "set in codeab");
    EXPECT_EQ(changed, 2); // one per key
    field->setText("");
    EXPECT_EQ(changed, 2);
    driver.deleteBackward();
    EXPECT_EQ(changed, 2); // nothing to delete
    // A paste is one edit however long it is: three characters take the count from 2 to 3.
    driver.paste("xyz");
    EXPECT_EQ(changed, 3);
    // Two presses are two edits, so "xyz" becomes "x" and the count goes from 3 to 5.
    driver.deleteBackward(2);
    EXPECT_EQ(field->text(), "x");
    EXPECT_EQ(changed, 5);
}

TEST_F(TextInputTest, AnEmptyFieldIsFoundByItsPlaceholderUntilItHasText)
{
    EXPECT_NE(driver.dump().find("field \"\" placeholder=\"学号\""), std::string::npos);
    EXPECT_EQ(driver.find(Query::text("学号")), field);
    // The query finds the field by its placeholder only while it is empty; once "1" is in, that
    // same query finds nothing and the text itself has to be used.
    driver.type(Query::text("学号"), "1");
    EXPECT_EQ(driver.find(Query::text("学号")), nullptr);
    EXPECT_EQ(driver.find(Query::text("1")), field);
}

// A screen may show a placeholder with a label of its own rather than the input's: a label inside the
// input, or one the view holding both lays over it. A person sees it as the input's placeholder: the
// dump lists it with the input, and a script types into the input by it, until there is text. A
// label that is not over the input, lies under it or takes touches itself is a label.
TEST_F(TextInputTest, APlaceholderAScreenShowsWithALabelIsTheInputs)
{
    // The Inside kinds make the label a subview of the input. The others make the two siblings in
    // a holder, where frame and order of adding decide how they lie.
    enum class Lay { Inside, OverInHolder, UnderInHolder, BesideInHolder, OverTakingTouches, InsideHidden, InsideOwnPlaceholder,
        OverOwnPlaceholder };
    struct Case {
        const char* name;
        Lay lay;
        // The placeholder the input shows; "" when the label is none.
        const char* shown;
        // Whether the dump lists the label on its own (it shows, outside the input, and is not its
        // placeholder).
        bool labelApart;
    };
    const Case cases[] = {
        { "a label inside the input", Lay::Inside, "请输入话题", false },
        { "a label laid over it by the view holding both", Lay::OverInHolder, "请输入话题", false },
        { "a label under it", Lay::UnderInHolder, "", true },
        { "a label beside it", Lay::BesideInHolder, "", true },
        { "a label over it that takes touches", Lay::OverTakingTouches, "", true },
        { "a hidden label inside", Lay::InsideHidden, "", false },
        { "the input's own placeholder first", Lay::InsideOwnPlaceholder, "话题", false },
        // The input's own placeholder is the one it shows: a label laid over it is a label of its
        // own, never dropped from the dump as a placeholder.
        { "a label over an input with a placeholder of its own", Lay::OverOwnPlaceholder, "话题", true },
    };
    std::ostringstream out;
    ScriptRunner runner(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have typed into its input, so editing ends before a new one is
        // built.
        driver.endEditing();
        auto holder = make<View>(Rect { 0, 180, 375, 200 });
        auto input = make<TextView>(Rect { 15, 10, 300, 120 });
        input->accessibilityIdentifier = "topic";
        auto label = make<Label>(Rect { 5, 0, 160, 30 });
        label->setText("请输入话题");
        switch (c.lay) {
        case Lay::Inside:
        case Lay::InsideHidden:
        case Lay::InsideOwnPlaceholder:
            input->addSubview(label);
            // Only the hidden case hides the label; the other two leave it showing.
            label->setHidden(c.lay == Lay::InsideHidden);
            if (c.lay == Lay::InsideOwnPlaceholder)
                input->placeholder = "话题";
            holder->addSubview(input);
            break;
        case Lay::OverInHolder:
        case Lay::OverTakingTouches:
        case Lay::OverOwnPlaceholder:
            // In the holder the input covers x 15 to 315 and y 10 to 130. The label covers x 20 to
            // 300 and y 12 to 32, so it lies wholly over the input.
            label->setFrame(Rect { 20, 12, 280, 20 });
            // Taking touches is the one thing that sets OverTakingTouches apart from OverInHolder,
            // and it turns the label from a placeholder into a label of its own.
            label->setUserInteractionEnabled(c.lay == Lay::OverTakingTouches);
            if (c.lay == Lay::OverOwnPlaceholder)
                input->placeholder = "话题";
            holder->addSubview(input);
            holder->addSubview(label);
            break;
        case Lay::UnderInHolder:
            // Same frame as in the cases above; only adding the label before the input puts it
            // underneath.
            label->setFrame(Rect { 20, 12, 280, 20 });
            holder->addSubview(label);
            holder->addSubview(input);
            break;
        case Lay::BesideInHolder:
            // Starts at y 150, below the input's bottom edge at 130, so the two do not overlap.
            label->setFrame(Rect { 20, 150, 280, 20 });
            holder->addSubview(input);
            holder->addSubview(label);
            break;
        }
        vc->view()->addSubview(holder);

        // Taken before anything is typed, since text in the input takes the placeholder away.
        std::string dump = driver.dump();
        std::string shown = c.shown;
        EXPECT_EQ(input->shownPlaceholder(), shown);
        EXPECT_EQ(dump.find("label \"请输入话题\"") != std::string::npos, c.labelApart) << dump;
        // With no placeholder expected this looks for placeholder="" and must not find it: an
        // input without one has no such entry.
        EXPECT_EQ(dump.find("textview id:topic placeholder=\"" + shown + "\"") != std::string::npos, !shown.empty()) << dump;
        if (!shown.empty()) {
            // Listed with the input, once.
            EXPECT_EQ(dump.find("label \"" + shown + "\""), std::string::npos) << dump;
            // The script names the input by the placeholder alone, so this passes only if the
            // lookup leads from the placeholder to the input.
            ASSERT_TRUE(runner.runLine("type 你好 into " + shown)) << runner.lastError();
            EXPECT_EQ(input->text(), "你好");
            EXPECT_EQ(input->shownPlaceholder(), "");
            EXPECT_EQ(driver.dump().find("placeholder=\"" + shown + "\""), std::string::npos);
        } else {
            // The label's words do not lead to the input here, so the command fails and nothing is
            // typed.
            EXPECT_FALSE(runner.runLine("type 你好 into 请输入话题"));
            EXPECT_EQ(input->text(), "");
        }
        // Takes this case's views off the screen, or the next dump would list a label with the
        // same words.
        holder->removeFromSuperview();
    }
}

TEST_F(TextInputTest, DelegateSeesRangesAndCanRefuse)
{
    auto d = std::make_shared<Limiter>();
    d->max = 3;
    field->setDelegate(d);
    // Asked key by key: "a" at 0+0 up to "d" at 3+0, which would make four units and is refused.
    // Hence three changes, not four.
    driver.type(field, "abcd");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(d->events.front(), "begin");
    EXPECT_EQ(d->events[1], "change 0+0 'a'");
    EXPECT_EQ(d->events.back(), "change 3+0 'd'");
    EXPECT_EQ(changed, 3);
    driver.deleteBackward();
    // Deleting is asked as clearing a range: the last unit of "abc" is 2+1, replaced by nothing.
    EXPECT_EQ(d->events.back(), "change 2+1 ''");
    driver.pressReturn();
    EXPECT_EQ(d->events.back(), "return");
    driver.endEditing();
    EXPECT_EQ(d->events.back(), "end");
    EXPECT_FALSE(field->isEditing());
}

TEST_F(TextInputTest, MarkedTextIsVisibleAsCompositionAndCommitsAsOneChange)
{
    auto d = std::make_shared<Limiter>();
    field->setDelegate(d);
    driver.type(field, "我");
    // Typing "我" has already counted, so the composition is measured from here.
    int before = changed;
    driver.setMarkedText("ni");
    EXPECT_EQ(field->text(), "我ni");
    ASSERT_TRUE(field->markedTextRange());
    // "我" is one unit, so the composition starts at 1; "ni" makes its length 2.
    EXPECT_EQ(*field->markedTextRange(), (Range { 1, 2 }));
    // Replaces the whole composition rather than adding to it: "ni" becomes "nih", not "ninih".
    driver.setMarkedText("nih");
    EXPECT_EQ(field->markedText(), "nih");
    EXPECT_EQ(changed, before + 2);
    // Composition changes are not offered to should-change; the commit is.
    EXPECT_EQ(d->events.back(), "change 0+0 '我'");
    field->setMarkedText("你");
    driver.commitMarkedText();
    EXPECT_EQ(field->text(), "我你");
    EXPECT_FALSE(field->markedTextRange());
    // The commit is asked as an insertion after "我", with length 0, although the composed text is
    // already showing there.
    EXPECT_EQ(d->events.back(), "change 1+0 '你'");
    // Four changes in all: three compositions ("ni", "nih", "你") and the commit.
    EXPECT_EQ(changed, before + 4);
}

TEST_F(TextInputTest, CommitRefusedByDelegateDropsTheComposition)
{
    auto d = std::make_shared<Limiter>();
    d->max = 2;
    field->setDelegate(d);
    driver.type(field, "ab");
    // "ab" already fills the limit of 2. The composition still appears because the delegate is
    // asked only at the commit, where a third unit is refused.
    driver.setMarkedText("c");
    EXPECT_EQ(field->text(), "abc"); // shown while composing
    driver.commitMarkedText();
    EXPECT_EQ(field->text(), "ab");
}

TEST_F(TextInputTest, KeyboardNotificationsFollowEditing)
{
    // The observer writes here by reference, so this must outlive every notification it receives.
    std::vector<std::string> seen;
    auto owner = std::make_shared<int>(0);
    for (auto* name : { kKeyboardWillShowNotification, kKeyboardWillHideNotification })
        core::NotificationCenter::defaultCenter().addObserver(owner, name, [&seen](const core::Notification& n) {
            // std::to_string prints six decimals, which is why a duration of 0.25 is expected as
            // 0.250000.
            seen.push_back(n.name + " " + std::to_string(core::doubleAt(n.userInfo, "duration", 0)) + " "
                           + std::to_string(n.userInfo["frameEnd"][1].get<double>()));
        });
    auto second = make<TextField>(Rect { 20, 200, 200, 40 });
    vc->view()->addSubview(second);
    driver.tap(field);
    EXPECT_TRUE(Keyboard::isVisible());
    driver.tap(second); // moving between fields keeps the keyboard up
    driver.endEditing();
    EXPECT_FALSE(Keyboard::isVisible());
    // Stops the test unless there are three entries, since the lines below index up to 2.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "UIKeyboardWillShowNotification 0.250000 451.000000");
    EXPECT_EQ(seen[2], "UIKeyboardWillHideNotification 0.250000 667.000000");
}

TEST_F(TextInputTest, DisabledFieldsCannotBeEditedAndEndEditingResigns)
{
    field->setEnabled(false);
    driver.tap(field);
    EXPECT_FALSE(field->isEditing());
    field->setEnabled(true);
    driver.tap(field);
    EXPECT_TRUE(field->isEditing());
    // Called on the controller's view, not on the field: it reaches whichever input is being
    // edited below it.
    vc->view()->endEditing(true);
    EXPECT_FALSE(field->isEditing());
}

TEST_F(TextInputTest, SecureEntryShowsBulletsButKeepsTheText)
{
    field->secureTextEntry = true;
    driver.type(field, "pw1");
    EXPECT_EQ(field->text(), "pw1");
    // One bullet for each character of "pw1", while text() still returns what was typed.
    EXPECT_EQ(field->textContent(), "\u2022\u2022\u2022");
}

TEST_F(TextInputTest, TextViewPostsDidChangeForUserEditsAndReturnInsertsALineBreak)
{
    auto tv = make<TextView>(Rect { 0, 300, 300, 100 });
    vc->view()->addSubview(tv);
    int notes = 0;
    auto owner = std::make_shared<int>(0);
    core::NotificationCenter::defaultCenter().addObserver(owner, kTextViewTextDidChangeNotification,
                                                          [&](const core::Notification&) { ++notes; }, tv.get());
    tv->setText("code");
    EXPECT_EQ(notes, 0);
    // The line break is a key like the others, so "a\nb" gives three notifications.
    driver.type(tv, "a\nb");
    EXPECT_EQ(tv->text(), "codea\nb");
    EXPECT_EQ(notes, 3);
}

// The keyboard's delete takes what a person sees as one character, in a field as in a text view, and
// the delegate is asked about all of it.
TEST_F(TextInputTest, DeleteTakesTheLastWholeCharacter)
{
    auto view = make<TextView>(Rect { 0, 300, 300, 100 });
    vc->view()->addSubview(view);
    auto limiter = std::make_shared<Limiter>();
    field->setDelegate(limiter);
    // Three emoji of two units each and two joiners of one unit: 8 units that show as a single
    // picture, hence 1+8 below.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Each typed string ends in one visible character made of one or more code points. A flag is
    // two code points of two units, so after "a" it is 1+4. With two flags in a row only the
    // second pair goes, 4+4.
    struct Case {
        const char* name;
        std::string typed;
        std::string left;
        const char* asked; // the range the field's delegate is asked to clear
    } cases[] = {
        { "flag", "a\U0001F1E8\U0001F1F3", "a", "change 1+4 ''" },
        { "skin tone", "a\U0001F44D\U0001F3FD", "a", "change 1+4 ''" },
        { "family", "a" + family, "a", "change 1+8 ''" },
        { "keycap", "a1\uFE0F\u20E3", "a", "change 1+3 ''" },
        { "accent", "ae\u0301", "a", "change 1+2 ''" },
        { "emoji outside the basic plane", "a\U0001F60A", "a", "change 1+2 ''" },
        { "chinese", "a好", "a", "change 1+1 ''" },
        { "two flags", "\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", "\U0001F1E8\U0001F1F3", "change 4+4 ''" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText("");
        driver.type(field, c.typed);
        driver.deleteBackward();
        EXPECT_EQ(field->text(), c.left);
        // The log keeps growing over the cases, so only its last entry belongs to this delete.
        EXPECT_EQ(limiter->events.back(), c.asked);

        view->setText("");
        driver.type(view, c.typed);
        driver.deleteBackward();
        EXPECT_EQ(view->text(), c.left);
    }
    // While composing, delete takes a whole character of the composition.
    field->setText("");
    driver.type(field, "a");
    // The thumb and its skin tone are four units but one character, so one delete leaves "ni" and
    // does not touch the "a" before the composition.
    driver.setMarkedText("ni\U0001F44D\U0001F3FD");
    driver.deleteBackward();
    EXPECT_EQ(field->markedText(), "ni");
    EXPECT_EQ(field->text(), "ani");
}

TEST(Utf16, CountsAndCutsWithoutSplittingPairs)
{
    std::string s = "a😀b中";
    // 1 for "a", 2 for the emoji, 1 for "b" and 1 for "中".
    EXPECT_EQ(core::utf16Length(s), 5u);
    EXPECT_EQ(core::utf16Prefix(s, 1), "a");
    EXPECT_EQ(core::utf16Prefix(s, 2), "a"); // the pair does not fit whole
    EXPECT_EQ(core::utf16Prefix(s, 3), "a😀");
    // A limit beyond the end gives back the whole string.
    EXPECT_EQ(core::utf16Prefix(s, 99), s);
    // Units 1 and 2 are exactly the emoji's pair, so the cut falls on whole characters.
    EXPECT_EQ(core::utf16Replace(s, 1, 2, "x"), "axb中");
    EXPECT_EQ(core::dropLastCodePoint(s), "a😀b");
}

} // namespace
