#pragma once
// The form the log writing and editing screens share: the log text (at most 800 UTF-16 units, cut
// on a character boundary), the picture grid (at most 9), the company address and name, and the
// upload of the pictures. Each picture on the grid keeps its own address once uploaded, so a new
// attempt after a failed upload sends only the pictures still without one, and the addresses go
// out in grid order, exactly one per picture.

#include "Class/App/CPBaseViewController.h"
#include "Class/Widget/YPPhotosView.h"

#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextView.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {
class Toolbar;
}

namespace kestro {

// A picture of the grid and its address on the server once it has one.
struct LogPicture {
    ui::ImagePtr image;
    std::optional<std::string> address;
};

class PracticeLogForm : public CPBaseViewController, public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxTextUnits = 800;
    static constexpr size_t kMaxPictures = 9;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // ui::TextViewDelegate
    void textViewDidChange(ui::TextView& textView) override;
    void textViewDidEndEditing(ui::TextView& textView) override;

    // The grid's actions.
    void addPictures();
    void picked(std::vector<ui::ImagePtr> images);
    void deletePicture(int index);
    void lookPicture(int index);

    const std::shared_ptr<ui::TextView>& textView() const { return m_textView; }
    const std::shared_ptr<ui::Label>& placeholderLabel() const { return m_placeholder; }
    const std::shared_ptr<YPPhotosView>& photosView() const { return m_photosView; }
    const std::shared_ptr<ui::Label>& addressLabel() const { return m_addressL; }
    const std::shared_ptr<ui::Label>& unitLabel() const { return m_unitL; }
    const std::vector<LogPicture>& pictures() const { return m_pictures; }

protected:
    // Above the keyboard while the log text is edited: a blank item and "Done", which ends editing.
    std::shared_ptr<ui::Toolbar> keyboardToolbar(double width);
    // What the subclass names and does.
    virtual std::string screenTitle() const = 0;
    virtual std::string submitTitle() const = 0;
    virtual void submit() = 0;
    // All pictures have their addresses (joined in grid order; "" without pictures).
    virtual void picturesUploaded(const std::string& joined) = 0;
    virtual double jpegQuality() const = 0;

    // Ends editing and checks what a log needs before it goes out (a text, an address, at most
    // kMaxPictures pictures), toasting the first miss; `tooManyText` names the picture limit.
    bool endEditingAndCheck(const char* tooManyText);
    // Uploads the pictures without an address; calls picturesUploaded() when every picture has one.
    void uploadPictures();
    void setPictures(std::vector<LogPicture> pictures);
    void relayout();
    void updatePlaceholder();

    std::vector<LogPicture> m_pictures;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::shared_ptr<ui::TextView> m_textView;
    std::shared_ptr<ui::Label> m_placeholder;
    std::shared_ptr<YPPhotosView> m_photosView;
    std::shared_ptr<ui::Label> m_addressCaption, m_addressL, m_unitCaption, m_unitL;

private:
    void rightClicked();
    int m_uploadsOut = 0;
    // Set while a round of uploads runs: one failure ends the round without a hand-over.
    bool m_uploadFailed = false;
};

} // namespace kestro
