/*
 * Lays out the log form and keeps its text, picture grid and labels in step, then uploads the
 * pictures for the screen built on it. viewDidLoad() creates the views and ends in
 * setPictures({}), the first pass through relayout(); adding, deleting or replacing pictures ends
 * there too, because everything below the grid moves with its height. uploadPictures() starts one
 * request per picture still to be sent, and each reply writes its address back into m_pictures.
 * m_uploadsOut counts the requests under way, and the reply that brings it to zero hands the
 * joined addresses to the subclass's picturesUploaded().
 */
#include "Class/UI/Practice/PracticeLogForm.h"

#include "Platform/UI/Toolbar.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/PictureAddresses.h"
#include "Class/UI/Practice/PracticeText.h"
#include "Class/Widget/YPImagePreviewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Toolbar.h"

namespace kestro {

namespace {
const ui::Color kLogFormText = ui::Color::rgb(51, 51, 51);

// Rows needed for n pictures plus the add tile, at three tiles a row: 2 pictures make 3 tiles and
// fit one row, 3 make 4 tiles and need two, 9 make 10 tiles and need four.
int gridRows(size_t n)
{
    return n <= 2 ? 1 : n <= 5 ? 2 : n <= 8 ? 3 : 4;
}

std::shared_ptr<ui::Label> label(ui::Rect frame, ui::Color colour)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->font = ui::Font::system(14);
    l->textColor = colour;
    return l;
}
} // namespace

void PracticeLogForm::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double w = practice::screenWidth(), h = practice::screenHeight();
    auto self = core::sharedFrom(*this);
    m_scrollView = std::make_shared<ui::KeyboardAvoidingScrollView>(ui::Rect { 0, kBarHeight, w, h - kBarHeight });
    m_scrollView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(m_scrollView);

    // The text box ends at y = 145, so the grid below it starts at 160 after the 15 point gap.
    m_textView = std::make_shared<ui::TextView>(ui::Rect { 15, 10, w - 30, 135 });
    m_textView->textColor = kLogFormText;
    m_textView->font = ui::Font::system(14);
    m_textView->setDelegate(self);
    m_textView->accessibilityIdentifier = "logText";
    m_textView->inputAccessoryView = keyboardToolbar(w);
    m_placeholder = label({ 5, 0, 150, 30 }, ui::Color::rgb(197, 197, 197));
    m_placeholder->setText("请输入日志内容");
    // The placeholder lies on top of the text view; if it took touches, a tap on it would not
    // reach the text underneath.
    m_placeholder->setUserInteractionEnabled(false);
    m_textView->addSubview(m_placeholder);
    m_scrollView->addSubview(m_textView);

    m_photosView = std::make_shared<YPPhotosView>(ui::Rect { 0, m_textView->maxY() + 15, w, w / 3 });
    m_photosView->clickChooseView = ui::weakly(self, [](PracticeLogForm& s) { s.addPictures(); });
    m_photosView->clickcloseImage = ui::weakly(self, [](PracticeLogForm& s, int index) { s.deletePicture(index); });
    m_photosView->clicklookImage = ui::weakly(self, [](PracticeLogForm& s, int index, const std::vector<ui::ImagePtr>&) { s.lookPicture(index); });
    m_scrollView->addSubview(m_photosView);

    // The captions and values get only their sizes here; their zero y is replaced by relayout(),
    // which places them under the grid.
    m_addressCaption = label({ 15, 0, 100, 20 }, ui::Color::rgb(255, 150, 0));
    m_addressCaption->setText("实习地址:");
    m_addressL = label({ 0, 0, w - 120, 20 }, kLogFormText);
    m_addressL->accessibilityIdentifier = "logAddress";
    m_unitCaption = label({ 15, 0, 100, 20 }, ui::Color::rgb(255, 150, 0));
    m_unitCaption->setText("实习单位:");
    m_unitL = label({ 0, 0, w - 120, 20 }, kLogFormText);
    m_unitL->accessibilityIdentifier = "logUnit";
    for (auto& l : { m_addressCaption, m_addressL, m_unitCaption, m_unitL })
        m_scrollView->addSubview(l);
    // Must stay last: relayout() uses the text view, the grid and all four labels, so each of them
    // has to exist by now.
    setPictures({});
}

std::shared_ptr<ui::Toolbar> PracticeLogForm::keyboardToolbar(double width)
{
    auto bar = std::make_shared<ui::Toolbar>(ui::Rect { 0, 0, width, 30 });
    auto blank = ui::BarButtonItem::withTitle("");
    blank->style = ui::BarButtonItemStyle::Bordered;
    auto done = ui::BarButtonItem::withTitle("Done", ui::weakly(*this, [](PracticeLogForm& s) { s.view()->endEditing(true); }));
    done->style = ui::BarButtonItemStyle::Done;
    done->tintColor = ui::Color::black();
    // The flexible space takes up the spare width and so pushes "Done" to the right edge.
    bar->setItems({ blank, ui::BarButtonItem::flexibleSpace(), done });
    return bar;
}

void PracticeLogForm::layoutNavigationBar()
{
    titleLabel()->setText(screenTitle());
    showBackButton();
    rightBarButton()->setTitle(submitTitle());
    rightBarButton()->setHidden(false);
}

void PracticeLogForm::updatePlaceholder()
{
    m_placeholder->setHidden(!m_textView->text().empty());
}

void PracticeLogForm::textViewDidChange(ui::TextView& tv)
{
    // Runs before the early return below, so the placeholder also follows the text while the input
    // method is composing.
    updatePlaceholder();
    // Nothing is cut while the input method still composes.
    if (tv.markedTextRange())
        return;
    // Text of exactly 800 units passes; from 801 on, editing ends, the toast shows and the text is
    // cut back. Since the length is checked on each change, a long paste is caught like typed
    // text.
    if (core::utf16Length(tv.text()) > kMaxTextUnits) {
        tv.endEditing(true);
        showToast(core::Value("内容不能超过800个字"));
        tv.setText(core::utf16Prefix(tv.text(), kMaxTextUnits));
        updatePlaceholder();
    }
}

void PracticeLogForm::textViewDidEndEditing(ui::TextView&)
{
    updatePlaceholder();
    m_scrollView->setContentOffset({ 0, 0 }, true);
}

// Replaces the whole grid. A picture that comes in with an address keeps it and is not uploaded
// again.
void PracticeLogForm::setPictures(std::vector<LogPicture> pictures)
{
    m_pictures = std::move(pictures);
    relayout();
}

void PracticeLogForm::relayout()
{
    double w = practice::screenWidth();
    std::vector<ui::ImagePtr> items;
    for (const auto& p : m_pictures)
        items.push_back(p.image);
    // The add tile goes only into the list that is shown, never into m_pictures, so a tile's index
    // is also its picture's index and the add tile sits at m_pictures.size().
    items.push_back(ui::Image::named("tianjiatupian"));
    // A row is as high as a third of the width: at w = 375 with 4 pictures, two rows of 125 give
    // 250.
    m_photosView->setFrame({ 0, m_textView->maxY() + 15, w, w / 3 * gridRows(m_pictures.size()) });
    m_photosView->collectionView()->setFrame({ 0, 0, w, m_photosView->height() });
    m_photosView->setYPPhotosView(items);
    // From here each frame is worked out from the one set just before it, so the order of these
    // lines matters. The values start at x = 115, where the captions end, and stop 5 points short
    // of the right edge.
    m_addressCaption->setFrame({ 15, m_photosView->maxY() + 10, 100, 20 });
    m_addressL->setFrame({ m_addressCaption->maxX(), m_addressCaption->y(), w - 120, 20 });
    m_unitCaption->setFrame({ 15, m_addressCaption->maxY() + 10, 100, 20 });
    m_unitL->setFrame({ m_unitCaption->maxX(), m_unitCaption->y(), w - 120, 20 });
    m_scrollView->setContentSize({ w, m_unitL->maxY() + 100 });
}

void PracticeLogForm::addPictures()
{
    if (m_pictures.size() >= kMaxPictures) {
        showToast(core::Value("最多上传9张图片"));
        return;
    }
    ui::ImagePickerController::present(*this, static_cast<int>(kMaxPictures), ui::weakly(*this, &PracticeLogForm::picked));
}

void PracticeLogForm::picked(std::vector<ui::ImagePtr> images)
{
    // New pictures start without an address, which is what makes the next uploadPictures() send
    // them.
    for (auto& image : images)
        m_pictures.push_back({ std::move(image), std::nullopt });
    relayout();
}

void PracticeLogForm::deletePicture(int index)
{
    // Refuses the add tile's index as well, since that equals m_pictures.size().
    if (index < 0 || index >= static_cast<int>(m_pictures.size()))
        return;
    m_pictures.erase(m_pictures.begin() + index);
    relayout();
}

void PracticeLogForm::lookPicture(int index)
{
    auto preview = std::make_shared<YPImagePreviewController>();
    // The preview gets the pictures in grid order without the add tile, so the tapped index
    // selects the same picture there.
    for (const auto& p : m_pictures)
        preview->images.push_back(p.image);
    preview->index = index;
    presentViewController(std::make_shared<ui::NavigationController>(preview), true);
}

bool PracticeLogForm::endEditingAndCheck(const char* tooManyText)
{
    m_textView->endEditing(true);
    // The checks run in order and the first miss wins: with both text and address empty, only the
    // missing text is reported. The picture count is tested here again because addPictures() looks
    // at it only before the picker opens.
    const char* miss = m_textView->text().empty() ? "内容不能为空"
        : m_addressL->text().empty()               ? "实习地址不能为空"
        : m_pictures.size() > kMaxPictures         ? tooManyText
                                                   : nullptr;
    if (miss)
        showToast(core::Value(miss));
    return !miss;
}

void PracticeLogForm::uploadPictures()
{
    // A second call while requests are still out is ignored; otherwise the same pictures would be
    // sent twice and the count would mix two rounds.
    if (m_uploadsOut > 0)
        return;
    m_uploadFailed = false;
    // What has to be sent is gathered first, so the loop that starts the requests does not walk
    // m_pictures while replies write into it.
    std::vector<std::pair<ui::ImagePtr, std::string>> toSend;
    for (const auto& p : m_pictures)
        if (!p.address && p.image)
            toSend.push_back({ p.image, p.image->jpegData(jpegQuality()) });
    // Runs after each reply, and directly when nothing needs sending. Only the call that finds no
    // request out goes on, and it hands over only if no picture lacks an address, which also
    // covers one added during the upload.
    auto finishIfDone = [](PracticeLogForm& s) {
        if (s.m_uploadsOut > 0)
            return;
        // Left and nothing of the student's screens below is still there (a logout, a sign-in
        // elsewhere): the session it was written in is over.
        if (s.isTakenOff() && !s.placeOfTelling())
            return;
        std::vector<std::string> addresses;
        for (const auto& p : s.m_pictures) {
            if (!p.address)
                return; // a picture is still missing its address: the user tries again
            addresses.push_back(*p.address);
        }
        s.picturesUploaded(joinPictureAddresses(addresses));
    };
    // Reached without pictures, or when an earlier attempt already got all the addresses; the
    // hand-over then happens within this call.
    if (toSend.empty()) {
        finishIfDone(*this);
        return;
    }
    for (auto& [image, jpeg] : toSend) {
        // Counted before the request starts, so the decrement in its done handler cannot come
        // first.
        ++m_uploadsOut;
        // The uploads hold the form: a student who goes back meanwhile has sent the log as far as
        // they know, so it goes on and how it ended is told on the screen back led to.
        request<PracticeLogForm>(
            [jpeg = std::move(jpeg), self = core::sharedFrom<PracticeLogForm>(*this)](auto done) {
                CPHttpManager::updatePicWithData(jpeg, [self, done](const Reply& reply) { done(reply); });
            },
            { .ok =
                    [image = image](PracticeLogForm& s, const Reply& reply) {
                        std::string url = core::textAt(reply.json(), "imgUrl");
                        if (url.empty()) {
                            // Accepted without an address: counts as a failed upload.
                            s.m_uploadFailed = true;
                            s.showToast(core::Value(core::L("CP_DATAEXCEPTION")));
                            return;
                        }
                        // The reply is matched by image, not by index, because the student may
                        // delete pictures meanwhile; the address of a deleted one is dropped. If
                        // the same image is on the grid twice, the break lets each reply fill one
                        // entry, so both end up with an address.
                        for (auto& p : s.m_pictures)
                            if (p.image == image && !p.address) {
                                p.address = url;
                                break;
                            }
                    },
                .refused = [](PracticeLogForm& s, const Reply&) { s.m_uploadFailed = true; },
                .failed = [](PracticeLogForm& s, const Reply&) { s.m_uploadFailed = true; },
                .done =
                    [finishIfDone](PracticeLogForm& s, const Reply&) {
                        // The count has to drop before the check, or the last reply would still
                        // see 1 and never hand over.
                        --s.m_uploadsOut;
                        finishIfDone(s);
                    } },
            { .loading = true });
    }
}

} // namespace kestro
