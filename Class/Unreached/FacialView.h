#pragma once
// The emoji panel of a chat input bar: 76 emoji in pages of 32 (4 rows of 8) that scroll sideways a
// page at a time, with a delete key and a send key in the last row of the last page. Taps go to the
// delegate. No screen of the app shows it (the chat bar has its own emoji keyboard).

#include "Platform/UI/Button.h"
#include "Platform/UI/ScrollView.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class Emoji {
public:
    // U+1F600 to U+1F64F in code-point order, without U+1F641 to U+1F644: 76 texts.
    static std::vector<std::string> allEmoji();
};

class FacialViewDelegate {
public:
    virtual ~FacialViewDelegate() = default;
    virtual void selectedFacialView(const std::string& emoji) { (void)emoji; }
    virtual void deleteSelected(const std::string* nothing) { (void)nothing; }
    virtual void sendFace() { }
};

class FacialView : public ui::ScrollView {
public:
    static constexpr int kPerPage = 32;
    static constexpr int kDeleteTag = 10000;

    explicit FacialView(ui::Rect frame);

    const std::vector<std::string>& faces() const { return m_faces; }
    std::weak_ptr<FacialViewDelegate> myDelegate;
    int pageCount() const { return static_cast<int>(m_faces.size()) / kPerPage + 1; }

    // Builds the keys (the arguments are not read: the view measures itself).
    void loadFacialView(int page, ui::Size size);
    void selected(const ui::Button& button);
    void sendAction();
    const std::shared_ptr<ui::Button>& sendButton() const { return m_send; }
    const std::shared_ptr<ui::Button>& deleteButton() const { return m_delete; }

private:
    std::vector<std::string> m_faces;
    std::shared_ptr<ui::Button> m_send;
    std::shared_ptr<ui::Button> m_delete;
};

} // namespace kestro
