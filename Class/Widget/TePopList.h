#pragma once
// A modal chooser of one entry from a short list of texts: a white card in the middle of a dimmed
// full-screen layer, titled "选择社区", with a close button, a scrolling list whose chosen row
// carries a check mark, and a confirm button. Pressing a row hands its index to the caller's block
// and closes the chooser.

#include "Platform/UI/Button.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class TePopListCellDelegate {
public:
    virtual ~TePopListCellDelegate() = default;
    virtual void tepopListCellDidSelectIndexPath(const ui::IndexPath& indexPath) = 0;
};

class TePopListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TePopListCell";
    TePopListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<TePopListCell> cellWithTableView(ui::TableView& tableView);

    std::weak_ptr<TePopListCellDelegate> delegate;
    bool hasDelegate() const { return !delegate.expired(); }
    void configWithName(const std::string& name, bool selected, const ui::IndexPath& indexPath);
    void pressBtnClick();

    const std::shared_ptr<ui::Label>& nameL() const { return m_nameL; }
    const std::shared_ptr<ui::Button>& checkBtn() const { return m_checkBtn; }
    const std::shared_ptr<ui::Label>& line() const { return m_line; }
    const std::shared_ptr<ui::Button>& pressBtn() const { return m_pressBtn; }
    const ui::IndexPath& indexPath() const { return m_indexPath; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> m_nameL;
    std::shared_ptr<ui::Button> m_checkBtn;
    std::shared_ptr<ui::Label> m_line;
    std::shared_ptr<ui::Button> m_pressBtn;
    ui::IndexPath m_indexPath;
};

class TePopList : public ui::View {
public:
    using SelectBlock = std::function<void(int)>;
    TePopList(std::vector<std::string> datasource, SelectBlock block);

    // Puts the chooser on the key window / takes it off (after its 2 s fade).
    void show();
    void hide();
    // Moves the check mark to `index`; 0 is ignored.
    void selectIndex(int index);

    const std::vector<std::string>& datasource() const { return m_datasource; }
    int selectedIndex() const { return m_selectedIndex; }
    const SelectBlock& selecteblock() const { return m_block; }
    void setSelecteblock(SelectBlock block) { m_block = std::move(block); }

    const std::shared_ptr<ui::View>& bgView() const { return m_bgView; }
    const std::shared_ptr<ui::View>& headView() const { return m_headView; }
    const std::shared_ptr<ui::TableView>& tableview() const { return m_tableview; }
    const std::shared_ptr<ui::View>& footView() const { return m_footView; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<ui::Button>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<ui::Button>& confirmBtn() const { return m_confirmBtn; }

private:
    class ListSource;
    friend class ListSource;
    void rowPressed(const ui::IndexPath& indexPath);

    std::vector<std::string> m_datasource;
    int m_selectedIndex = 0;
    SelectBlock m_block;
    std::shared_ptr<ListSource> m_source;
    std::shared_ptr<ui::View> m_bgView;
    std::shared_ptr<ui::View> m_headView;
    std::shared_ptr<ui::TableView> m_tableview;
    std::shared_ptr<ui::View> m_footView;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_closeBtn;
    std::shared_ptr<ui::Button> m_confirmBtn;
};

} // namespace kestro
