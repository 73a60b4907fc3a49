/*
 * Shows one work log with its pictures in section 0 and the review of it in the other section's
 * cell. requestUserPracticeVoteItemInfo stores the log in m_detailInfo, loadPictures starts a load
 * for each web address, and each current answer reloads the table. Row heights come from laying
 * out a spare cell with the same configData that fills the visible one. m_addresses, m_failed and
 * m_imgArr share one index per picture, and the edit screen's list is built from that match.
 */
#include "Class/UI/Practice/PracticeLogDetailController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/PictureAddresses.h"
#include "Class/UI/Practice/ChangePracticeLogController.h"
#include "Class/UI/Practice/PracticeCells.h"
#include "Class/UI/Practice/PracticeText.h"
#include "Class/Widget/LetterAvatarHelper.h"
#include "Class/Widget/YPImagePreviewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

namespace {
// The height of a text in the 14-point system font within `width`.
double textHeight(const std::shared_ptr<ui::Label>& l, double width)
{
    // Measures the text the label holds now, so callers set the text first. Zero lines means no
    // line limit, and the height of 100000 leaves the text room to wrap freely within the width.
    // The label keeps the zero afterwards.
    l->numberOfLines = 0;
    return l->sizeThatFits({ width, 100000 }).height;
}

ui::ImagePtr placeholderPicture()
{
    return ui::Image::named("tupian");
}
} // namespace

// ---- log cell ---------------------------------------------------------------------------------

std::shared_ptr<PracticeLogDetailCell> PracticeLogDetailCell::cellWithTableView(ui::TableView& tableView)
{
    return practice::reusedCell<PracticeLogDetailCell>(tableView);
}

PracticeLogDetailCell::PracticeLogDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    m_headImg = practice::roundHead({ 10, 20, 34, 34 });
    m_nameL = practice::cardLabel({ 54, 30, 60, 13 }, 14, practice::kCardText);
    m_unitNameL = practice::cardLabel({ 12, 69, w - 24, 15 }, 14, practice::kCardText);
    m_timeL = practice::cardLabel({ 12, 94, 200, 13 }, 12, practice::kCardGrey);
    m_titleL = practice::cardLabel({ 12, 129, w - 24, 20 }, 14, practice::kCardText);
    m_titleL->numberOfLines = 0;
    m_addressL = practice::cardLabel({ 12, 159, 200, 13 }, 12, ui::Color::rgb(255, 150, 0));
    m_imgV = std::make_shared<ui::View>(ui::Rect { 12, 192, w - 24, 0 });
    m_lineV = std::make_shared<ui::View>(ui::Rect { 0, 192, w, 15 });
    m_lineV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { m_headImg, m_nameL, m_unitNameL, m_timeL, m_titleL, m_addressL, m_imgV, m_lineV })
        contentView()->addSubview(v);
    // Without a log configData changes nothing, so a new cell reports this height: 192 + 15 + 10 =
    // 217.
    m_height = m_lineV->maxY() + 10;
}

void PracticeLogDetailCell::configData(const std::optional<PracticeVoteDetailInfo>& log, const std::vector<ui::ImagePtr>& pictures)
{
    if (!log)
        return;
    double w = practice::screenWidth();
    // An address that is not a web one is passed on as an empty string, along with the name and
    // the named picture.
    setHeadImage(*m_headImg, practice::isWebAddress(log->user_pic) ? log->user_pic : std::string(), log->user_name, "mrtx_s");
    m_nameL->setText(log->user_name);
    m_unitNameL->setText(log->corp_name);
    m_timeL->setText(log->work_date);
    m_titleL->setText(log->user_vote);
    // The title's height is the first that varies; the address, pictures and separator below are
    // each placed from the bottom of the one before, so this order has to stay.
    m_titleL->setFrame({ 12, 129, w - 24, textHeight(m_titleL, w - 24) });
    m_addressL->setText(log->corp_addr);
    m_addressL->setFrame({ 12, m_titleL->maxY() + 10, 200, 13 });

    // A reused cell still holds the tiles of its last filling. They go before new ones are added,
    // and m_imgArray is replaced in the same pass so that button tags match it.
    m_imgV->removeAllSubviews();
    m_imgArray = pictures;
    double gridHeight = 0;
    if (pictures.size() == 1) {
        auto image = pictures.front();
        ui::Size size = image ? image->size() : ui::Size {};
        // A single picture fills the width and keeps its proportions: 800 by 600 on a screen 375
        // wide gives 600 * 351 / 800 = 263.25. No picture, or one of zero width, gives 0 and
        // avoids dividing by zero.
        gridHeight = size.width > 0 ? size.height * (w - 24) / size.width : 0;
        auto tile = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, w - 24, gridHeight });
        tile->setImage(image);
        m_imgV->addSubview(tile);
    } else if (pictures.size() > 1) {
        // Three tiles and two gaps of 8 fill the holder exactly: on a screen 376 wide u is 112,
        // and 3 * 112 + 16 = 352, which is w - 24.
        double u = (w - 40) / 3;
        auto self = core::sharedFrom(*this);
        for (size_t i = 0; i < pictures.size(); ++i) {
            // Column is i % 3 and row is i / 3 in whole numbers. With u at 112, picture 4 lands in
            // column 1, row 1, at 120, 120.
            ui::Rect frame { (u + 8) * static_cast<double>(i % 3), (u + 8) * static_cast<double>(i / 3), u, u };
            auto tile = std::make_shared<ui::ImageView>(frame);
            tile->setImage(pictures[i]);
            // Filling a square tile makes a picture that is not square overflow it, so the tile
            // has to clip.
            tile->setContentMode(ui::ContentMode::ScaleAspectFill);
            tile->setClipsToBounds(true);
            // A clear button over the same frame takes the tap; it is added after the tile so that
            // it lies on top.
            auto button = std::make_shared<ui::Button>(frame);
            button->setTag(static_cast<int>(i));
            button->accessibilityIdentifier = "logPicture" + std::to_string(i);
            int tag = static_cast<int>(i);
            // The cell holds the button through its views, so a strong reference back to the cell
            // in this handler would make a cycle and keep both alive.
            button->onTouchUpInside = ui::weakly(self, [tag](PracticeLogDetailCell& c) { c.btnClick(tag); });
            m_imgV->addSubview(tile);
            m_imgV->addSubview(button);
        }
        // The cast comes before the division so that a part-filled row counts: 4 pictures give
        // ceil(1.33) = 2 rows, 240 points with u at 112. Whole-number division would give 1 row.
        // The gap under the last row is included.
        gridHeight = (u + 8) * std::ceil(static_cast<double>(pictures.size()) / 3);
    }
    double imgTop = m_addressL->maxY() + 20;
    if (pictures.empty()) {
        m_imgV->setFrame({ 12, m_addressL->maxY(), w - 24, 0 });
        m_lineV->setFrame({ 0, m_addressL->maxY() + 20, w, 15 });
    } else {
        m_imgV->setFrame({ 12, imgTop, w - 24, gridHeight });
        m_lineV->setFrame({ 0, m_imgV->maxY() + 20, w, 15 });
    }
    // With a title 34 high and no pictures, the title ends at 163, the address runs from 173 to
    // 186, the separator from 206 to 221, and the height is 231. With pictures, the grid starts at
    // 206 and the separator follows 20 below it.
    m_height = m_lineV->maxY() + 10;
}

void PracticeLogDetailCell::btnClick(int tag)
{
    // Cells made only to measure a height have no delegate, and the screen may be gone, so the tap
    // is passed on only if there is someone to take it.
    if (auto d = delegate.lock())
        d->browserPhoto(m_imgArray, tag);
}

// ---- comment cell -----------------------------------------------------------------------------

std::shared_ptr<LogCommentCell> LogCommentCell::cellWithTableView(ui::TableView& tableView)
{
    return practice::reusedCell<LogCommentCell>(tableView);
}

LogCommentCell::LogCommentCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double w = practice::screenWidth();
    m_commenL = practice::cardLabel({ 10, 0, 60, 13 }, 14, practice::kCardText);
    m_commenL->setText("点评");
    m_lineV = std::make_shared<ui::View>(ui::Rect { 0, 23, w, 1 });
    m_lineV->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    m_timeL = practice::cardLabel({ w - 110, 37, 100, 13 }, 12, ui::Color::rgb(153, 153, 153));
    m_timeL->textAlignment = ui::TextAlignment::Right;
    m_titleL = practice::cardLabel({ 10, 70, w - 60, 20 }, 14, practice::kCardText);
    m_titleL->numberOfLines = 0;
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>> { m_commenL, m_lineV, m_timeL, m_titleL })
        contentView()->addSubview(v);
    m_height = m_titleL->maxY() + 10;
}

void LogCommentCell::configData(const std::optional<PracticeVoteDetailInfo>& log)
{
    if (!log)
        return;
    double w = practice::screenWidth();
    // A review time that cannot be reformatted leaves the label empty, which also clears the text
    // of an earlier filling.
    m_timeL->setText(practice::reformat(log->review_time, "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd").value_or(""));
    m_titleL->setText(log->review_vote);
    // An empty review takes no height, giving a row of 70 + 0 + 10 = 80; a text 34 high gives 114.
    m_titleL->setFrame({ 10, 70, w - 60, log->review_vote.empty() ? 0 : textHeight(m_titleL, w - 60) });
    m_height = m_titleL->maxY() + 10;
}

// ---- screen -----------------------------------------------------------------------------------

void PracticeLogDetailController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    view()->addSubview(tableView());
    requestUserPracticeVoteItemInfo(pkexer);
}

void PracticeLogDetailController::viewWillAppear(bool animated)
{
    CPBaseTableViewController::viewWillAppear(animated);
    // Setting n to 3 asks for one new fetch at the next appearance. It goes back to 1 at once, so
    // that later appearances do not fetch again.
    if (n == 3) {
        requestUserPracticeVoteItemInfo(pkexer);
        n = 1;
    }
}

void PracticeLogDetailController::layoutNavigationBar()
{
    titleLabel()->setText("日志详情");
    showBackButton();
    rightBarButton()->setTitle("修改");
    rightBarButton()->setHidden(false);
}

void PracticeLogDetailController::clickRightBarButton()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    auto edit = std::make_shared<ChangePracticeLogController>();
    edit->setDetailInfo(m_detailInfo);
    // Each picture with its address; one that could not be loaded keeps its address unchanged.
    std::vector<LogPicture> pictures;
    for (size_t i = 0; i < m_imgArr.size(); ++i) {
        // The address starts empty and is filled only for an index marked as failed; a picture
        // that loaded is handed over without one.
        LogPicture p { m_imgArr[i], std::nullopt };
        if (i < m_failed.size() && m_failed[i] && i < m_addresses.size())
            p.address = m_addresses[i];
        pictures.push_back(p);
    }
    edit->setDetailImages(pictures);
    nav->pushViewController(edit, true);
}

void PracticeLogDetailController::browserPhoto(std::vector<ui::ImagePtr> images, int index)
{
    // The list is this call's own copy and is moved into the preview, so a later reload of the
    // table does not change what is being viewed. Placeholder tiles are part of it, which keeps
    // the index right.
    auto preview = std::make_shared<YPImagePreviewController>();
    preview->images = std::move(images);
    preview->index = index;
    auto nav = std::make_shared<ui::NavigationController>(preview);
    presentViewController(nav, true);
}

void PracticeLogDetailController::requestUserPracticeVoteItemInfo(const std::string& pk)
{
    // pk is a reference, so the lambda takes a copy of the string and does not depend on the
    // caller's.
    request<PracticeLogDetailController>(
        [pk](auto done) { CPHttpManager::getUserRollCallPracticeVoteItemWithPkExerWork(pk, done); },
        { .ok =
                [](PracticeLogDetailController& s, const Reply& reply) {
                    // The log is stored first because loadPictures reads the addresses from it.
                    // The reload comes last, so the table shows the text and placeholder tiles
                    // without waiting for the pictures.
                    s.m_detailInfo = reply.model<PracticeVoteDetailInfo>();
                    s.loadPictures();
                    s.tableView()->reloadData();
                } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true });
}

void PracticeLogDetailController::loadPictures()
{
    // Each call starts a new round, and the callbacks below remember theirs. Without it, a slow
    // picture from the previous log could land at the same index of the new list.
    unsigned round = ++m_round;
    m_addresses = splitPictureAddresses(m_detailInfo ? m_detailInfo->work_pic : std::string());
    m_pictures.assign(m_addresses.size(), nullptr);
    m_failed.assign(m_addresses.size(), false);
    // One placeholder per address gives the grid its final number of tiles from the start; an
    // answer then only swaps the picture at its index.
    m_imgArr.assign(m_addresses.size(), placeholderPicture());
    auto service = ui::ImageService::shared();
    for (size_t i = 0; i < m_addresses.size(); ++i) {
        // Pictures load over the web only; any other address keeps its placeholder tile.
        if (!practice::isWebAddress(m_addresses[i]) || !service) {
            m_failed[i] = true;
            continue;
        }
        service->loadImage(m_addresses[i], ui::weakly(*this, [round, i](PracticeLogDetailController& s, ui::ImagePtr image) {
            // Drops an answer from an earlier round: if a second fetch has raised m_round to 2, a
            // picture asked for in round 1 is ignored. The index check guards the write below.
            if (s.m_round != round || i >= s.m_imgArr.size())
                return;
            if (image)
                s.m_imgArr[i] = image;
            else
                s.m_failed[i] = true;
            // A reload rather than a swap of one tile, because a single picture's height depends
            // on its proportions and the row has to be measured again.
            s.tableView()->reloadData();
        }));
    }
}

ui::TableViewCellPtr PracticeLogDetailController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& ip)
{
    if (ip.section == 0) {
        auto cell = PracticeLogDetailCell::cellWithTableView(tableView);
        cell->configData(m_detailInfo, m_imgArr);
        // Set on each filling, since the cell may be new; without it, taps on the pictures lead
        // nowhere.
        cell->delegate = core::sharedFrom(*this);
        return cell;
    }
    auto cell = LogCommentCell::cellWithTableView(tableView);
    cell->configData(m_detailInfo);
    return cell;
}

double PracticeLogDetailController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip)
{
    // The section must pick the same cell class here as in tableViewCellForRowAtIndexPath, or the
    // row's height will not fit its content. A full cell with its tiles is built for each
    // question, so configData should stay cheap.
    if (ip.section == 0) {
        auto cell = std::make_shared<PracticeLogDetailCell>();
        cell->configData(m_detailInfo, m_imgArr);
        return cell->cellHeight();
    }
    auto cell = std::make_shared<LogCommentCell>();
    cell->configData(m_detailInfo);
    return cell->cellHeight();
}

KESTRO_REGISTER_SCREEN(PracticeLogDetailController)

} // namespace kestro
