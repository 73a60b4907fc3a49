#pragma once
// Editing a daily log's text and pictures; the company stays the log's own. A saved change sends
// the log detail beneath back to the server for the new log (n = 3).

#include "Class/Service/PracticeModels.h"
#include "Class/UI/Practice/PracticeLogForm.h"

namespace kestro {

class ChangePracticeLogController : public PracticeLogForm {
public:
    void setDetailInfo(std::optional<PracticeVoteDetailInfo> info) { m_detailInfo = std::move(info); }
    // The log's pictures as the detail screen shows them; one it could not load keeps its address.
    void setDetailImages(std::vector<LogPicture> pictures) { m_detailImages = std::move(pictures); }

    void viewDidLoad() override;
    void textViewDidChange(ui::TextView& textView) override;

protected:
    std::string screenTitle() const override { return "修改日志"; }
    std::string submitTitle() const override { return "完成"; }
    void clickRightBarButton() override { submit(); }
    void submit() override;
    void picturesUploaded(const std::string& joined) override;
    double jpegQuality() const override { return 0.3; }

private:
    std::optional<PracticeVoteDetailInfo> m_detailInfo;
    std::vector<LogPicture> m_detailImages;
};

} // namespace kestro
