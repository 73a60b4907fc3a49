#pragma once
// The members of a class group, four to a row with their pictures and names, under a head that counts
// them. A member opens their profile, friend or not.

#include "App/CPBaseViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/CollectionView.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

#include <string>

namespace kestro {

class QunDetailCollectionCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QunDetailCollectionCell";

    explicit QunDetailCollectionCell(ui::Rect frame = {});

    const std::shared_ptr<ui::ImageView>& iconImageView() const { return m_iconImageView; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return m_nameLabel; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> m_iconImageView;
    std::shared_ptr<ui::Label> m_nameLabel;
};

class QunDetailListController : public CPBaseViewController,
                                public ui::CollectionViewDataSource,
                                public ui::CollectionViewDelegate {
public:
    static constexpr double kHeadHeight = 30;

    QunDetailListController();

    // The group's messaging id and the title; set by the opener.
    std::string groupId;
    std::string groupName;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Asks the server for the group's members.
    void requestData();

    const core::Value& listData() const { return m_listData; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return m_collectionView; }
    const std::shared_ptr<ui::Button>& countBtn() const { return m_countBtn; }
    const std::shared_ptr<ui::Label>& totalCountL() const { return m_totalCountL; }

    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override;
    ui::CollectionViewCellPtr collectionViewCellForItemAtIndexPath(ui::CollectionView& collectionView, const ui::IndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView& collectionView, const ui::IndexPath& indexPath) override;

private:
    core::Value m_listData = core::Value::array();
    std::shared_ptr<ui::View> m_headV;
    std::shared_ptr<ui::Button> m_countBtn;
    std::shared_ptr<ui::Label> m_totalCountL;
    std::shared_ptr<ui::CollectionView> m_collectionView;
};

} // namespace kestro
