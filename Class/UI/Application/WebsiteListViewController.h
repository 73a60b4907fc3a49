#pragma once
// The college websites: a grid of tiles (icon and name) of the sites the server lists, three to a
// row under the bar; a tap opens the site in the phone's browser (http and https addresses only).

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/CommunityModels.h"

#include <vector>

namespace kestro {

class WebsiteListViewController : public CPBaseViewController {
public:
    // Tile side c = floor(W / 3) and icon side s = W / 8 on a screen of width W.
    struct GridGeometry {
        double c = 0;
        double s = 0;
        ui::Rect tileFrame(size_t position) const;
        ui::Rect iconFrame() const;
    };
    static GridGeometry gridGeometry(double screenWidth);

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void requestUserSchoolBuildingsInfo();
    void createButtons();
    void btnSelect(int tag);

    const std::vector<CollegeWebsiteInfo>& infoList() const { return m_infoList; }
    const std::vector<std::shared_ptr<ui::View>>& tiles() const { return m_tiles; }

private:
    std::vector<CollegeWebsiteInfo> m_infoList;
    std::vector<std::shared_ptr<ui::View>> m_tiles;
};

} // namespace kestro
