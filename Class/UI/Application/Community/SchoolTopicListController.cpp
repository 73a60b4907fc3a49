/*
 * Runs two segmented screens of topic lists. The community screen loads the column types, keeps
 * those flagged as default and makes a page for each, so a page's index is also its index in
 * m_showTypeArray; the publish button relies on this to find the selected column. The user's own
 * screen has two fixed pages and a select mode that acts on the first alone: the navigation button
 * toggles it, the bottom bar passes select-all and delete to that page, and the page's deleted
 * callback resets the bar's mark.
 */
#include "Class/UI/Application/Community/SchoolTopicListController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Application/Community/PublishTopicController.h"

#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

// ---- community ---------------------------------------------------------------------------------

void SchoolTopicListController::viewDidLoad()
{
    SegmentedPagesController::viewDidLoad();
    request<SchoolTopicListController>([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); },
        { .ok =
                [](SchoolTopicListController& s, const Reply& r) {
                    // The list is emptied before it is filled, so an answer replaces the columns
                    // instead of adding to them. A refused request empties it too, which leaves
                    // the publish button with its toast.
                    s.m_showTypeArray.clear();
                    for (const auto& c : r.model<TopicTypeInfoList>().list)
                        if (core::intValue(c.if_defalt) == 1)
                            s.m_showTypeArray.push_back(c);
                    s.buildPages();
                },
            .refused = [](SchoolTopicListController& s, const Reply&) { s.m_showTypeArray.clear(); } },
        { .failureText = "数据异常！", .toastSuccess = true });
}

void SchoolTopicListController::buildPages()
{
    if (pageCount() > 0)
        return; // the pages are made once
    for (size_t i = 0; i < m_showTypeArray.size(); ++i)
        addPage(TestViewController::initWithTag(static_cast<int>(i)), m_showTypeArray[i].type_name);
    titleMargin = 30;
    titleFont = ui::Font::system(14);
    showUnderline = true;
    underlineWidth = 70;
    underlineColor = ui::Color::rgb(0, 201, 69);
    reloadTitles();
}

void SchoolTopicListController::layoutNavigationBar()
{
    titleLabel()->setText("校园话题");
    showBackButton();
    auto& right = rightBarButton();
    right->setImage(gfx::Image::named("fahuati"));
    right->setFrame({ screenWidth() - 50, 20, 50, 44 });
    // Centred in its 50 points, not pressed against the screen's edge as the bar's right alignment would.
    right->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Center;
    right->accessibilityIdentifier = "publishTopic";
    right->setHidden(false);
}

void SchoolTopicListController::clickRightBarButton()
{
    // Covers the time before the columns arrive, a refused request and an answer without default
    // columns. The sign is tested before the cast to size_t. With two columns, indexes 0 and 1
    // pass and 2 gets the toast.
    if (m_showTypeArray.empty() || selectedIndex() < 0 || size_t(selectedIndex()) >= m_showTypeArray.size()) {
        showToast(core::Value("还没有创建栏目，请稍后发表话题"));
        return;
    }
    const auto& column = m_showTypeArray[size_t(selectedIndex())];
    auto publish = std::make_shared<PublishTopicController>();
    publish->pkType = column.pk_type;
    publish->pkName = column.type_name;
    if (auto* nav = navigationController())
        nav->pushViewController(publish, true);
}

// ---- my topics ---------------------------------------------------------------------------------

void MineTopicListController::viewDidLoad()
{
    SegmentedPagesController::viewDidLoad();
    const double W = screenWidth();
    m_published = std::make_shared<MyPublishTopicController>();
    m_joined = std::make_shared<MyJoinedTopicController>();
    // The page is held by this controller and holds the callback, so a strong capture would keep
    // both alive for good. Only the select-all mark is reset; select mode itself stays on.
    m_published->deleted = ui::weakly(*this, [](MineTopicListController& s) { s.setAllSelect(false); });
    addPage(m_published, "我发布的");
    addPage(m_joined, "我参与的");
    reloadTitles();

    // The bar covers the bottom 44 points of the view as sized at load, and is added after the
    // pages so that it lies above them.
    m_bottomV = ui::make<ui::View>(ui::Rect { 0, view()->frame().height() - 44, W, 44 });
    m_bottomV->setBackgroundColor(ui::Color::white());
    m_bottomV->setHidden(true);
    m_allSelectBtn = ui::Button::create();
    m_allSelectBtn->setFrame({ 16, 13, 18, 18 });
    m_allSelectBtn->setImage(gfx::Image::named("xuanze"));
    m_allSelectBtn->accessibilityIdentifier = "allSelect";
    m_allSelectBtn->addTarget(ui::weakly(*this, [](MineTopicListController& s) { s.allSelectLClick(); }), ui::TouchUpInside);
    m_bottomV->addSubview(m_allSelectBtn);
    m_allSelectL = ui::make<ui::Label>(ui::Rect { 44, 0, 40, 44 });
    m_allSelectL->setText("全选");
    m_allSelectL->font = ui::Font::system(14);
    m_allSelectL->textColor = ui::Color::rgb(85, 85, 85);
    m_bottomV->addSubview(m_allSelectL);
    m_deleteBtn = ui::Button::create();
    m_deleteBtn->setFrame({ W - 70, 0, 70, 44 });
    m_deleteBtn->setTitle("删除");
    m_deleteBtn->setTitleColor(ui::Color::white());
    m_deleteBtn->setBackgroundColor(ui::Color::rgb(254, 105, 0));
    m_deleteBtn->addTarget(ui::weakly(*this, [](MineTopicListController& s) { s.deleteBtnClick(); }), ui::TouchUpInside);
    m_bottomV->addSubview(m_deleteBtn);
    view()->addSubview(m_bottomV);
}

void MineTopicListController::layoutNavigationBar()
{
    titleLabel()->setText("我的话题");
    showBackButton();
    rightBarButton()->setTitle("选择");
    rightBarButton()->setHidden(false);
}

void MineTopicListController::clickRightBarButton()
{
    // The flag flips first, and the title, the page's marks, the page's frame and the bar all
    // follow from it, so they can't disagree.
    isShowbtn = !isShowbtn;
    rightBarButton()->setTitle(isShowbtn ? "取消" : "选择");
    m_published->changeBtnState(isShowbtn);
    m_published->changeFrame(isShowbtn);
    m_bottomV->setHidden(!isShowbtn);
}

void MineTopicListController::hideV(int index)
{
    // Index 1 is the joined page, which has no select mode. isShowbtn is left alone, so going back
    // to page 0 with select mode still on brings the bar back.
    if (index == 1) {
        m_bottomV->setHidden(true);
        rightBarButton()->setHidden(true);
    } else {
        rightBarButton()->setHidden(false);
        m_bottomV->setHidden(!isShowbtn);
    }
}

void MineTopicListController::setAllSelect(bool on)
{
    // Changes the flag and the mark but not the page's selection; the deleted callback needs just
    // that, while allSelectLClick passes the new state on itself.
    isAllSelect = on;
    m_allSelectBtn->setImage(gfx::Image::named(on ? "xuanzhong" : "xuanze"));
}

void MineTopicListController::allSelectLClick()
{
    setAllSelect(!isAllSelect);
    m_published->clearOrAllSelect(isAllSelect);
}

void MineTopicListController::deleteBtnClick()
{
    // The select-all mark isn't touched here; it is cleared through the page's deleted callback.
    m_published->deleteData();
}

KESTRO_REGISTER_SCREEN(SchoolTopicListController)
KESTRO_REGISTER_SCREEN(MineTopicListController)

} // namespace kestro
