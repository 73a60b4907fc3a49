/*
 * Ties a day's log to the default company and hands it to the sign screen instead of sending it
 * itself. On load it asks for the company list and settles the company key. Submitting checks the
 * form and uploads the pictures. Once they are up, the text, key and joined picture addresses go
 * to the sign screen beneath, or to the one back led to if this screen was already left.
 */
#include "Class/UI/Practice/PublishLogController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/PracticeService.h"
#include "Class/UI/Practice/PracticeDetailController.h"

#include "Platform/UI/NavigationController.h"

namespace kestro {

void PublishLogController::viewDidLoad()
{
    PracticeLogForm::viewDidLoad();
    requestCompanies();
}

void PublishLogController::requestCompanies()
{
    request<PublishLogController>([](auto done) { CPHttpManager::getUserRollCallPracticeAddrsList(done); },
        { .ok =
                [](PublishLogController& s, const Reply& reply) {
                    auto list = reply.json().value("list", core::Value::array());
                    // Without companies the key stays unset and m_dataArray keeps its earlier
                    // value.
                    if (!list.is_array() || list.empty()) {
                        s.showToast(core::Value("你还没有实习单位，赶快去新增吧！"));
                        return;
                    }
                    s.m_dataArray = list;
                    auto stored = PracticeService::defaultCompany();
                    // A stored default that the server no longer lists is not used.
                    bool listed = false;
                    if (stored)
                        for (const auto& c : list)
                            listed = listed || core::textAt(c, "pk_exer_addrs") == stored->pk;
                    if (!stored || !listed) {
                        s.showToast(core::Value("你还没有设置默认的实习单位，赶快去设置吧"));
                        // The key is cleared along with the labels, so the log cannot carry a
                        // company the screen does not show.
                        s.m_addressL->setText("");
                        s.m_unitL->setText("");
                        s.m_pkaddr = "";
                        return;
                    }
                    s.m_addressL->setText(stored->addr);
                    s.m_unitL->setText(stored->unitName);
                    s.m_pkaddr = stored->pk;
                } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true });
}

void PublishLogController::submit()
{
    if (!endEditingAndCheck("亲，你最多上传9张图片"))
        return;
    uploadPictures();
}

void PublishLogController::picturesUploaded(const std::string& joined)
{
    if (isTakenOff()) {
        // Left by back while its pictures went up: the student sent the log as far as they know, so
        // it goes with the sign-out of the sign screen back led to.
        auto place = placeOfTelling();
        if (auto signScreen = std::dynamic_pointer_cast<PracticeDetailController>(place))
            signScreen->takeLeftLog({ m_textView->text(), m_pkaddr.value_or(""), joined });
        else
            tellOn(place, [](CPBaseViewController& s) { s.showToast(core::Value("日志需随实习签退一起提交")); });
        return;
    }
    auto* nav = navigationController();
    if (!nav)
        return;
    // The index size - 2 below is unsigned and would wrap with fewer than two screens; with three
    // screens it picks index 1, the one beneath.
    const auto& stack = nav->viewControllers();
    if (stack.size() < 2)
        return;
    // Only the sign screen can send a log (with its sign-out).
    auto signScreen = std::dynamic_pointer_cast<PracticeDetailController>(stack[stack.size() - 2]);
    if (!signScreen) {
        showToast(core::Value("日志需随实习签退一起提交"));
        return;
    }
    // The log is set before the pop, so the sign screen already holds it when it comes back into
    // view.
    signScreen->setS(3);
    signScreen->setArray2({ m_textView->text(), m_pkaddr.value_or(""), joined });
    nav->popViewController(true);
}

KESTRO_REGISTER_SCREEN(PublishLogController)

} // namespace kestro
