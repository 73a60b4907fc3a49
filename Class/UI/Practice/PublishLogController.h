#pragma once
// Writing the day's internship log. The log belongs to the default company (when the server still
// lists it); its pictures are uploaded and the log is handed to the sign screen beneath, which
// sends it with the sign-out.

#include "Class/UI/Practice/PracticeLogForm.h"

namespace kestro {

class PublishLogController : public PracticeLogForm {
public:
    void viewDidLoad() override;

    const core::Value& dataArray() const { return m_dataArray; }
    const std::optional<std::string>& pkaddr() const { return m_pkaddr; }

protected:
    std::string screenTitle() const override { return "发日志"; }
    std::string submitTitle() const override { return "发布"; }
    void clickRightBarButton() override { submit(); }
    void submit() override;
    void picturesUploaded(const std::string& joined) override;
    double jpegQuality() const override { return 0.15; }

private:
    void requestCompanies();
    core::Value m_dataArray = core::Value::array();
    std::optional<std::string> m_pkaddr;
};

} // namespace kestro
