#pragma once
// Binding this phone to the signed-in account as its attendance device, and enrolling the user's face
// for the face check. Two panels: the device panel always, the face panel only while the school has
// the face check on (the device power check's "enable_face"). Each button offers its action only
// while nothing is bound yet; once bound it names what it is bound to and does nothing.

#include "Class/App/CPBaseViewController.h"
#include "Class/UI/Study/StudyRoutes.h"

#include <optional>

namespace kestro {

class BindDeviceAndIDViewController : public CPBaseViewController, public DJCameraViewControllerDelegate {
public:
    static constexpr int kTagBindDevice = 3001;
    static constexpr int kTagEnrolFace = 3002;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    void btnClickAction(ui::Button& button);
    void refreshDeviceBtn();
    void refreshFaceBtn();
    void sendGid(const std::string& gid) override;

    int hasPower() const { return m_hasPower; }
    const std::optional<std::string>& gidLocal() const { return m_gidLocal; }
    const std::shared_ptr<ui::View>& topBg() const { return m_topBg; }
    const std::shared_ptr<ui::View>& bottomBg() const { return m_bottomBg; }
    const std::shared_ptr<ui::Button>& bindDeviceBtn() const { return m_bindDeviceBtn; }
    const std::shared_ptr<ui::Button>& bindFaceBtn() const { return m_bindFaceBtn; }

private:
    // A panel at `top` with its logo, text and button; the button is returned.
    std::shared_ptr<ui::View> buildPanel(double top, const std::string& logo, const std::string& textKey,
        std::shared_ptr<ui::Button>& button);
    void bindDevice();
    void enrolFace();
    static void styleButton(ui::Button& button, const std::string& titleKey, bool offered, int tag);

    int m_hasPower = 0;
    std::optional<std::string> m_gidLocal;
    std::string m_deviceId;
    bool m_binding = false;
    std::shared_ptr<ui::View> m_topBg, m_bottomBg;
    std::shared_ptr<ui::Button> m_bindDeviceBtn, m_bindFaceBtn;
};

} // namespace kestro
