#pragma once
// The sign records made without a network that wait for their upload, read once when the screen
// loads. Its button hands them to an upload flow (LessonSignFlow), which sends them one after another
// and clears the flag of each accepted part. When every request was accepted the screen says so and closes
// a second later; otherwise it says how many failed and lists what still waits.

#include "App/CPBaseTableViewController.h"
#include "Class/Service/LessonSignFlow.h"

namespace kestro {

class OffLineSignViewController : public CPBaseTableViewController {
public:
    static constexpr double kRowHeight = 155;

    OffLineSignViewController() = default;
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // The upload.
    void clickRightBarButton() override;
    void showNoDataView();
    // Once after the lesson database was found unreadable and kept aside: says that the offline
    // records could not be read and under which name the file is kept; with no name, that signs
    // waiting for upload were lost from it; once after signs it lost were put back from the list kept
    // beside it: says how many are back for the upload; once when another program holds the file
    // locked: says they cannot be read now; once while signs wait that the file cannot give now (it
    // cannot be opened or written): says how many, kept for a later upload. The study tab asks
    // whenever it appears, this screen when it reads.
    static void tellOfUnreadableRecords();

    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<ui::Label>& noDataLabel() const { return m_noDataLabel; }
    const std::shared_ptr<LessonSignFlow>& uploadFlow() const { return m_upload; }

private:
    void loadRows();
    void uploadChanged(const LessonSignFlow& flow);
    std::shared_ptr<ui::Label> m_noDataLabel;
    std::shared_ptr<LessonSignFlow> m_upload;
};

} // namespace kestro
