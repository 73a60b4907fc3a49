#pragma once
// Writing a topic for one column: a title (at most 60 UTF-16 units), a text (at most 800) and up to
// nine pictures. Publishing uploads every picture at once under one loading overlay, then sends the
// topic with the addresses in the order the pictures stand on the grid (a picture an earlier attempt
// uploaded is not uploaded again). One attempt runs at a time:
// replies of an earlier attempt change nothing, the button does nothing while an attempt runs, and
// once the topic is accepted the screen closes half a second later.

#include "Class/App/CPBaseViewController.h"
#include "Class/Widget/YPPhotosView.h"

#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TextView.h"

#include <optional>
#include <vector>

namespace kestro {

class PublishTopicController : public CPBaseViewController, public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxTitleUnits = 60;
    static constexpr size_t kMaxTextUnits = 800;
    static constexpr size_t kMaxPictures = 9;
    static constexpr double kJpegQuality = 0.15;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;

    void setPkType(std::string key) { pkType = std::move(key); }
    void setPkName(std::string name) { pkName = std::move(name); }
    std::string pkType;
    std::string pkName;

    // The grid's actions.
    void chooseImages();
    void picked(std::vector<ui::ImagePtr> images);
    void deleteImage(int index);
    void lookImage(int index);

    void textViewDidChange(ui::TextView& textView) override;
    void textViewDidEndEditing(ui::TextView& textView) override;

    const std::vector<ui::ImagePtr>& imgArr() const { return m_imgArr; }
    const std::shared_ptr<ui::TextView>& titleTV() const { return m_titleTV; }
    const std::shared_ptr<ui::TextView>& contentTV() const { return m_contentTV; }
    const std::shared_ptr<ui::Label>& placeholderFL() const { return m_placeholderFL; }
    const std::shared_ptr<ui::Label>& placeholderSL() const { return m_placeholderSL; }
    const std::shared_ptr<ui::Label>& textL() const { return m_textL; }
    const std::shared_ptr<YPPhotosView>& photosView() const { return m_photosView; }
    bool isPublishing() const { return m_publishing; }

private:
    void updatePlaceholders();
    void reloadGrid();
    void uploadPictures();
    void uploaded(unsigned attempt, size_t index, const std::string& address);
    void endAttempt();
    void requestUserActivityAddTopicInfo(const std::string& topicPic);

    std::vector<ui::ImagePtr> m_imgArr;
    // The current attempt's addresses, each at its picture's index.
    std::vector<std::optional<std::string>> m_imgStrArr;
    unsigned m_attempt = 0;
    bool m_publishing = false;
    bool m_published = false;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::shared_ptr<ui::TextView> m_titleTV, m_contentTV;
    std::shared_ptr<ui::Label> m_placeholderFL, m_placeholderSL, m_textL;
    std::shared_ptr<ui::View> m_lineFirstV;
    std::shared_ptr<YPPhotosView> m_photosView;

    // The address of each picture an attempt uploaded: a later attempt sends it again rather than
    // storing the same picture anew on the platform.
    std::vector<std::pair<ui::ImagePtr, std::string>> m_uploaded;
};

} // namespace kestro
