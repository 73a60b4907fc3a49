/*
 * Builds a sideways pager with one screen-wide page for each picture and keeps the title in step
 * with the page at rest. All building happens once, in viewDidLoad, from the public images and
 * index, so both have to be set before the view loads. From then on the scroll view drives the
 * title: when a swipe comes to rest, its offset is turned back into a page number.
 */
#include "Class/Widget/YPImagePreviewController.h"

#include "Class/Category/UIViewExtension.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

namespace {
ui::Size screen()
{
    auto s = device::Environment::current().screenSize();
    return { s.width, s.height };
}
} // namespace

void YPImagePreviewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The order matters: createNav makes the label that showPage writes to, and createUI makes the
    // scroll view that addImagesToScrollView fills.
    createNav();
    createUI();
    addImagesToScrollView();
}

// The page counts from 1, unlike index: with index 0 and five pictures the title reads "1/5".
void YPImagePreviewController::showPage(int page)
{
    m_titleLabel->setText(core::formatString("%d/%d", { static_cast<long long>(page), static_cast<long long>(images.size()) }));
}

void YPImagePreviewController::createNav()
{
    view()->setBackgroundColor(ui::Color::black());
    m_titleLabel = ui::make<ui::Label>(ui::Rect { 0, 0, 100, 30 });
    m_titleLabel->textAlignment = ui::TextAlignment::Center;
    m_titleLabel->textColor = ui::Color::white();
    m_titleLabel->font = ui::Font::named("MarkerFelt-Wide", 20);
    showPage(index + 1);
    navigationItem().titleView = m_titleLabel;

    if (auto* nav = navigationController()) {
        auto bar = nav->navigationBar();
        bar->translucent = false;
        bar->barTintColor = ui::Color::rgb(34, 34, 34);
        bar->tintColor = ui::Color::white();
        bar->titleColor = ui::Color::white();
    }

    auto back = ui::make<ui::Button>(ui::Rect { 3, 0, 50, 44 }, ui::ButtonType::Custom);
    back->setImage(ui::Image::named("navi_back.png"));
    back->imageEdgeInsets = { 0, -5, 0, 0 };
    back->setTitle("返回");
    back->titleLabel()->font = ui::Font::system(15);
    back->onTouchUpInside = ui::weakly(*this, [](YPImagePreviewController& s) { s.popViewControllerAnimated(); });
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
}

void YPImagePreviewController::createUI()
{
    auto [W, H] = screen();
    m_scrollView = ui::make<ui::ScrollView>(view()->bounds());
    m_scrollView->setContentSize({ W * static_cast<double>(images.size()), H });
    m_scrollView->pagingEnabled = true;
    m_scrollView->setDelegate(core::sharedFrom(*this));
    // Opens on the chosen picture: index 2 on a screen 375 wide starts at offset 750. The title
    // already matches, since createNav set it from the same index.
    m_scrollView->setContentOffset({ index * W, 0 });
    view()->addSubview(m_scrollView);
}

void YPImagePreviewController::addImagesToScrollView()
{
    auto [W, H] = screen();
    for (size_t i = 0; i < images.size(); ++i) {
        auto iv = ui::make<ui::ImageView>(ui::Rect { double(i) * W, 0, W, 500 });
        iv->setImage(images[i]);
        // The 500 above is only a starting height. The scaled height replaces it, then the picture
        // is centred in the screen height less 64.
        setHeight(iv, setImageHeightWithImage(images[i]));
        setCenterY(iv, (H - 64) / 2);
        m_scrollView->addSubview(iv);
        m_imageViews.push_back(iv);
    }
}

double YPImagePreviewController::setImageHeightWithImage(const ui::ImagePtr& image)
{
    // A missing picture or one without width gets height 0, which avoids a null access and a
    // division by zero. Otherwise the proportions are kept: 1200 x 800 on a screen 375 wide gives
    // 800 * 375 / 1200 = 250.
    if (!image || image->size().width <= 0)
        return 0;
    return image->size().height * screen().width / image->size().width;
}

void YPImagePreviewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    // Offset 750 on a screen 375 wide is 2 whole pages, so the title shows page 3.
    showPage(static_cast<int>(std::floor(scrollView.contentOffset().x / screen().width)) + 1);
}

void YPImagePreviewController::popViewControllerAnimated()
{
    // The navigation controller this pager was presented in goes away with it.
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}

} // namespace kestro
