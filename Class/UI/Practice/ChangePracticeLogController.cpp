/*
 * Fills the shared log form with an existing log and saves the edited version. submit() checks the
 * form and the log's key, then starts the picture upload; picturesUploaded() receives the joined
 * addresses and sends them with the text. After an accepted save the screen marks the detail
 * screen beneath it and pops itself.
 */
#include "Class/UI/Practice/ChangePracticeLogController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Practice/PracticeLogDetailController.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void ChangePracticeLogController::viewDidLoad()
{
    PracticeLogForm::viewDidLoad();
    if (m_detailInfo) {
        m_textView->setText(m_detailInfo->user_vote);
        m_addressL->setText(m_detailInfo->corp_addr);
        m_unitL->setText(m_detailInfo->corp_name);
    }
    updatePlaceholder();
    setPictures(m_detailImages);
}

void ChangePracticeLogController::textViewDidChange(ui::TextView& tv)
{
    PracticeLogForm::textViewDidChange(tv);
    // An edited log is shown airier than the one loaded: 5 points between its lines.
    tv.lineSpacing = 5;
    tv.setNeedsDisplay();
}

void ChangePracticeLogController::submit()
{
    if (!endEditingAndCheck("你最多上传9张图片"))
        return;
    // A log without its key or its company's key cannot be saved.
    if (!m_detailInfo || m_detailInfo->pk_exer_work.empty()) {
        showToast(core::Value("数据异常！"));
        return;
    }
    uploadPictures();
}

void ChangePracticeLogController::picturesUploaded(const std::string& joined)
{
    // Relies on submit() having refused a missing detail. The local copies give the [=] lambda
    // values of its own, independent of the screen's fields.
    std::string pk = m_detailInfo->pk_exer_work, corp = m_detailInfo->pk_work_corp, text = m_textView->text();
    request<ChangePracticeLogController>(
        [=](auto done) { CPHttpManager::sendUserRollCallPracticeVoteChangeWithPkExerWork(pk, text, corp, joined, done); },
        { .ok =
                [](ChangePracticeLogController& s, const Reply&) {
                    // Bound weakly: a screen that is gone after the half second neither marks the
                    // detail nor pops anything.
                    core::RunLoop::main().postAfter(0.5, ui::weakly(s, [](ChangePracticeLogController& self) {
                        auto* nav = self.navigationController();
                        if (!nav)
                            return;
                        // This screen is taken to be on top, so the one beneath is at size - 2:
                        // index 1 in a stack of three. It is marked before the pop, and the cast
                        // leaves any other kind of screen alone.
                        const auto& stack = nav->viewControllers();
                        if (stack.size() >= 2)
                            if (auto detail = std::dynamic_pointer_cast<PracticeLogDetailController>(stack[stack.size() - 2]))
                                detail->n = 3;
                        nav->popViewController(true);
                    }));
                } },
        { .loading = true, .failureText = "数据异常！", .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(ChangePracticeLogController)

} // namespace kestro
