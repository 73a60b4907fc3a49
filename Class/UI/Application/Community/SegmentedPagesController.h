#pragma once
// A screen of child screens shown as tabs: a 44-point bar of titles under the screen's own bar (it
// scrolls sideways when the titles cannot all fit whole), the children's views paged sideways under it. A tap on a title or a swipe selects a tab; the index of
// the selected tab is kept and selectedIndexChanged() is called after every change. A child's view
// loads when its tab first comes into view, so a tab never shown asks nothing.
//
//     addPage(std::make_shared<Page>(), "标题");   // in order, then
//     titleFont = ui::Font::system(14); showUnderline = true; reloadTitles();

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/ScrollView.h"

#include <vector>

namespace kestro {

class SegmentedPagesController : public CPBaseViewController, public ui::ScrollViewDelegate {
public:
    static constexpr double kTitleBarHeight = 44;

    void viewDidLoad() override;

    // Adds a child as the next tab (its view is placed when the tab first comes into view).
    void addPage(std::shared_ptr<ui::ViewController> child, std::string title);
    // Draws the title bar again from the children and the settings below.
    void reloadTitles();
    // Selects a tab as a tap on its title does.
    void selectTab(int index);

    int selectedIndex() const { return m_selected; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    std::shared_ptr<ui::ViewController> page(int index) const;
    bool isPlaced(int index) const;

    // Look of the title bar.
    ui::Font titleFont = ui::Font::system(15);
    double titleMargin = 20;
    ui::Color titleColor = ui::Color::black();
    ui::Color selectedTitleColor = ui::Color::rgb(0, 201, 69);
    bool showUnderline = false;
    double underlineWidth = 0; // 0: the title's width
    double underlineHeight = 2;
    ui::Color underlineColor = ui::Color::rgb(0, 201, 69);

    const std::vector<std::shared_ptr<ui::Button>>& titleButtons() const { return m_titleButtons; }
    const std::shared_ptr<ui::View>& underline() const { return m_underline; }
    const std::shared_ptr<ui::ScrollView>& titleBar() const { return m_titleBar; }
    const std::shared_ptr<ui::ScrollView>& pagesView() const { return m_pagesView; }

    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    std::vector<std::shared_ptr<ui::ViewController>> appearanceChildren() const override;

protected:
    // After each change of the selected tab.
    virtual void selectedIndexChanged(int index) { (void)index; }

private:
    struct Page {
        std::shared_ptr<ui::ViewController> child;
        std::string title;
        bool placed = false;
    };
    void place(int index);
    void select(int index, bool moveContent);

    std::vector<Page> m_pages;
    std::shared_ptr<ui::ScrollView> m_titleBar;
    std::shared_ptr<ui::View> m_underline;
    std::vector<std::shared_ptr<ui::Button>> m_titleButtons;
    std::shared_ptr<ui::ScrollView> m_pagesView;
    int m_selected = 0;
};

} // namespace kestro
