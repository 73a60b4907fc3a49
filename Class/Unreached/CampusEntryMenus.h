#pragma once
// Two one-row menus of the same build: a titled list whose row (icon, caption, arrow) opens a
// screen of the apps area: the college websites, or the campus topics.

#include "Class/App/CPBaseTableViewController.h"

#include <string>
#include <vector>

namespace kestro {

class CampusEntryMenu : public CPBaseTableViewController {
public:
    void layoutNavigationBar() override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 72; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

protected:
    virtual std::string menuTitle() const = 0;
    virtual std::vector<std::string> iconNames() const = 0;
    virtual std::vector<std::string> captions() const = 0;
    // The class name of the screen a row opens (made through the screen registry).
    virtual std::string targetScreen() const = 0;
};

class SchoolSurveyController : public CampusEntryMenu {
protected:
    std::string menuTitle() const override { return "校园直达"; }
    std::vector<std::string> iconNames() const override { return { "iconfont-wangluo-copy" }; }
    std::vector<std::string> captions() const override { return { "校网直达" }; }
    std::string targetScreen() const override { return "WebsiteListViewController"; }
};

class CompusCommunityController : public CampusEntryMenu {
protected:
    std::string menuTitle() const override { return "校园社区"; }
    std::vector<std::string> iconNames() const override { return { "iconfont-luntan" }; }
    std::vector<std::string> captions() const override { return { "校园话题" }; }
    std::string targetScreen() const override { return "SchoolTopicListController"; }
};

} // namespace kestro
