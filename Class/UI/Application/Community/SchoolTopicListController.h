#pragma once
// The campus community: its shown columns as tabs, each a topic list page; the bar's right button
// writes a topic for the column of the selected tab.

#include "Class/Service/CommunityModels.h"
#include "Class/UI/Application/Community/SegmentedPagesController.h"
#include "Class/UI/Application/Community/TopicListPages.h"

namespace kestro {

class SchoolTopicListController : public SegmentedPagesController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;

    const std::vector<TopicTypeInfo>& showTypeArray() const { return m_showTypeArray; }
    std::shared_ptr<TestViewController> columnPage(int index) const
    {
        return std::dynamic_pointer_cast<TestViewController>(page(index));
    }

private:
    void buildPages();
    std::vector<TopicTypeInfo> m_showTypeArray;
};

// The user's topics: "我发布的" with a select mode to delete some, and "我参与的".
class MineTopicListController : public SegmentedPagesController {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;

    void allSelectLClick();
    void deleteBtnClick();
    // The tab changed (1: the joined list, which has no select mode).
    void hideV(int index);

    bool isShowbtn = false;
    bool isAllSelect = false;
    std::shared_ptr<MyPublishTopicController> published() const { return m_published; }
    std::shared_ptr<MyJoinedTopicController> joined() const { return m_joined; }
    const std::shared_ptr<ui::View>& bottomV() const { return m_bottomV; }
    const std::shared_ptr<ui::Button>& allSelectBtn() const { return m_allSelectBtn; }
    const std::shared_ptr<ui::Button>& deleteBtn() const { return m_deleteBtn; }

protected:
    void selectedIndexChanged(int index) override { hideV(index); }

private:
    void setAllSelect(bool on);
    std::shared_ptr<MyPublishTopicController> m_published;
    std::shared_ptr<MyJoinedTopicController> m_joined;
    std::shared_ptr<ui::View> m_bottomV;
    std::shared_ptr<ui::Button> m_allSelectBtn, m_deleteBtn;
    std::shared_ptr<ui::Label> m_allSelectL;
};

} // namespace kestro
