/*
 * Runs pull-to-refresh as a small state machine driven by the scroll view. Moves switch between
 * Idle and Pulling; letting go while Pulling starts a refresh, which reserves room in the content
 * inset and runs refreshingBlock, and endRefreshing gives the room back and returns to the resting
 * state. The base class keeps the states and their order, while header and footer supply the
 * geometry. Nothing starts before attach has set the scroll view.
 */
#include "Platform/UI/Refresh.h"

#include "Platform/UI/ScrollView.h"

namespace ui {

RefreshControl::RefreshControl(double height)
    : View({ 0, 0, 0, height })
    , m_height(height)
{
    setAutoresizingMask(FlexibleWidth);
    m_label = make<Label>(Rect { 0, 0, 0, height });
    m_label->setAutoresizingMask(FlexibleWidth);
    m_label->font = Font::system(13);
    m_label->textColor = Color::rgb(90, 90, 90);
    m_label->textAlignment = TextAlignment::Center;
    addSubview(m_label);
}

void RefreshControl::setTitle(std::string title, RefreshState state)
{
    m_titles[static_cast<int>(state)] = std::move(title);
    m_label->setText(m_titles[static_cast<int>(m_state)]);
}

std::string RefreshControl::title(RefreshState state) const
{
    return m_titles[static_cast<int>(state)];
}

void RefreshControl::setState(RefreshState state)
{
    m_state = state;
    m_label->setText(m_titles[static_cast<int>(state)]);
}

void RefreshControl::attach(ScrollView& scrollView)
{
    m_scrollView = &scrollView;
}

void RefreshControl::detach(ScrollView& scrollView)
{
    if (isRefreshing())
        releaseRoom(scrollView);
    setState(restingState());
    m_scrollView = nullptr;
}

void RefreshControl::scrollViewDidMove(ScrollView& scrollView)
{
    // Leaving Refreshing here would strand the added inset, as endRefreshing acts only in that
    // state.
    if (isRefreshing() || m_state == RefreshState::NoMoreData || isHidden())
        return;
    setState(pulledFarEnough(scrollView) ? RefreshState::Pulling : RefreshState::Idle);
}

void RefreshControl::scrollViewDidEndDragging(ScrollView& scrollView)
{
    (void)scrollView;
    if (m_state == RefreshState::Pulling && !isHidden())
        beginRefreshing();
}

void RefreshControl::beginRefreshing()
{
    if (isRefreshing() || !m_scrollView)
        return;
    // The action may take this control off its scroll view and drop the last owner.
    auto keep = shared_from_this();
    // Set before the inset and offset change, so moves reported meanwhile are ignored. The action
    // runs last and may call endRefreshing at once.
    setState(RefreshState::Refreshing);
    reserveRoom(*m_scrollView);
    ++m_refreshCount;
    if (auto action = refreshingBlock)
        action();
}

void RefreshControl::endRefreshing()
{
    if (!isRefreshing())
        return;
    if (m_scrollView)
        releaseRoom(*m_scrollView);
    setState(restingState());
}

// Header ---------------------------------------------------------------------------------------

RefreshHeader::RefreshHeader()
    : RefreshControl(kHeight)
{
    setTitle("下拉刷新", RefreshState::Idle);
    setTitle("松开刷新", RefreshState::Pulling);
    setTitle("正在刷新…", RefreshState::Refreshing);
}

std::shared_ptr<RefreshHeader> RefreshHeader::create(std::function<void()> action)
{
    auto h = std::make_shared<RefreshHeader>();
    h->refreshingBlock = std::move(action);
    return h;
}

void RefreshHeader::placeIn(ScrollView& sv)
{
    setFrame({ 0, -m_height, sv.width(), m_height });
}

bool RefreshHeader::pulledFarEnough(const ScrollView& sv) const
{
    // With a top inset of 20 and a height of 54, the pull counts from offset -74.
    return sv.contentOffset().y <= -sv.contentInset().top - m_height;
}

void RefreshHeader::reserveRoom(ScrollView& sv)
{
    EdgeInsets in = sv.contentInset();
    in.top += m_height;
    sv.setContentInset(in);
    // Started from code (or the content is below the top): bring the header into view.
    if (!sv.isDragging())
        sv.setContentOffset({ sv.contentOffset().x, -in.top }, true);
}

void RefreshHeader::releaseRoom(ScrollView& sv)
{
    EdgeInsets in = sv.contentInset();
    in.top -= m_height;
    sv.setContentInset(in);
    // Stamped whenever the room is released, so detaching during a refresh counts too.
    m_lastUpdated = core::Date::now();
    // When the inset goes from 74 back to 20, an offset of -74 slides to -20, but content scrolled
    // to 300 stays put.
    if (!sv.isDragging() && sv.contentOffset().y < -in.top)
        sv.setContentOffset({ sv.contentOffset().x, -in.top }, true);
}

// Footer ---------------------------------------------------------------------------------------

RefreshFooter::RefreshFooter()
    : RefreshControl(kHeight)
{
    setTitle("上拉加载更多", RefreshState::Idle);
    setTitle("松开加载更多", RefreshState::Pulling);
    setTitle("正在加载…", RefreshState::Refreshing);
    setTitle("没有更多数据了", RefreshState::NoMoreData);
}

std::shared_ptr<RefreshFooter> RefreshFooter::create(std::function<void()> action)
{
    auto f = std::make_shared<RefreshFooter>();
    f->refreshingBlock = std::move(action);
    return f;
}

void RefreshFooter::placeIn(ScrollView& sv)
{
    // Right below the content, or below the visible area when the content is shorter.
    double visible = sv.height() - sv.contentInset().top - sv.contentInset().bottom + (isRefreshing() ? m_height : 0);
    // A 600-point view with no insets and 200 points of content gives 600. While refreshing, the
    // bottom inset holds 44 more, and adding m_height back keeps the footer there.
    setFrame({ 0, std::max(sv.contentSize().height, visible), sv.width(), m_height });
}

bool RefreshFooter::pulledFarEnough(const ScrollView& sv) const
{
    // The furthest offset at rest: 1000 points of content in a 600-point view without insets give
    // 400, so the pull counts from 444. Short content rests at minus the top inset.
    double restingMax = std::max(-sv.contentInset().top, sv.contentSize().height + sv.contentInset().bottom - sv.height());
    return sv.contentOffset().y >= restingMax + m_height;
}

void RefreshFooter::reserveRoom(ScrollView& sv)
{
    EdgeInsets in = sv.contentInset();
    in.bottom += m_height;
    sv.setContentInset(in);
}

void RefreshFooter::releaseRoom(ScrollView& sv)
{
    EdgeInsets in = sv.contentInset();
    in.bottom -= m_height;
    sv.setContentInset(in);
    if (!sv.isDragging()) {
        // Losing the inset can leave the offset past the end, unless newly loaded content has
        // filled the gap.
        Point clamped = sv.clampedOffset(sv.contentOffset());
        if (!(clamped == sv.contentOffset()))
            sv.setContentOffset(clamped, false);
    }
}

RefreshState RefreshFooter::restingState() const
{
    return m_noMoreData ? RefreshState::NoMoreData : RefreshState::Idle;
}

void RefreshFooter::endRefreshingWithNoMoreData()
{
    // Set first, because endRefreshing asks restingState which state to settle in.
    m_noMoreData = true;
    if (isRefreshing())
        endRefreshing();
    else
        setState(RefreshState::NoMoreData);
}

void RefreshFooter::resetNoMoreData()
{
    m_noMoreData = false;
    // During a refresh only the flag changes, and endRefreshing then settles in Idle.
    if (!isRefreshing())
        setState(RefreshState::Idle);
}

} // namespace ui
