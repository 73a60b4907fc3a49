#pragma once
// The three topic lists: a column's page of the community, the user's published topics and the
// topics the user took part in. They share one paging rule: a pull-down asks page "1", which replaces
// the list; a pull-up asks the page counter, which is 2 after each page-1 load and rises by one for
// each later page that brings topics (a page without topics changes nothing, so the next pull-up
// asks it again). A like from a row asks for the other mark than the row shows, keeps the reply's
// count and mark in the row's topic and asks page "1" again.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/CommunityModels.h"
#include "Class/UI/Application/Community/SchoolTopicListCell.h"

#include <functional>
#include <vector>

namespace kestro {

class TopicListBaseController : public CPBaseTableViewController, public SchoolTopicListCellDelegate {
public:
    void viewDidLoad() override;
    void setupNavigationBar() override { } // the container's bar serves

    // Pull-down: page "1"; pull-up: page `s` (the base's paging, which keeps the typed topics here).
    void loadData();
    void upLoadData();
    void loadNewData() override { loadData(); }
    void loadMoreData() override { upLoadData(); }
    void requestPage(const std::string& page);
    void requestUserActivityChangeTopicGoodInfo(const std::string& pkTopic);

    // SchoolTopicListCellDelegate
    void goodClick(const std::string& pkTopic, const ui::IndexPath& path) override;

    const std::vector<TopicInfo>& topics() const { return m_topics; }
    // The page the next pull-up asks for (the list's name for the paging counter).
    int& s = IcurrentPage;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

protected:
    // The list's own request of a page.
    virtual void sendPage(const std::string& page, std::function<void(const Reply&)> done) = 0;
    // Whether the list knows what to ask (a column page before its column is known does not).
    virtual bool canAsk() const { return true; }
    // Toast the reply's info after every list reply (the column pages do; the user's lists do not).
    virtual bool toastsListInfo() const { return false; }
    // A failed list request takes the pull-down away (the column pages).
    virtual bool dropsPullDownOnFailure() const { return false; }
    // The detail screen of a topic.
    virtual std::shared_ptr<ui::ViewController> detailFor(const std::string& pkTopic) = 0;
    // Called for each row's cell after it was configured (select marks).
    virtual void decorate(SchoolTopicListCell& cell, const TopicInfo& topic) { (void)cell, (void)topic; }
    // Takes a page's topics (page 1 replaces them) and says how many it brought.
    size_t takePage(int page, const Reply& reply);

    std::vector<TopicInfo> m_topics;
};

// One column of the community (its index among the shown columns given at creation).
class TestViewController : public TopicListBaseController {
public:
    TestViewController() = default;
    explicit TestViewController(int tag) : zongN(tag) { }
    static std::shared_ptr<TestViewController> initWithTag(int tag) { return std::make_shared<TestViewController>(tag); }

    void viewDidLoad() override;
    void requestUserActivityFindTopicListInfo(const std::string& pkType, const std::string& pageNum);

    int zongN = 0;
    const std::vector<TopicTypeInfo>& showTypeArray() const { return m_showTypeArray; }

protected:
    void sendPage(const std::string& page, std::function<void(const Reply&)> done) override;
    bool canAsk() const override { return !m_pkType.empty(); }
    bool toastsListInfo() const override { return true; }
    bool dropsPullDownOnFailure() const override { return true; }
    std::shared_ptr<ui::ViewController> detailFor(const std::string& pkTopic) override;

private:
    std::vector<TopicTypeInfo> m_showTypeArray;
    std::string m_pkType;
};

// The topics the user published, with the select mode of the user's topics screen.
class MyPublishTopicController : public TopicListBaseController {
public:
    void viewDidLoad() override;
    void requestUserActivityMyTopicInfo(const std::string& page) { requestPage(page); }

    // Select mode: show or hide the marks / shorten the table by the bottom bar.
    void changeBtnState(bool show);
    void changeFrame(bool selectMode);
    // Empties the selection; with `all` it then holds every loaded topic, in list order.
    void clearOrAllSelect(bool all);
    // Deletes the selected topics (nothing when none is selected).
    void deleteData();

    void SelectState(const std::string& pkTopic, const ui::IndexPath& path) override;
    void noSelectState(const std::string& pkTopic, const ui::IndexPath& path) override;

    bool selectBtnShow = false;
    // The selected keys in the order they were marked, each once.
    std::vector<std::string> willDeletaArray;
    // After an accepted deletion (the owner turns select-all off).
    std::function<void()> deleted;

protected:
    void sendPage(const std::string& page, std::function<void(const Reply&)> done) override;
    std::shared_ptr<ui::ViewController> detailFor(const std::string& pkTopic) override;
    void decorate(SchoolTopicListCell& cell, const TopicInfo& topic) override;
};

// The topics the user took part in; asks page "1" each time it comes into view.
class MyJoinedTopicController : public TopicListBaseController {
public:
    void viewWillAppear(bool animated) override;
    void requestUserActivityMyJoinTopicInfo(const std::string& page) { requestPage(page); }

protected:
    void sendPage(const std::string& page, std::function<void(const Reply&)> done) override;
    std::shared_ptr<ui::ViewController> detailFor(const std::string& pkTopic) override;
};

} // namespace kestro
