#pragma once
// The admission details ("入学详情"): every admission item of the freshman with a done mark, and
// under the list a verdict: a reminder while a required item is not done, congratulations once
// every required item is.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/AdmissionModels.h"

#include <vector>

namespace kestro {

class AdmissionDetailController : public CPBaseTableViewController {
public:
    static constexpr const char* kMissingVerdict = "亲，有遗漏，请仔细检查一下还有哪个必选项没有办理！";
    static constexpr const char* kDoneVerdict = "亲，你已经顺利办完了入学手续，正式成为我们大家庭的一员了！";

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void requestSendUserRookiePersonItemInfo();
    void addToRequired();

    const std::vector<AdmissionDetailInfo>& items() const { return m_items; }
    const std::vector<AdmissionDetailInfo>& requiredArray() const { return m_requiredArray; }
    const std::shared_ptr<ui::Label>& tipL() const { return m_tipL; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_items.size()); }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }

private:
    std::vector<AdmissionDetailInfo> m_items;
    std::vector<AdmissionDetailInfo> m_requiredArray;
    std::shared_ptr<ui::View> m_bottomV;
    std::shared_ptr<ui::Label> m_tipL;
};

} // namespace kestro
