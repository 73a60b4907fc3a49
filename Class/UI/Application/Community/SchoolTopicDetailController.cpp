/*
 * Shows one topic with its pictures, like button and comments, and lets the user comment, like,
 * report, or delete a comment of their own. The table has two sections: a single head cell that
 * the controller keeps in m_topCell, and one row for each entry of m_comments. Loading starts two
 * independent requests; the topic's reply fills m_dataInfo and then starts the picture loads,
 * whose results go to the head cell in order of arrival. The head cell calls back through its
 * delegate for likes, picture taps and reloads, and row heights come from the same measuring that
 * lays the cells out.
 */
#include "Class/UI/Application/Community/SchoolTopicDetailController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Category/UIViewExtension.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityService.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/Community/ReportViewController.h"
#include "Class/UI/Application/Community/SchoolTopicListCell.h"
#include "Class/UI/PictureAddresses.h"
#include "Class/Widget/YPImagePreviewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>
#include <set>

namespace kestro {

namespace {

constexpr const char* kDetailFailure = "数据异常！";

double detailScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

// The fitted height of a text in a column of the given width.
double fittedHeight(const ui::AttributedString& text, double width)
{
    // Zero lines means no limit on lines, and the 100000-point height leaves the width as the only
    // real constraint, so the result is the height of the whole wrapped text.
    ui::Label probe;
    probe.numberOfLines = 0;
    probe.setAttributedText(text);
    return probe.sizeThatFits({ width, 100000 }).height;
}

// The keyboard height the input bar makes room for, by screen width.
double assumedKeyboardHeight(double W)
{
    // A 320-point screen gets 216, a 375-point one 243 and a 414-point one 246. These are fixed
    // figures, not a measurement of the keyboard on the screen.
    return W < 350 ? 216 : W < 400 ? 243 : 246;
}

} // namespace

// ---- head cell -------------------------------------------------------------------------------------

TopicDetailCell::TopicDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    const double W = detailScreenWidth();
    auto& c = contentView();
    auto label = [&](ui::Rect frame, double size, ui::Color color) { return addLabel(*c, frame, size, color); };
    const ui::Color grey = ui::Color::rgb(85, 85, 85);
    headImg = ui::make<ui::ImageView>(ui::Rect { 10, 20, 34, 34 });
    headImg->layer().cornerRadius = 17;
    headImg->setClipsToBounds(true);
    c->addSubview(headImg);
    nameL = label({ 54, 22, 60, 13 }, 14, ui::Color::rgb(51, 51, 51));
    timeL = label({ 54, 40, 200, 13 }, 12, grey);
    titleL = label({ 12, 76, W - 24, 20 }, 16, ui::Color::rgb(51, 51, 51));
    titleL->numberOfLines = 0;
    classNameL = label({ 10, 110, 200, 13 }, 12, grey);
    imgV = ui::make<ui::View>(ui::Rect { 10, 133, W - 30, 80 });
    c->addSubview(imgV);
    goodBtn = ui::Button::create();
    goodBtn->accessibilityIdentifier = "detailGood";
    // The button lives inside the cell, so the cell outlives its action.
    goodBtn->addTarget(
        [this] {
            if (auto d = delegate.lock())
                d->giveGood();
        },
        ui::TouchUpInside);
    c->addSubview(goodBtn);
    // The zero tops here are provisional: placeLowerRow lines this row up with the like button
    // once the height of the text is known.
    goodNum = label({ 40, 0, 20, 13 }, 12, grey);
    lookCountL = label({ W - 100, 0, 85, 13 }, 12, grey);
    lookCountL->textAlignment = ui::TextAlignment::Right;
    lookBtn = ui::Button::create();
    c->addSubview(lookBtn);
}

// Runs again on every reload and every height query for the head row, so repeating it must do no
// harm: labels are overwritten, picture slots are built once, and the height taken up by pictures
// is left alone. A null topic changes nothing, and cellHeight keeps its earlier value.
void TopicDetailCell::configData(const TopicInfo* topic, int imgCount)
{
    if (!topic)
        return;
    const double W = detailScreenWidth();
    ui::setImageWithURL(headImg, topic->user_pic, gfx::Image::named("mrtx_s"), {});
    nameL->setText(topic->user_name);
    timeL->setText(communityTimeText(topic->send_time));
    goodNum->setText(topic->good_num);
    // Title and text share one label, joined by "#", so they are measured and wrapped together.
    auto text = communitySpacedText(topic->topic_name + "#" + topic->topic_value, 16, 5);
    // The wrap width is a whole number of 14-point full-width characters.
    double wrap = std::floor((W - 24) / 14) * 14;
    // At W = 375 the wrap is floor(351 / 14) * 14 = 350. The label's frame has to use the width
    // measured here, or the text could break into more lines than the height has room for.
    m_textHeight = fittedHeight(text, wrap);
    titleL->setAttributedText(text);
    titleL->setFrame({ 12, 76, wrap, m_textHeight });
    classNameL->setFrame({ 10, 90 + m_textHeight, 200, 13 });
    classNameL->setText(topic->org_name);
    lookCountL->setText(std::to_string(core::intValue(topic->show_num)) + "人来看过");
    goodIsShow = topic->good_check != 0;
    goodBtn->setBackgroundImage(gfx::Image::named(goodIsShow ? "dianjizhongzan" : "commenZan"));
    m_hasPictures = !topic->topic_pic.empty();
    if (!m_hasPictures) {
        imgV->setHidden(true);
    } else {
        imgV->setHidden(false);
        // Slots are built the first time a positive count comes in, which is after fetchPictures
        // has split the addresses; the first drawing of the topic still passes 0. The empty check
        // keeps later calls from adding a second set. The slots get no place in imgV yet, as their
        // size depends on pictures that have not arrived.
        if (m_slots.empty() && imgCount > 0) {
            for (int i = 0; i < imgCount; ++i) {
                auto slot = ui::make<ui::ImageView>(ui::Rect {});
                slot->setTag(i);
                slot->setUserInteractionEnabled(true);
                slot->accessibilityIdentifier = "topicPicture" + std::to_string(i);
                slot->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, [i](TopicDetailCell& s, ui::GestureRecognizer&) {
                    if (auto d = s.delegate.lock())
                        d->browserPhoto(i);
                })));
                m_slots.push_back(slot);
            }
            imgV->setFrame({ 10, classNameL->frame().maxY() + 10, W - 20, 10 });
        }
    }
    lookBtn->setBackgroundImage(gfx::Image::named("guankanrenshu"));
    placeLowerRow();
}

// Places everything below the class name and derives cellHeight from it, so it has to run after
// m_textHeight, m_hasPictures or m_imgTotalHeight changes. With a text 40 high and no pictures,
// the like button stands at 153, the view-count icon ends at 171 and the cell is 181 high.
void TopicDetailCell::placeLowerRow()
{
    const double W = detailScreenWidth();
    double t = m_textHeight;
    if (!m_hasPictures) {
        goodBtn->setFrame({ 10, 113 + t, 20, 20 });
        lookBtn->setFrame({ W - 105, 116 + t, 15, 15 });
    } else {
        // Until the first picture arrives a 10-point strip stands in for the pictures. With 210
        // points of pictures and a text 40 high, the like button moves to 123 + 40 + 210 = 373 and
        // the cell becomes 401 high.
        double A = m_imgTotalHeight > 0 ? m_imgTotalHeight : 10;
        imgV->setFrame({ 10, 113 + t, W - 20, A });
        goodBtn->setFrame({ 10, 123 + t + A, 20, 20 });
        lookBtn->setFrame({ W - 110, 126 + t + A, 20, 15 });
    }
    double likeTop = goodBtn->frame().y();
    goodNum->setFrame({ 40, likeTop + 5, 20, 13 });
    lookCountL->setFrame({ W - 100, likeTop + 3, 85, 13 });
    cellHeight = lookBtn->frame().maxY() + 10;
}

// Stacks a picture under those already shown, scaled to the full width. Calls have to come with
// indexes 0, 1, 2 and so on, because each top is the running total of the heights before it. At W
// = 320 a 600 by 400 picture becomes 300 by 200, and the next one starts at 210. An index without
// a slot is dropped.
void TopicDetailCell::configImage(const ui::ImagePtr& image, int index)
{
    if (!image || index < 0 || size_t(index) >= m_slots.size())
        return;
    const double W = detailScreenWidth();
    auto size = image->size();
    double h = size.width > 0 ? (W - 20) * size.height / size.width : 0;
    // Index 0 starts the stack afresh; without this the first picture would be placed below
    // whatever height was summed up before.
    if (index == 0)
        m_imgTotalHeight = 0;
    auto& slot = m_slots[size_t(index)];
    slot->setFrame({ 0, m_imgTotalHeight, W - 20, h });
    slot->setImage(image);
    // A slot joins the view only with its first picture, so a slot whose picture never comes is
    // neither seen nor tapped.
    if (!slot->superview())
        imgV->addSubview(slot);
    m_imgTotalHeight += h + 10;
    m_hasPictures = true;
    placeLowerRow();
    if (auto d = delegate.lock())
        d->refreshTableView();
}

// ---- comment cell ------------------------------------------------------------------------------

LeaveWordCell::LeaveWordCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    const double W = detailScreenWidth();
    auto& c = contentView();
    lineV = ui::make<ui::View>(ui::Rect { 15, 0, W - 15, 0.5 });
    lineV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    c->addSubview(lineV);
    headImg = ui::make<ui::ImageView>(ui::Rect { 10, 20, 34, 34 });
    headImg->layer().cornerRadius = 17;
    headImg->setClipsToBounds(true);
    c->addSubview(headImg);
    nameL = ui::make<ui::Label>(ui::Rect { 54, 33, 60, 13 });
    nameL->font = ui::Font::system(14);
    nameL->textColor = ui::Color::rgb(51, 51, 51);
    c->addSubview(nameL);
    timeL = ui::make<ui::Label>(ui::Rect { W - 160, 33, 150, 13 });
    timeL->font = ui::Font::system(12);
    timeL->textColor = ui::Color::rgb(153, 153, 153);
    timeL->textAlignment = ui::TextAlignment::Right;
    c->addSubview(timeL);
    titleL = ui::make<ui::Label>(ui::Rect { 54, 54, W - 104, 20 });
    titleL->font = ui::Font::system(14);
    titleL->textColor = ui::Color::rgb(51, 51, 51);
    titleL->numberOfLines = 0;
    c->addSubview(titleL);
}

// Has to agree with configData: 54 points above the text, the text itself, and 10 below it, which
// makes the 64. Both measure with the same font size, spacing and width of W - 104, and a change
// to one without the other would clip the comment or leave a gap.
double LeaveWordCell::heightFor(const TopicCommInfo& comment)
{
    return 64 + fittedHeight(communitySpacedText(comment.comm_value, 14, 5), detailScreenWidth() - 104);
}

void LeaveWordCell::configData(const TopicCommInfo& comment)
{
    const double W = detailScreenWidth();
    ui::setImageWithURL(headImg, comment.user_pic, gfx::Image::named("mrtx_s"), {});
    nameL->setText(comment.user_name);
    timeL->setText(communityTimeText(comment.comm_time));
    auto text = communitySpacedText(comment.comm_value, 14, 5);
    double h = fittedHeight(text, W - 104);
    titleL->setFrame({ 54, 54, W - 104, h });
    titleL->setAttributedText(text);
    cellHeight = titleL->frame().maxY() + 10;
}

// ---- screen ------------------------------------------------------------------------------------

void SchoolTopicDetailController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    m_comments.clear();
    m_browserPhotos.clear();
    m_imgIndex = 0;
    m_imgArrayCount = 0;
    auto self = core::sharedFrom(*this);

    m_scrollView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, W, H - listHeightLess() });
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->showsHorizontalScrollIndicator = false;
    view()->addSubview(m_scrollView);
    m_tableView = std::make_shared<ui::TableView>(ui::Rect { 0, 0, W, H - listHeightLess() }, ui::TableViewStyle::Plain);
    m_tableView->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    m_tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_tableView->setTableFooterView(ui::make<ui::View>(ui::Rect {}));
    m_tableView->showsVerticalScrollIndicator = false;
    m_tableView->registerClass<LeaveWordCell>(LeaveWordCell::kReuseIdentifier);
    m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(ui::weakly(*this, [](SchoolTopicDetailController& s, ui::GestureRecognizer& g) {
        // A long press reports several states as it goes on; acting on Began alone gives one alert
        // for one press.
        if (g.state() == ui::GestureState::Began)
            s.longPressAt(g.locationInView(s.m_tableView.get()));
    }));
    press->minimumPressDuration = 0.5;
    m_tableView->addGestureRecognizer(press);
    m_scrollView->addSubview(m_tableView);

    m_bottomV = ui::make<ui::View>(ui::Rect { 0, H - 44, W, 44 });
    m_bottomV->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    m_leaveWordTV = std::make_shared<ui::TextView>(ui::Rect { 10, 5, W - 90, 34 });
    m_leaveWordTV->font = ui::Font::system(14);
    m_leaveWordTV->textColor = ui::Color::rgb(51, 51, 51);
    m_leaveWordTV->layer().cornerRadius = 4;
    m_leaveWordTV->accessibilityIdentifier = "commentInput";
    m_leaveWordTV->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    m_placeholderL = ui::make<ui::Label>(ui::Rect { 10, 0, 100, 34 });
    m_placeholderL->setText("我也想说一句");
    m_placeholderL->font = ui::Font::system(14);
    m_placeholderL->textColor = ui::Color::rgb(153, 153, 153);
    m_leaveWordTV->addSubview(m_placeholderL);
    m_bottomV->addSubview(m_leaveWordTV);
    m_sendBtn = ui::Button::create();
    m_sendBtn->setFrame({ W - 70, 5, 60, 34 });
    m_sendBtn->setTitle("发送");
    m_sendBtn->titleLabel()->font = ui::Font::system(14);
    m_sendBtn->setBackgroundColor(ui::Color::rgb(0, 201, 33));
    m_sendBtn->layer().cornerRadius = 4;
    m_sendBtn->addTarget(ui::weakly(*this, [](SchoolTopicDetailController& s) { s.sendBtnClick(); }), ui::TouchUpInside);
    m_bottomV->addSubview(m_sendBtn);
    view()->addSubview(m_bottomV);

    // Neither request waits for the other, and their replies may come in either order. The comment
    // rows do not need the topic, and the head row has no height until m_hasTopic is set.
    requestUserActivityFindTopicItemInfo(pkType);
    requestUserActivityFindTopicCommListInfo(pkType, "1");
}

void SchoolTopicDetailController::layoutNavigationBar()
{
    titleLabel()->setText("话题详情");
    showBackButton();
    rightBarButton()->setTitle("举报");
    rightBarButton()->setHidden(!showsReport());
}

// Asks showsReport again, so a click that gets here without the visible button still opens no
// report screen. The topic key is set before the push because the report screen sends nothing
// without it.
void SchoolTopicDetailController::clickRightBarButton()
{
    if (!showsReport())
        return;
    auto report = std::make_shared<ReportViewController>();
    report->setPkTopic(pkType);
    if (auto* nav = navigationController())
        nav->pushViewController(report, true);
}

// Only ok sets m_hasTopic and goes on to the pictures. A refusal stores the reply's model too but
// leaves the flag as it was, so on a first load the head row keeps its zero height.
void SchoolTopicDetailController::requestUserActivityFindTopicItemInfo(const std::string& pkTopic)
{
    bool toast = toastsTopicInfo();
    request<SchoolTopicDetailController>([pkTopic](auto done) { CPHttpManager::sendUserActivityFindTopicItemInfo(pkTopic, done); },
        { .ok =
                [](SchoolTopicDetailController& s, const Reply& r) {
                    s.m_dataInfo = r.model<TopicInfo>();
                    s.m_hasTopic = true;
                    s.m_tableView->reloadData();
                    s.fetchPictures();
                },
            .refused = [](SchoolTopicDetailController& s, const Reply& r) { s.m_dataInfo = r.model<TopicInfo>(); } },
        { .loading = true, .failureText = kDetailFailure, .toastRefusal = toast, .toastSuccess = toast });
}

// Runs the picture loads once: a count above zero means they were already started, and starting
// them again would append every picture to m_browserPhotos a second time.
void SchoolTopicDetailController::fetchPictures()
{
    if (m_dataInfo.topic_pic.empty() || m_imgArrayCount > 0)
        return;
    auto addresses = splitPictureAddresses(m_dataInfo.topic_pic);
    // The count is set and the table reloaded before the loads begin, because configData builds
    // that many slots and configImage drops a picture that finds none.
    m_imgArrayCount = static_cast<int>(addresses.size());
    m_tableView->reloadData();
    for (const auto& address : addresses)
        ui::RemoteImageService::shared()->loadImage(address, ui::weakly(*this, [](SchoolTopicDetailController& s, ui::ImagePtr image) {
            if (!image)
                return; // a picture that does not arrive takes no slot
            // m_browserPhotos and m_imgIndex advance together, and only for pictures that arrive,
            // so slot n on the cell is picture n in the preview. If the second of three addresses
            // fails, the other two take slots 0 and 1. The order is that of arrival, which can
            // differ from the order of the addresses.
            s.m_browserPhotos.push_back(image);
            if (s.m_topCell)
                s.m_topCell->configImage(image, s.m_imgIndex);
            s.m_imgIndex += 1;
        }));
}

// The reply replaces the whole list instead of adding to it, and the callers here ask for page
// "1". There is no handler for a refusal or a failure, so the comments already shown stay.
void SchoolTopicDetailController::requestUserActivityFindTopicCommListInfo(const std::string& pkTopic, const std::string& pageNum)
{
    request<SchoolTopicDetailController>(
        [pkTopic, pageNum](auto done) { CPHttpManager::sendUserActivityFindTopicCommListInfo(pkTopic, pageNum, done); },
        { .ok =
                [](SchoolTopicDetailController& s, const Reply& r) {
                    s.m_comments = r.model<TopicCommInfoList>().list;
                    s.m_tableView->reloadData();
                } },
        { .failureText = kDetailFailure, .toastRefusal = false });
}

void SchoolTopicDetailController::giveGood()
{
    requestUserActivityChangeTopicGoodInfo(pkType);
}

void SchoolTopicDetailController::requestUserActivityChangeTopicGoodInfo(const std::string& pkTopic)
{
    // The like toggles at the platform: the mark shown tells what the tap asks for.
    int shown = m_dataInfo.good_check != 0 ? 1 : 0;
    request<SchoolTopicDetailController>(
        [pkTopic, shown](auto done) { CPHttpManager::sendUserActivityChangeTopicGoodInfo(pkTopic, done, shown); },
        { .ok = [](SchoolTopicDetailController& s, const Reply& r) { s.applyLike(r); } },
        { .loading = true, .failureText = kDetailFailure, .toastSuccess = true });
}

// takeLike works on a copy, and only the count and the mark are carried from it into m_dataInfo by
// showLike.
void SchoolTopicDetailController::applyLike(const Reply& reply)
{
    // The topic's record keeps the like, so every later drawing of the topic shows it.
    TopicInfo liked = m_dataInfo;
    CommunityService::takeLike(liked, reply);
    showLike(liked.good_num, liked.good_check);
}

// Changes the record first and then the cell in place, without a reload. Changing only the cell
// would not last, since the next configData draws from m_dataInfo again.
void SchoolTopicDetailController::showLike(const std::string& goodNum, int goodCheck)
{
    m_dataInfo.good_num = goodNum;
    m_dataInfo.good_check = goodCheck;
    if (m_topCell) {
        m_topCell->goodNum->setText(m_dataInfo.good_num);
        m_topCell->goodIsShow = m_dataInfo.good_check != 0;
        m_topCell->goodBtn->setBackgroundImage(gfx::Image::named(m_topCell->goodIsShow ? "dianjizhongzan" : "commenZan"));
    }
}

// The slot number doubles as the index into m_browserPhotos, so a slot with no picture behind it
// opens nothing. The preview gets the pictures that have arrived by now and starts at the tapped
// one.
void SchoolTopicDetailController::browserPhoto(int slot)
{
    if (slot < 0 || size_t(slot) >= m_browserPhotos.size())
        return;
    auto preview = std::make_shared<YPImagePreviewController>();
    preview->images = m_browserPhotos;
    preview->index = slot;
    auto nav = std::make_shared<ui::NavigationController>(preview);
    presentViewController(nav, false);
}

// configImage calls this after the head cell has grown; the reload makes the table ask for the
// row's height again. Posting it lets the picture callback finish first, and the weak reference
// covers a screen that closes in between.
void SchoolTopicDetailController::refreshTableView()
{
    core::RunLoop::main().post(ui::weakly(*this, [](SchoolTopicDetailController& s) { s.m_tableView->reloadData(); }));
}

// Editing ends before the text is read and before any toast, so the input bar goes back down even
// when nothing is sent. An empty text gets a message, while a tap during a running send is dropped
// silently.
void SchoolTopicDetailController::sendBtnClick()
{
    view()->endEditing(true);
    std::string text = m_leaveWordTV->text();
    if (text.empty()) {
        showToast(core::Value("留言不能为空"));
        return;
    }
    if (m_commenting)
        return;
    requestUserActivityAddTopicCommInfo(pkType, text);
}

// The input is emptied only on ok, so a comment that was refused or failed stays there for another
// try. The placeholder is shown by hand because textViewDidEndEditing already ran while the text
// was still in place and left it hidden. The new comment appears through a fresh fetch, not by
// adding it to m_comments here.
void SchoolTopicDetailController::requestUserActivityAddTopicCommInfo(const std::string& pkTopic, const std::string& commValue)
{
    m_commenting = true;
    request<SchoolTopicDetailController>(
        [pkTopic, commValue](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(pkTopic, commValue, done); },
        { .ok =
                [](SchoolTopicDetailController& s, const Reply&) {
                    s.requestUserActivityFindTopicCommListInfo(s.pkType, "1");
                    s.m_leaveWordTV->setText("");
                    s.m_placeholderL->setHidden(false);
                },
            .done = [](SchoolTopicDetailController& s, const Reply&) { s.m_commenting = false; } },
        { .loading = true, .failureText = kDetailFailure, .toastSuccess = true, .mustBeTold = true });
}

// Takes a point in the table's coordinates and offers deletion only for a comment of the signed-in
// user. Presses on the head row, between rows or beyond the list end at the first check; the focus
// fields are set for any comment, whoever wrote it.
void SchoolTopicDetailController::longPressAt(ui::Point inTable)
{
    auto path = m_tableView->indexPathForRowAtPoint(inTable);
    if (!path || path->section != 1 || path->row < 0 || size_t(path->row) >= m_comments.size())
        return;
    m_focusSection = path->section;
    m_focusRow = path->row;
    const auto& comment = m_comments[size_t(path->row)];
    std::string me = LoginUserInfo::text("pk_user");
    // The empty check matters when no user key is stored: two empty keys would compare equal and
    // pass a comment without an author off as the user's own.
    if (comment.pk_user.empty() || comment.pk_user != me)
        return;
    // The comment is known by its key from the press on: a list that changes meanwhile cannot make
    // the confirmation delete another comment.
    std::string key = comment.pk_topic_comm;
    auto alert = std::make_shared<ui::AlertView>("删除通知", "你确定要删除本条评论吗?", "取消", std::vector<std::string> { "确定" });
    alert->onButton = ui::weakly(*this, [key](SchoolTopicDetailController& s, int index) {
        if (index != 1)
            return;
        // Index 1 is "确定". The list is searched again at that moment, so a comment that has left
        // it while the alert was open causes no request.
        bool present = false;
        for (const auto& c : s.m_comments)
            present = present || c.pk_topic_comm == key;
        if (present)
            s.requestUserActivityDelTopicCommInfo(key);
    });
    alert->show();
}

// The row is not taken out of m_comments here; it goes when the freshly fetched first page
// replaces the list.
void SchoolTopicDetailController::requestUserActivityDelTopicCommInfo(const std::string& pkTopicComm)
{
    request<SchoolTopicDetailController>([pkTopicComm](auto done) { CPHttpManager::sendUserActivityDelTopicCommInfo(pkTopicComm, done); },
        { .ok =
                [](SchoolTopicDetailController& s, const Reply&) {
                    s.requestUserActivityFindTopicCommListInfo(s.pkType, "1");
                    s.m_tableView->reloadData();
                } },
        { .loading = true, .failureText = kDetailFailure, .toastSuccess = true });
}

// Section 0 has its one row even before the topic arrives, which is why the height method answers
// 0 for it until then.
int SchoolTopicDetailController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    return section == 0 ? 1 : static_cast<int>(m_comments.size());
}

ui::TableViewCellPtr SchoolTopicDetailController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        // The head cell is made once and kept outside the table's reuse, since it holds the slots,
        // the pictures and their summed height; a recycled cell would lose them at a reload. It
        // keeps only a weak link back to the controller, so the two do not keep each other alive.
        if (!m_topCell) {
            m_topCell = std::make_shared<TopicDetailCell>(ui::TableViewCellStyle::Default, TopicDetailCell::kReuseIdentifier);
            m_topCell->delegate = core::sharedFrom(*this);
        }
        m_topCell->configData(m_hasTopic ? &m_dataInfo : nullptr, m_imgArrayCount);
        return m_topCell;
    }
    auto cell = std::dynamic_pointer_cast<LeaveWordCell>(tableView.dequeueReusableCellWithIdentifier(LeaveWordCell::kReuseIdentifier, indexPath));
    if (!cell)
        cell = std::make_shared<LeaveWordCell>(ui::TableViewCellStyle::Default, LeaveWordCell::kReuseIdentifier);
    if (size_t(indexPath.row) < m_comments.size())
        cell->configData(m_comments[size_t(indexPath.row)]);
    return cell;
}

double SchoolTopicDetailController::tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        if (!m_hasTopic)
            return 0;
        // Called for its effect, not its result: it creates the head cell if needed and fills it
        // from the current topic, which brings cellHeight up to date. Reading cellHeight without
        // it could give the height of older content, or hit a null m_topCell.
        tableViewCellForRowAtIndexPath(tableView, indexPath);
        return m_topCell->cellHeight;
    }
    return size_t(indexPath.row) < m_comments.size() ? LeaveWordCell::heightFor(m_comments[size_t(indexPath.row)]) : 64;
}

// Section 0 gets a plain 10-point band. The number in the other header is the size of m_comments,
// the comments loaded here, so it changes only when the table reloads after a fetch.
std::shared_ptr<ui::View> SchoolTopicDetailController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    const double W = screenWidth();
    if (section == 0) {
        auto v = ui::make<ui::View>(ui::Rect { 0, 0, W, 10 });
        v->setBackgroundColor(ui::Color::rgb(245, 245, 245));
        return v;
    }
    auto v = ui::make<ui::View>(ui::Rect { 0, 0, W, 40 });
    v->setBackgroundColor(ui::Color::white());
    auto band = ui::make<ui::View>(ui::Rect { 0, 0, W, 10 });
    band->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    v->addSubview(band);
    auto label = ui::make<ui::Label>(ui::Rect { 15, 17, 150, 13 });
    label->setText("热门留言" + std::to_string(m_comments.size()));
    label->font = ui::Font::system(14);
    label->textColor = ui::Color::rgb(51, 51, 51);
    v->addSubview(label);
    auto line = ui::make<ui::View>(ui::Rect { 0, 39, W, 0.5 });
    line->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    v->addSubview(line);
    return v;
}

void SchoolTopicDetailController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    view()->endEditing(true);
}

// Shrinks the table and lifts the input bar by the assumed keyboard height. On a 375 by 667 screen
// K is 243, so the table becomes 295 high and the bar stands at 348.
void SchoolTopicDetailController::textViewDidBeginEditing(ui::TextView&)
{
    const double W = screenWidth(), H = screenHeight();
    double K = assumedKeyboardHeight(W);
    ui::View::animate(0.3, [&] {
        m_tableView->setFrame({ 0, 0, W, H - K - 129 });
        m_bottomV->setFrame({ 0, H - K - 76, W, 40 });
    });
    // Brings the newest loaded end of the list into view while typing. Without the check an empty
    // list would ask for row -1.
    if (!m_comments.empty())
        m_tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(static_cast<int>(m_comments.size()) - 1, 1),
            ui::TableViewScrollPosition::Middle, false);
}

// Undoes the frames set when editing began. The placeholder returns only for an empty input, so a
// draft left in the field is not covered by it.
void SchoolTopicDetailController::textViewDidEndEditing(ui::TextView&)
{
    const double W = screenWidth(), H = screenHeight();
    m_placeholderL->setHidden(!m_leaveWordTV->text().empty());
    ui::View::animate(0.3, [&] {
        m_tableView->setFrame({ 0, 0, W, H - listHeightLess() });
        m_bottomV->setFrame({ 0, H - 44, W, 44 });
    });
    // With comments the first one is scrolled to; without them section 1 has no row to scroll to,
    // so the head row, which always exists, is used.
    if (!m_comments.empty())
        m_tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 1), ui::TableViewScrollPosition::Middle, false);
    else
        m_tableView->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, true);
}

// Hides the placeholder on every change, even one that empties the field; it comes back when
// editing ends or a comment is accepted.
void SchoolTopicDetailController::textViewDidChange(ui::TextView& textView)
{
    m_placeholderL->setHidden(true);
    // Marked text is what an input method is still composing, such as pinyin not yet turned into
    // characters. Cutting it would disturb the composition, and its length is not final, so the
    // limit waits for the change that commits it.
    if (textView.markedTextRange())
        return;
    if (core::utf16Length(textView.text()) > kMaxCommentUnits) {
        view()->endEditing(true);
        showToast(core::Value("评论不能超过100个字"));
        textView.setText(core::utf16Prefix(textView.text(), kMaxCommentUnits));
    }
}

KESTRO_REGISTER_SCREEN(SchoolTopicDetailController)
KESTRO_REGISTER_SCREEN(MyPublishDetailController)
KESTRO_REGISTER_SCREEN(MyJoinDetailControler)

} // namespace kestro
