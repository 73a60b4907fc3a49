#pragma once
// Reporting a topic: one of six reasons (tapping the chosen one again clears it), an explanation of
// at most 140 UTF-16 units with its counter (required for "其他"), and the submit button. The screen
// closes one second after the server accepts the report; a second tap while a report is out sends
// nothing.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Widget/EWTextView.h"

#include "Platform/UI/KeyboardAvoidingScrollView.h"

#include <vector>

namespace kestro {

class ReportViewController : public CPBaseTableViewController, public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxExplanationUnits = 140;
    static constexpr long long kOther = 5;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void setPkTopic(std::string key) { pkTopic = std::move(key); }
    std::string pkTopic;

    void sendReportMsg();
    static const std::vector<std::string>& reasons();

    long long selectedIndex = -1;
    const std::shared_ptr<EWTextView>& explanation() const { return m_textView; }
    const std::shared_ptr<ui::Label>& counter() const { return m_counter; }
    const std::shared_ptr<ui::Button>& submitButton() const { return m_submit; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool) override;

    bool textViewShouldChangeText(ui::TextView& textView, ui::Range range, const std::string& replacement) override;
    void textViewDidChange(ui::TextView& textView) override;

private:
    void showCount(size_t units);
    void requestUserActivityReportTopicInfo(const std::string& topic, const std::string& type, const std::string& value);

    bool m_sending = false;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::shared_ptr<EWTextView> m_textView;
    std::shared_ptr<ui::Label> m_counter;
    std::shared_ptr<ui::Button> m_submit;
};

} // namespace kestro
