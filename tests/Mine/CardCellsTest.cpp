// The card cells on their own: what they show for partial or odd user dictionaries, the medal
// lighting rule, and the head picture's placeholder and picked image.

#include "ScreenTest.h"

#include "Class/Category/UIImageLetterAvatar.h"
#include "Class/Widget/MineCells.h"
#include "Class/UI/Mine/ViewControllers/PersonDetailCells.h"

namespace kestro::testing {
namespace {

class CardCellsTest : public ScreenTest {
protected:
    // Set in the constructor because the test framework runs it before SetUp, so the base fixture
    // can already see the choice there.
    CardCellsTest() { appServices = false; }
};

TEST_F(CardCellsTest, MedalSlotsLightOnlyByTheirExactCode)
{
    struct Case {
        core::Value medals;
        std::vector<bool> lit;
    };
    // A code must match as a whole string. "01" and "04" light slots 0 and 3, while "1", "05" and
    // the number 2 light nothing. Entries without a code and bare strings are skipped, and a null
    // value counts as no medals.
    const Case cases[] = {
        { core::Value::parse(R"([{"medal_code":"01"},{"medal_code":"04"}])"), { true, false, false, true } },
        { core::Value::parse(R"([{"medal_code":"1"},{"medal_code":"05"},{"medal_code":2}])"), { false, false, false, false } },
        { core::Value::parse(R"([{"medal_name":"no code"},"02",{"medal_code":"03"}])"), { false, false, true, false } },
        { core::Value::array(), { false, false, false, false } },
        { core::Value(), { false, false, false, false } },
    };
    for (const auto& c : cases) {
        auto strip = std::make_shared<MineCell2>();
        strip->showMedals(c.medals);
        auto buttons = strip->medalButtons();
        // Each lit list has four entries, so a larger kCount would read past its end: extend the
        // table together with it.
        for (int slot = 0; slot < MedalSlots::kCount; ++slot) {
            EXPECT_EQ(MedalSlots::isLit(slot, c.medals), c.lit[size_t(slot)]) << c.medals.dump() << " slot " << slot;
            // Compares the strip's real pictures as well as the rule, since showMedals could be
            // wrong while isLit is right.
            EXPECT_EQ(buttons[size_t(slot)]->backgroundImage()->name(), MedalSlots::imageOfSlot(slot, c.lit[size_t(slot)]));
        }
    }
}

TEST_F(CardCellsTest, CellsShowWhatTheDictionaryHolds)
{
    auto head = std::make_shared<MineCell1>();
    EXPECT_EQ(head->numLabel->text(), MineCell1::kSampleNumber) << "never filled";
    // A value that isn't a dictionary leaves the cell alone. A real dictionary replaces the sample
    // text, even when that empties a label, as the number user_code does below.
    head->configCell(core::Value("not a dictionary"));
    EXPECT_EQ(head->numLabel->text(), MineCell1::kSampleNumber);
    head->configCell({ { "user_name", "李雷" }, { "user_code", 20150101 } });
    EXPECT_EQ(head->nameLabel->text(), "李雷");
    EXPECT_EQ(head->numLabel->text(), "") << "a number is not text";
    EXPECT_EQ(head->photo->image()->name(), imageWithDispName("李雷")->name()) << "no picture: the letter avatar";
    EXPECT_EQ(head->photo->layer().cornerRadius, head->photo->width() / 2);

    auto education = std::make_shared<MineCell3>();
    EXPECT_EQ(education->classLabel->text(), "无教育信息");
    education->configCell({ { "group_name", "计算机学院" }, { "org_name", "示范大学" } });
    // The group name goes to the school label and not to the class label, although here it names a
    // college.
    EXPECT_EQ(education->schoolLabel->text(), "计算机学院");
    EXPECT_EQ(education->classLabel->text(), "") << "no class: nothing, not the initial text";

    auto strip = std::make_shared<MineCell2>();
    // Sixty letters without a space, so the text can't break between words and must still stay
    // within the cell's width.
    strip->configCell({ { "signature", std::string(60, 'x') } });
    double width = strip->signatureContent->width();
    EXPECT_EQ(strip->signatureContent->y(), 64);
    EXPECT_GT(strip->signatureContent->height(), 20) << "a long signature wraps";
    EXPECT_LE(width, strip->contentView()->width());

    auto row = std::make_shared<PointCell>();
    // Taken before the row is configured, so that a resize to fit the new picture would show as a
    // difference.
    auto iconFrame = row->pointBtn->frame();
    row->configPointCellWithstr("jf", "积分");
    EXPECT_EQ(row->pointBtn->frame(), iconFrame) << "the icon keeps the size it was built with";
    EXPECT_EQ(row->pointBtn->image()->name(), "jf");
}

TEST_F(CardCellsTest, HeadPictureShowsAPickedImageUntilConfiguredAgain)
{
    auto cell = std::make_shared<PersonDetailHeadCell>();
    cell->configCell("not a url", "");
    ASSERT_TRUE(cell->photo->image());
    EXPECT_EQ(cell->photo->layer().cornerRadius, 32) << "round even with a placeholder";
    auto picked = ui::Image::blank({ 200, 200 }, 1, ui::Color::rgb(10, 20, 30));
    cell->changeHeadPhotoWithImage(picked);
    // Compares pointers: the cell must show the very image it was handed.
    EXPECT_EQ(cell->photo->image(), picked);
    cell->configCell("", "韩梅梅");
    // Configuring drops the picked picture even when the address is empty; the letter avatar for
    // the name is then a new image.
    EXPECT_NE(cell->photo->image(), picked);
}

} // namespace
} // namespace kestro::testing
