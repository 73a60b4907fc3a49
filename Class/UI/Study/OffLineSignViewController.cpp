#include "Class/UI/Study/OffLineSignViewController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Study/OffLineSignListCell.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void OffLineSignViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ATTENDCHECK"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_START_MENDING"));
    rightBarButton()->accessibilityIdentifier = "startUpload";
    auto f = rightBarButton()->frame();
    rightBarButton()->setFrame(ui::Rect { screenWidth() - 100, f.origin.y, 100, 44 });
    // At the bar's right end its title keeps the bar's usual 15-point margin.
    rightBarButton()->contentEdgeInsets = { 0, 0, 0, 15 };
    rightBarButton()->setHidden(false);
}

void OffLineSignViewController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    loadRows();
}

void OffLineSignViewController::loadRows()
{
    dataArray = LessonStore::selectCourseOffLineSign();
    if (!dataArray.is_array())
        dataArray = core::Value::array();
    tableView()->reloadData();
    if (dataArray.empty())
        showNoDataView();
    // Reading the records may have found signs gone from the store.
    tellOfUnreadableRecords();
}

void OffLineSignViewController::tellOfUnreadableRecords()
{
    if (LessonStore::takeLockedNotice()) {
        // Another program holds the file: nothing was moved, it may be readable later.
        auto alert = std::make_shared<ui::AlertView>(core::L("CP_OFFLINE_UNREADABLE_TITLE"), core::L("CP_OFFLINE_LOCKED"),
            core::L("CP_CONFIRMS"), std::vector<std::string> {});
        alert->show();
        return;
    }
    // Signs wait that the store cannot give now (it cannot be opened or written): kept beside it.
    long long unreadable = LessonStore::takeUnreadableSignsNotice();
    // No store can be opened nor started: no lesson nor sign can be kept on the phone.
    bool cannotKeep = LessonStore::takeCannotKeepNotice();
    auto& defaults = core::UserDefaults::standard();
    auto kept = defaults.stringForKey(kUnreadableLessonsKey);
    long long recovered = defaults.integerForKey(kRecoveredSignsKey);
    if (!kept && recovered <= 0 && unreadable <= 0 && !cannotKeep)
        return;
    if (kept || recovered > 0) {
        defaults.removeObjectForKey(kUnreadableLessonsKey);
        defaults.removeObjectForKey(kRecoveredSignsKey);
        defaults.synchronize();
    }
    std::string title, message;
    if (kept) {
        // Nothing kept: the file, or signs in it, were emptied or removed.
        title = core::L("CP_OFFLINE_UNREADABLE_TITLE");
        message = kept->empty() ? core::L("CP_OFFLINE_LOST") : core::LF("CP_OFFLINE_UNREADABLE", { *kept });
    }
    if (unreadable > 0) {
        std::string waiting = core::LF("CP_OFFLINE_WAITING_UNREADABLE", { unreadable });
        if (title.empty())
            title = core::L("CP_OFFLINE_UNREADABLE_TITLE");
        message = message.empty() ? waiting : message + "\n" + waiting;
    }
    if (recovered > 0) {
        // Put back from the list kept beside the store: they wait in the offline list as before.
        std::string back = core::LF("CP_OFFLINE_RECOVERED", { recovered });
        if (title.empty())
            title = core::L("CP_OFFLINE_RECOVERED_TITLE");
        message = message.empty() ? back : message + "\n" + back;
    }
    // Said first, also where signs wait in it: the day shows no lesson and no sign can be made until
    // the phone can keep them again, which what is told of the waiting signs does not say.
    if (cannotKeep) {
        std::string text = core::L("CP_LESSONS_CANNOT_KEEP");
        title = core::L("CP_LESSONS_CANNOT_KEEP_TITLE");
        message = message.empty() ? text : text + "\n" + message;
    }
    auto alert = std::make_shared<ui::AlertView>(title, message, core::L("CP_CONFIRMS"), std::vector<std::string> {});
    alert->show();
}

void OffLineSignViewController::showNoDataView()
{
    rightBarButton()->setHidden(true);
    if (!m_noDataLabel) {
        auto table = tableView();
        m_noDataLabel = ui::make<ui::Label>(ui::Rect { 0, table->height() / 2 - 50, screenWidth(), 40 });
        m_noDataLabel->textColor = ui::Color::lightGray();
        m_noDataLabel->font = ui::Font::system(14);
        m_noDataLabel->textAlignment = ui::TextAlignment::Center;
        table->addSubview(m_noDataLabel);
    }
    // Signs that wait in a store that cannot be read now are not "nothing to upload".
    long long unreadable = LessonStore::signsWaitingUnreadable();
    m_noDataLabel->setText(unreadable > 0 ? core::LF("CP_OFFLINE_WAITING_LATER", { unreadable }) : core::L("CP_NETGOOD"));
}

namespace {
// What the student is told of the upload's end; "" before it.
std::string uploadEndText(const LessonSignFlow& flow)
{
    switch (flow.state()) {
    case LessonSignFlow::State::Stored:
        return core::L("CP_SIGN_SUCCESS");
    case LessonSignFlow::State::Failed: {
        // Signs the server may have taken are not told as failed: uploaded again they make no second.
        const long long notKnown = flow.notKnown(), failed = flow.waiting() - notKnown;
        std::string text = failed > 0 ? core::LF("CP_UPLOAD_FAILCOUNT", { failed }) : "";
        if (notKnown > 0)
            text += (text.empty() ? "" : "；") + core::LF("CP_UPLOAD_NOTKNOWN", { notKnown });
        return text;
    }
    default:
        return "";
    }
}
} // namespace

void OffLineSignViewController::clickRightBarButton()
{
    if (!m_upload) {
        m_upload = LessonSignFlow::make(LessonSignFlow::Kind::Upload);
        auto self = core::sharedFrom(*this);
        m_upload->observe(self, ui::weakly(self, &OffLineSignViewController::uploadChanged));
        // The student may leave the list while the upload waits: the screen back leads to then tells
        // how it ended.
        letScreensBelowTell<LessonSignFlow>(*m_upload, [](const LessonSignFlow& f) -> std::function<void(CPBaseViewController&)> {
            std::string text = uploadEndText(f);
            if (text.empty())
                return nullptr;
            return [text](CPBaseViewController& below) { below.showToast(core::Value(text)); };
        });
    }
    m_upload->upload(dataArray);
}

void OffLineSignViewController::uploadChanged(const LessonSignFlow& flow)
{
    switch (flow.state()) {
    case LessonSignFlow::State::Sending:
        showLoading();
        break;
    case LessonSignFlow::State::Stored:
        hideLoading();
        showToast(core::Value(uploadEndText(flow)));
        // After the toast, as the list is seen: the student may be on another tab meanwhile.
        tellWhenShown(ui::weakly(*this, [](OffLineSignViewController& s) {
            core::dispatch::after(1.0, ui::weakly(s, [](OffLineSignViewController& list) {
                if (auto* nav = list.navigationController())
                    nav->popViewController(true);
            }));
        }));
        break;
    case LessonSignFlow::State::Failed:
        hideLoading();
        showToast(core::Value(uploadEndText(flow)));
        // What was refused or not answered keeps its flag and stays listed for the next try.
        loadRows();
        break;
    default:
        break;
    }
}

int OffLineSignViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    return dataArray.is_array() ? static_cast<int>(dataArray.size()) : 0;
}

ui::TableViewCellPtr OffLineSignViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = OffLineSignListCell::cellWithTableView(tableView, indexPath);
    cell->configCourseCellWithInfo(dataArray[static_cast<size_t>(indexPath.row)]);
    return cell;
}

void OffLineSignViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
}

KESTRO_REGISTER_SCREEN(OffLineSignViewController)

} // namespace kestro
