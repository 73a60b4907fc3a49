/*
 * Takes a topic with pictures and sends it in two stages: the pictures go up first, each reply
 * bringing an address, and the topic follows with the addresses joined by commas.
 * clickRightBarButton checks the input and starts an attempt; uploadPictures prepares one slot for
 * each picture, and uploaded sends the topic once no slot is empty. m_publishing blocks a second
 * tap, m_attempt tells late replies from current ones, and m_uploaded keeps addresses across
 * attempts, so a retry uploads only what is still missing.
 */
#include "Class/UI/Application/Community/PublishTopicController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityModels.h"
#include "Class/Widget/YPImagePreviewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace kestro {

namespace {

std::shared_ptr<ui::TextView> publishTextView(ui::Rect frame)
{
    auto tv = std::make_shared<ui::TextView>(frame);
    tv->font = ui::Font::system(14);
    tv->textColor = ui::Color::rgb(51, 51, 51);
    return tv;
}

// The text views get no placeholder of their own here; this grey label is laid inside one instead,
// and updatePlaceholders shows it while the text is empty.
std::shared_ptr<ui::Label> publishPlaceholder(ui::Rect frame, const std::string& text)
{
    auto l = ui::make<ui::Label>(frame);
    l->setText(text);
    l->font = ui::Font::system(14);
    l->textColor = ui::Color::rgb(197, 197, 197);
    return l;
}

} // namespace

// Each view's position is read from the frame of the one above it, so the order of creation
// matters: the title ends at y = 72, the text starts at 72.5 + 13 = 85.5, the caption at 255.5 and
// the pictures at 290.5.
void PublishTopicController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    view()->setBackgroundColor(ui::Color::white());
    auto self = core::sharedFrom(*this);
    m_scrollView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, W, H - kBarHeight });
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->showsHorizontalScrollIndicator = false;
    // The content is 64 + 230 = 294 points taller than the visible area, so the page can scroll
    // down; the width of 0 leaves nothing to scroll sideways.
    m_scrollView->setContentSize({ 0, H - kBarHeight + 64 + 230 });
    view()->addSubview(m_scrollView);

    m_titleTV = publishTextView({ 15, 12, W - 30, 60 });
    m_titleTV->accessibilityIdentifier = "topicTitle";
    m_titleTV->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    m_placeholderFL = publishPlaceholder({ 5, 0, 160, 30 }, "请输入话题");
    m_titleTV->addSubview(m_placeholderFL);
    m_scrollView->addSubview(m_titleTV);
    m_lineFirstV = ui::make<ui::View>(ui::Rect { 15, m_titleTV->frame().maxY(), W - 15, 0.5 });
    m_lineFirstV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    m_scrollView->addSubview(m_lineFirstV);
    m_contentTV = publishTextView({ 15, m_lineFirstV->frame().maxY() + 13, W - 30, 160 });
    m_contentTV->accessibilityIdentifier = "topicText";
    m_contentTV->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    m_placeholderSL = publishPlaceholder({ 5, 0, 150, 30 }, "请输入话题详情");
    m_contentTV->addSubview(m_placeholderSL);
    m_scrollView->addSubview(m_contentTV);
    m_textL = ui::make<ui::Label>(ui::Rect { 15, m_contentTV->frame().maxY() + 10, 200, 20 });
    m_textL->setText("活动将发往" + pkName + "栏目");
    m_textL->font = ui::Font::system(14);
    m_textL->textColor = ui::Color::rgb(255, 150, 0);
    m_scrollView->addSubview(m_textL);

    m_photosView = std::make_shared<YPPhotosView>(ui::Rect { 0, m_textL->frame().maxY() + 15, W, W / 3 * 4 });
    // The screen owns the photos view, so its three callbacks hold the screen weakly to avoid a
    // cycle.
    m_photosView->clickChooseView = ui::weakly(*this, [](PublishTopicController& s) { s.chooseImages(); });
    m_photosView->clickcloseImage = ui::weakly(*this, [](PublishTopicController& s, int index) { s.deleteImage(index); });
    m_photosView->clicklookImage
        = ui::weakly(*this, [](PublishTopicController& s, int index, std::vector<ui::ImagePtr>) { s.lookImage(index); });
    m_scrollView->addSubview(m_photosView);
    reloadGrid();
}

void PublishTopicController::layoutNavigationBar()
{
    titleLabel()->setText("发话题");
    showBackButton();
    rightBarButton()->setTitle("发布");
    rightBarButton()->accessibilityIdentifier = "publish";
    rightBarButton()->setHidden(false);
}

void PublishTopicController::reloadGrid()
{
    // The add picture goes on the end of a copy, so m_imgArr holds only chosen pictures and their
    // indices are the same in the grid.
    auto items = m_imgArr;
    items.push_back(gfx::Image::named("tianjiatupian"));
    m_photosView->setYPPhotosView(items);
}

void PublishTopicController::chooseImages()
{
    if (m_imgArr.size() >= kMaxPictures) {
        showToast(core::Value("最多上传9张图片"));
        return;
    }
    ui::ImagePickerController::present(*this, static_cast<int>(kMaxPictures), ui::weakly(*this, &PublishTopicController::picked));
}

void PublishTopicController::picked(std::vector<ui::ImagePtr> images)
{
    for (auto& image : images)
        m_imgArr.push_back(std::move(image));
    reloadGrid();
}

void PublishTopicController::deleteImage(int index)
{
    // The grid has one item more than m_imgArr, the add picture, so an index from it is checked
    // before the erase.
    if (index < 0 || size_t(index) >= m_imgArr.size())
        return;
    m_imgArr.erase(m_imgArr.begin() + index);
}

void PublishTopicController::lookImage(int index)
{
    auto preview = std::make_shared<YPImagePreviewController>();
    preview->images = m_imgArr;
    preview->index = index;
    presentViewController(std::make_shared<ui::NavigationController>(preview), true);
}

void PublishTopicController::updatePlaceholders()
{
    m_placeholderFL->setHidden(!m_titleTV->text().empty());
    m_placeholderSL->setHidden(!m_contentTV->text().empty());
}

void PublishTopicController::textViewDidChange(ui::TextView&)
{
    updatePlaceholders();
    // Text that an input method is still composing is marked and is not cut; the limit takes hold
    // at a later change, when the mark is gone. Lengths are in UTF-16 units, so many emoji count
    // as two or more.
    if (!m_titleTV->markedTextRange() && core::utf16Length(m_titleTV->text()) > kMaxTitleUnits) {
        view()->endEditing(true);
        showToast(core::Value("标题不能超过60个字"));
        m_titleTV->setText(core::utf16Prefix(m_titleTV->text(), kMaxTitleUnits));
    }
    if (!m_contentTV->markedTextRange() && core::utf16Length(m_contentTV->text()) > kMaxTextUnits) {
        view()->endEditing(true);
        showToast(core::Value("内容不能超过800个字"));
        m_contentTV->setText(core::utf16Prefix(m_contentTV->text(), kMaxTextUnits));
    }
    // The cuts above may have replaced the text since the first pass, so the placeholders are
    // matched to it again.
    updatePlaceholders();
}

void PublishTopicController::textViewDidEndEditing(ui::TextView&)
{
    updatePlaceholders();
    m_scrollView->setContentOffset({ 0, 0 }, true);
}

void PublishTopicController::clickRightBarButton()
{
    view()->endEditing(true);
    // m_publishing covers a running attempt; m_published covers the half second between success
    // and the pop, when m_publishing is cleared but a tap must not send the topic twice.
    if (m_publishing || m_published)
        return;
    if (m_titleTV->text().empty()) {
        showToast(core::Value("标题不能为空"));
        return;
    }
    if (m_contentTV->text().empty()) {
        showToast(core::Value("内容不能为空"));
        return;
    }
    // picked appends without counting, so a second selection can take the total over the limit;
    // the total is held here, before anything is uploaded.
    if (m_imgArr.size() > kMaxPictures) {
        showToast(core::Value("亲，你最多上传9张图片"));
        return;
    }
    m_publishing = true;
    ++m_attempt;
    showLoading();
    if (m_imgArr.empty())
        requestUserActivityAddTopicInfo("");
    else
        uploadPictures();
}

void PublishTopicController::uploadPictures()
{
    unsigned attempt = m_attempt;
    // The slots are sized before the first upload starts, so replies can arrive in any order and
    // still land at their picture's position.
    m_imgStrArr.assign(m_imgArr.size(), std::nullopt);
    std::vector<size_t> toUpload;
    for (size_t i = 0; i < m_imgArr.size(); ++i) {
        // Pictures are matched by pointer, not by content. If pictures 0 and 2 of three went up
        // before an attempt failed, their slots are filled from m_uploaded and only index 1 goes
        // into toUpload.
        auto it = std::find_if(m_uploaded.begin(), m_uploaded.end(), [&](const auto& u) { return u.first == m_imgArr[i]; });
        if (it != m_uploaded.end())
            m_imgStrArr[i] = it->second;
        else
            toUpload.push_back(i);
    }
    // The caller handles the case without pictures, so slot 0 exists and is filled here. Passing
    // its address through uploaded once more reuses the joining and sending there.
    if (toUpload.empty()) {
        // Every picture went up in an earlier attempt: the topic goes with their addresses.
        uploaded(attempt, 0, *m_imgStrArr[0]);
        return;
    }
    // The uploads hold the screen: a student who goes back meanwhile has sent the topic as far as
    // they know, so it goes on and how it ended is told on the screen back led to.
    auto self = core::sharedFrom<PublishTopicController>(*this);
    for (size_t i : toUpload) {
        CPHttpManager::updatePicWithData(m_imgArr[i]->jpegData(kJpegQuality),
            [self, attempt, i](const Reply& reply) {
                auto& s = *self;
                // If three uploads fail, the first reply calls endAttempt, which raises m_attempt;
                // the other two stop here, so one message is shown and not three.
                if (attempt != s.m_attempt || !s.m_publishing)
                    return; // an earlier attempt
                std::string url = core::textAt(reply.json(), "imgUrl");
                // An accepted reply must also bring an address. Without one its slot could never
                // be filled, so the attempt is ended instead of waiting forever.
                if (reply.ok() && !url.empty()) {
                    s.uploaded(attempt, i, url);
                    return;
                }
                if (reply.refused())
                    s.showToast(core::Value(reply.info()));
                else if (reply.failed())
                    s.showToast(core::Value(core::L("CP_DATAEXCEPTION")));
                s.endAttempt();
            });
    }
}

// Stores one address and sends the topic when the last slot is filled. If three pictures are
// answered in the order 2, 0, 1, the first two calls return at an empty slot and the third joins
// the addresses as 0, 1, 2, the order of the pictures.
void PublishTopicController::uploaded(unsigned, size_t index, const std::string& address)
{
    if (index >= m_imgStrArr.size())
        return;
    m_imgStrArr[index] = address;
    // Remembered before the check for empty slots, so the address survives for a retry even if
    // another picture fails. The test keeps a picture from being entered twice when its address
    // comes from an earlier attempt.
    if (std::none_of(m_uploaded.begin(), m_uploaded.end(), [&](const auto& u) { return u.first == m_imgArr[index]; }))
        m_uploaded.emplace_back(m_imgArr[index], address);
    std::string joined;
    for (const auto& a : m_imgStrArr) {
        if (!a)
            return; // still waiting for another picture
        joined += (joined.empty() ? "" : ",") + *a;
    }
    // Left and nothing of the student's screens below is still there (a logout, a sign-in
    // elsewhere): the session it was written in is over.
    if (isTakenOff() && !placeOfTelling()) {
        endAttempt();
        return;
    }
    requestUserActivityAddTopicInfo(joined);
}

void PublishTopicController::endAttempt()
{
    // Later replies of this attempt are dropped; the person may tap again for a new one.
    ++m_attempt;
    m_publishing = false;
    hideLoading();
}

void PublishTopicController::requestUserActivityAddTopicInfo(const std::string& topicPic)
{
    // The fields are read when the topic is sent, which with pictures is after the last upload,
    // and copied into the request so it does not depend on the views.
    std::string key = pkType, title = m_titleTV->text(), text = m_contentTV->text();
    request<PublishTopicController>(
        [key, title, text, topicPic](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(key, title, text, topicPic, done); },
        { .ok =
                [](PublishTopicController& s, const Reply&) {
                    s.m_published = true;
                    // The delay leaves the success toast on view for a moment before the screen
                    // closes; the weak hold drops the pop if the screen has gone.
                    core::RunLoop::main().postAfter(0.5, ui::weakly(s, [](PublishTopicController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .done =
                [](PublishTopicController& s, const Reply&) {
                    // After a failure m_published is still false, so clearing this flag opens the
                    // button for a retry, which finds the addresses in m_uploaded and sends just
                    // the topic.
                    s.m_publishing = false;
                    s.hideLoading();
                } },
        // Whether the topic went out is told also when the student went back meanwhile.
        { .failureText = "数据异常！", .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(PublishTopicController)

} // namespace kestro
