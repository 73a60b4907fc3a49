#pragma once
// The floating action menu: a dark bar sticking out of the right edge of a tab screen with the user's
// round head picture and a title. A tap on the head slides it open to the left and shows its item
// buttons; a tap on an item is reported to the host (the delegate), which closes the menu. The menu
// acts on nothing itself.
//
//   configuration 0 (study tab):    sign in, sign out, leave
//   configuration 1 (no screen):    sign in, headline, add friend
//   configuration 2 (messages tab): headline, add friend
//
// Hosts make it with the frame (0, 0, 290, 50), centre it at (screen width + 60, 200) so its left 85
// points show, call updateUserheader() each time their screen appears and close it when it goes.

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <memory>
#include <vector>

namespace kestro {

class ClassListRightBtnDelegate {
public:
    virtual ~ClassListRightBtnDelegate() = default;
    virtual void classListRightBtnDidClickOpen() = 0;
    virtual void classListRightBtnDidClickClose() = 0;
    // The index of the chosen item, 0 for the first.
    virtual void classListRightBtnDidClickBtnWithTag(int index) = 0;
};

class ClassListRightBtn : public ui::View {
public:
    static constexpr int kFirstItemTag = 123;

    explicit ClassListRightBtn(ui::Rect frame = {});

    // Builds configuration 0, 1 or 2 (any other value builds nothing more).
    void configView(int style);
    int style() const { return m_style; }

    bool isOpen() const { return m_isOpen; }
    // Slides open (0.2 s, to the left by the configuration's slide) or closed (0.1 s, back).
    void setIsOpen(bool open);
    // The head's tap and the close button.
    void showMenu();
    void hideMenu();
    // An item's tap: reports to the delegate.
    void btnClick(int tag);
    // The head picture of the cached user detail, with the letter avatar of the user's name while
    // it loads or when there is none.
    void updateUserheader();

    std::weak_ptr<ClassListRightBtnDelegate> delegate;

    const std::vector<std::shared_ptr<ui::Button>>& btns() const { return m_btns; }
    const std::shared_ptr<ui::View>& bgView() const { return m_bgView; }
    const std::shared_ptr<ui::ImageView>& headerView() const { return m_headerView; }
    const std::shared_ptr<ui::Label>& titleName() const { return m_titleName; }
    const std::shared_ptr<ui::Button>& closeButton() const { return m_closeButton; }
    // How far the bar slides to the left when opening.
    double slideDistance() const { return m_style == 2 ? 150 : 190; }

private:
    bool m_isOpen = false;
    int m_style = -1;
    std::vector<std::shared_ptr<ui::Button>> m_btns;
    std::shared_ptr<ui::View> m_bgView;
    std::shared_ptr<ui::ImageView> m_headerView;
    std::shared_ptr<ui::Label> m_titleName;
    std::shared_ptr<ui::Button> m_closeButton;
};

} // namespace kestro
