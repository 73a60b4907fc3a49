#pragma once
// The witness inbox: the absence appeals of classmates in which the user is a witness, each with the
// lesson, the reason, how many witnesses have not answered, agreed or refused, and the appeal's
// state; the user agrees to or refuses each one ("RollCall_Explain_Deal"). The list is loaded each
// time the screen comes into view and again shortly after each accepted answer. On the first opening
// after an install or update a help picture lies over the list until the user taps it away.
//
// The answer buttons are inert while an answer is out.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CourseTruantCellDelegate {
public:
    virtual ~CourseTruantCellDelegate() = default;
    virtual void handleA(const std::string& appealId, const std::string& name) = 0; // agree
    virtual void handleR(const std::string& appealId, const std::string& name) = 0; // refuse
};

class CourseTruantCell : public ui::TableViewCell {
public:
    CourseTruantCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void agreeBtnClick();
    void refuseBtnClick();

    std::shared_ptr<ui::Label> applicationMan, timeL, courseRQ, courseXQ, courseTime, courseName, teacherName, reasonL,
        noDeclearL, agreeL, refuseL, statusL, contentL, appealMan, appealReason, witnessS;
    std::shared_ptr<ui::View> bgV, lineV1;
    std::shared_ptr<ui::Button> agreeBtn, refuseBtn;
    // The row's appeal id.
    std::string strId;
    std::weak_ptr<CourseTruantCellDelegate> delegate;
};

class CourseTruantApplicationController : public CPBaseTableViewController, public CourseTruantCellDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;

    void requestList();
    void requestUserExplainDealInfo(const std::string& dealType, const std::string& recordId, const std::string& name);
    void handleA(const std::string& appealId, const std::string& name) override;
    void handleR(const std::string& appealId, const std::string& name) override;

    // The state word of an appeal state (1 under way, 2 confirmed, 3 rejected; "" for others).
    static std::string getStatus(long long status);
    // The help picture for a screen height.
    static std::string helpImageName(double screenHeight);

    void showHelpV();
    void hideHelpV();
    void helpDismiss();
    const std::shared_ptr<ui::ImageView>& helpV() const { return m_helpV; }
    const std::shared_ptr<ui::Button>& helpButton() const { return m_helpButton; }

    const std::vector<AbsentAppealInfo>& listData() const { return m_listData; }
    bool isAnswering() const { return m_answering; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 250; }

private:
    std::vector<AbsentAppealInfo> m_listData;
    std::shared_ptr<ui::ImageView> m_helpV;
    std::shared_ptr<ui::Button> m_helpButton;
    bool m_answering = false;
};

} // namespace kestro
