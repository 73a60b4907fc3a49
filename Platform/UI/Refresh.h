#pragma once
// Pull-to-refresh controls for any scroll view: a header that a pull down past the top starts, and a
// footer ("load more") that a pull up past the bottom starts. While refreshing, the control stays in
// view (the scroll view's inset grows by its height) until the owner calls endRefreshing. A footer
// can say there is no more data, after which pulls do nothing until resetNoMoreData. A hidden
// control, or one taken off its scroll view, never starts.
//
//     table->setRefreshHeader(RefreshHeader::create(ui::weakly(self, &Screen::loadNewData)));
//     table->setRefreshFooter(RefreshFooter::create(ui::weakly(self, &Screen::loadMoreData)));
//     ... table->refreshHeader()->endRefreshing();

#include "Platform/Core/Clock.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <optional>

namespace ui {

class ScrollView;

enum class RefreshState { Idle, Pulling, Refreshing, NoMoreData };

class RefreshControl : public View {
public:
    std::function<void()> refreshingBlock;

    RefreshState state() const { return m_state; }
    bool isRefreshing() const { return m_state == RefreshState::Refreshing; }
    // Starts refreshing as a pull would (the action runs now); nothing while already refreshing.
    void beginRefreshing();
    void endRefreshing();
    // How many times the action ran (for tests and scripts).
    int refreshCount() const { return m_refreshCount; }
    double height() const { return m_height; }
    ScrollView* scrollView() const { return m_scrollView; }
    // The state texts; change them to suit a screen.
    void setTitle(std::string title, RefreshState state);
    std::string title(RefreshState state) const;
    const std::shared_ptr<Label>& stateLabel() const { return m_label; }

    std::string dumpKind() const override { return "refresh"; }
    std::string textContent() const override { return m_label->text(); }

    // Internal: the scroll view tells its controls what happens.
    void attach(ScrollView& scrollView);
    void detach(ScrollView& scrollView);
    virtual void placeIn(ScrollView& scrollView) = 0;
    void scrollViewDidMove(ScrollView& scrollView);
    void scrollViewDidEndDragging(ScrollView& scrollView);

protected:
    explicit RefreshControl(double height);
    void setState(RefreshState state);
    // Whether the pull so far would start refreshing when released.
    virtual bool pulledFarEnough(const ScrollView& scrollView) const = 0;
    // Add / take back the room the control holds while refreshing.
    virtual void reserveRoom(ScrollView& scrollView) = 0;
    virtual void releaseRoom(ScrollView& scrollView) = 0;
    virtual RefreshState restingState() const { return RefreshState::Idle; }

    double m_height;
    ScrollView* m_scrollView = nullptr;

private:
    RefreshState m_state = RefreshState::Idle;
    std::shared_ptr<Label> m_label;
    std::string m_titles[4];
    int m_refreshCount = 0;
};

class RefreshHeader : public RefreshControl {
public:
    static constexpr double kHeight = 54;
    RefreshHeader();
    static std::shared_ptr<RefreshHeader> create(std::function<void()> action);

    // When the last refresh ended.
    std::optional<core::Date> lastUpdatedTime() const { return m_lastUpdated; }

    void placeIn(ScrollView& scrollView) override;

protected:
    bool pulledFarEnough(const ScrollView& scrollView) const override;
    void reserveRoom(ScrollView& scrollView) override;
    void releaseRoom(ScrollView& scrollView) override;

private:
    std::optional<core::Date> m_lastUpdated;
};

class RefreshFooter : public RefreshControl {
public:
    static constexpr double kHeight = 44;
    RefreshFooter();
    static std::shared_ptr<RefreshFooter> create(std::function<void()> action);

    // Ends refreshing and shows that nothing more can be loaded; pulls do nothing until reset.
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();
    bool hasNoMoreData() const { return state() == RefreshState::NoMoreData; }

    void placeIn(ScrollView& scrollView) override;

protected:
    bool pulledFarEnough(const ScrollView& scrollView) const override;
    void reserveRoom(ScrollView& scrollView) override;
    void releaseRoom(ScrollView& scrollView) override;
    RefreshState restingState() const override;

private:
    bool m_noMoreData = false;
};

} // namespace ui
