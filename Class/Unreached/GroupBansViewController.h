#pragma once
// The ban list of one messaging group as a grid of pictures with names, five to a row (60 x 60 each,
// one slot more than the names). A long press puts the grid into editing, where each name but the
// user's own shows a delete control that takes it off the list; a tap ends editing. Leaving after a
// removal was asked posts "GroupBansChanged". No screen of the app opens it.

#include "App/CPBaseViewController.h"
#include "Platform/Services/IM/Types.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

inline constexpr const char* kGroupBansChangedNotification = "GroupBansChanged";

// A picture with a remark under it and, while editing, a delete control in its corner.
class ContactView : public ui::View {
public:
    ContactView(ui::Rect frame, int index, ui::ImagePtr image, std::string remark);
    int index() const { return m_index; }
    const std::string& remark() const { return m_remark; }
    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    std::function<void(int index)> deleteBlock;
    const std::shared_ptr<ui::Button>& deleteButton() const { return m_delete; }

private:
    int m_index;
    std::string m_remark;
    bool m_editing = false;
    std::shared_ptr<ui::Button> m_delete;
};

class GroupBansViewController : public CPBaseViewController {
public:
    static constexpr double kCell = 60;
    static constexpr int kColumns = 5;

    GroupBansViewController() = default;
    explicit GroupBansViewController(im::Group group);
    static std::shared_ptr<GroupBansViewController> initWithGroup(const im::Group& group)
    {
        return std::make_shared<GroupBansViewController>(group);
    }

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override { back(); }

    void back();
    void fetchGroupBans();
    void refreshScrollView();
    void setScrollViewEditing(bool editing);
    void removeBanAtIndex(int index);

    const im::Group& group() const { return m_group; }
    const std::vector<std::string>& bans() const { return m_bans; }
    bool isUpdate() const { return m_isUpdate; }
    bool isEditing() const { return m_isEditing; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    std::vector<std::shared_ptr<ContactView>> contactViews() const;

private:
    im::Group m_group;
    std::vector<std::string> m_bans;
    bool m_isUpdate = false;
    bool m_isEditing = false;
    std::shared_ptr<ui::ScrollView> m_scrollView;
};

} // namespace kestro
