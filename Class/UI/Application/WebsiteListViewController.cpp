/*
 * Fetches a list of sites and shows them as a grid of tappable tiles. viewDidLoad starts the
 * request, whose success handler appends the entries to m_infoList and calls createButtons.
 * m_infoList and m_tiles run in parallel: tile i shows entry i, and a tap passes that index to
 * btnSelect to find the address.
 */
#include "Class/UI/Application/WebsiteListViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Application/AppResourceName.h"

#include "Platform/Core/Localization.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

// Positions count from 0, left to right and then down. On a 320-point screen c is 106, so position
// 4 is column 1 of row 1, at x = 106 and y = 106 + kBarHeight.
ui::Rect WebsiteListViewController::GridGeometry::tileFrame(size_t position) const
{
    double col = static_cast<double>(position % 3);
    double row = static_cast<double>(position / 3);
    return { col * c, row * c + kBarHeight, c, c };
}

// The icon is centred across the tile but has a third of the free height above it, which leaves
// room for the caption. With c = 106 and s = 40 it sits at x = 33, y = 22.
ui::Rect WebsiteListViewController::GridGeometry::iconFrame() const
{
    return { (c - s) / 2, (c - s) / 3, s, s };
}

WebsiteListViewController::GridGeometry WebsiteListViewController::gridGeometry(double screenWidth)
{
    // Rounding the side down keeps tile edges on whole points and three tiles within the width:
    // 320 gives 106, with 2 points left over on the right.
    return { std::floor(screenWidth / 3), screenWidth / 8 };
}

void WebsiteListViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    m_infoList.clear();
    requestUserSchoolBuildingsInfo();
}

void WebsiteListViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_SCHOOLDIRECT"));
    showBackButton();
    navBackgroundView()->setHidden(false);
}

void WebsiteListViewController::requestUserSchoolBuildingsInfo()
{
    request<WebsiteListViewController>([](auto done) { CPHttpManager::getUserSchoolBuildingsInfo(done); },
        { .ok = [](WebsiteListViewController& s, const Reply& reply) {
            auto buildings = reply.model<CollegeWebsiteInfoList>().buildings;
            // Appending leaves the earlier entries at their indexes, which the existing tiles and
            // their tap handlers rely on.
            s.m_infoList.insert(s.m_infoList.end(), buildings.begin(), buildings.end());
            s.createButtons();
        } },
        { .otherState = OtherState::Ignored });
}

void WebsiteListViewController::createButtons()
{
    auto geometry = gridGeometry(screenWidth());
    // Starts after the tiles already made, so a repeated call adds only what is new: with 6 tiles
    // and 8 entries it builds tiles 6 and 7.
    for (size_t i = m_tiles.size(); i < m_infoList.size(); ++i) {
        const auto& site = m_infoList[i];
        auto tile = std::make_shared<ui::View>(geometry.tileFrame(i));
        tile->setBackgroundColor(ui::Color::white());
        tile->setTag(static_cast<int>(i));
        tile->accessibilityIdentifier = "site_" + std::to_string(i);
        int tag = static_cast<int>(i);
        tile->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
            ui::weakly(*this, [tag](WebsiteListViewController& s, ui::GestureRecognizer&) { s.btnSelect(tag); })));

        auto icon = std::make_shared<ui::ImageView>(geometry.iconFrame());
        icon->setBackgroundColor(ui::Color::clear());
        // With touches off on the icon, a tap there lands on the tile that holds the recogniser.
        icon->setUserInteractionEnabled(false);
        icon->setClipsToBounds(true);
        if (isWebAddress(site.build_icon))
            icon->setImageWithURL(site.build_icon, ui::Image::named("mrtx_b"));
        else
            icon->setImage(ui::Image::named("mrtx_b"));
        tile->addSubview(icon);

        auto caption = std::make_shared<ui::Label>();
        caption->font = ui::Font::system(12);
        caption->textColor = ui::Color::rgb(170, 170, 170);
        caption->textAlignment = ui::TextAlignment::Center;
        caption->setBackgroundColor(ui::Color::clear());
        caption->setText(site.build_name);
        auto size = gfx::sizeOfText(site.build_name, caption->font);
        // The label is as wide as its text and centred by its frame: a 60-point caption in a
        // 106-point tile starts at x = 23.
        caption->setFrame({ (geometry.c - size.width) / 2, icon->maxY() + 5, size.width, size.height });
        tile->addSubview(caption);

        view()->addSubview(tile);
        m_tiles.push_back(tile);
    }
}

void WebsiteListViewController::btnSelect(int tag)
{
    // The size is cast to int so that the comparison stays signed; a tag outside the list does
    // nothing.
    if (tag < 0 || tag >= static_cast<int>(m_infoList.size()))
        return;
    // The browser opens web sites only: any other scheme in a server text is not followed.
    const std::string& url = m_infoList[tag].build_url;
    if (isWebAddress(url))
        ui::Application::shared().openURL(url);
}

KESTRO_REGISTER_SCREEN(WebsiteListViewController)

} // namespace kestro
