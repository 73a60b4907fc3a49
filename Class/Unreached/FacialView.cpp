/*
 * Shows a paged grid of emoji buttons with a delete and a send button on the last page. The
 * constructor takes the face list and sizes the content, and loadFacialView then creates the
 * buttons. Each face button's tag is its index in m_faces, which selected uses to find the text
 * for the delegate.
 */
#include "Unreached/FacialView.h"

#include "Platform/Core/Localization.h"
#include "Platform/Gfx/Image.h"

namespace kestro {

namespace {

// Writes the four-byte UTF-8 form only, so the code point must be from 0x10000 to 0x10FFFF. For
// example, 0x1F600 becomes F0 9F 98 80.
std::string utf8(char32_t c)
{
    std::string s;
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

} // namespace

std::vector<std::string> Emoji::allEmoji()
{
    std::vector<std::string> out;
    for (char32_t c = 0x1F600; c <= 0x1F64F; ++c)
        if (c < 0x1F641 || c > 0x1F644)
            out.push_back(utf8(c));
    return out;
}

FacialView::FacialView(ui::Rect frame)
    : ui::ScrollView(frame)
    , m_faces(Emoji::allEmoji())
{
    pagingEnabled = true;
    showsHorizontalScrollIndicator = false;
    showsVerticalScrollIndicator = false;
    setContentSize({ bounds().width() * pageCount(), bounds().height() });
    accessibilityIdentifier = "facialView";
}

// Both arguments are ignored; cell sizes come from the frame at the time of the call. Each call
// adds a full set of buttons and removes none, so it should run once, after the view has its size.
void FacialView::loadFacialView(int, ui::Size)
{
    double w = frame().width() / 8, h = frame().height() / 4, page = bounds().width();
    int lastPage = static_cast<int>(m_faces.size()) / kPerPage;
    for (size_t i = 0; i < m_faces.size(); ++i) {
        // The column comes from the overall index and the row from the index within the page, so
        // kPerPage must be a multiple of 8 for pages to start at column 0. In a view 320 wide,
        // index 10 on the first page lands in row 1, column 2, at x = 80.
        int p = static_cast<int>(i) / kPerPage, row = static_cast<int>(i % kPerPage) / 8, column = static_cast<int>(i % 8);
        auto b = std::make_shared<ui::Button>(ui::Rect { column * w + p * page, row * h, w, h });
        b->setBackgroundColor(ui::Color::clear());
        b->titleLabel()->font = ui::Font::named("AppleColorEmoji", 29);
        b->setTitle(m_faces[i]);
        b->setTag(static_cast<int>(i));
        ui::Button* raw = b.get();
        // The handler lives on the button, so it holds a raw pointer; a shared one would make the
        // button own itself.
        b->onTouchUpInside = [this, raw] { selected(*raw); };
        addSubview(b);
    }
    m_delete = std::make_shared<ui::Button>(ui::Rect { 7 * w + lastPage * page, 3 * h, w, h });
    m_delete->setBackgroundColor(ui::Color::clear());
    m_delete->setImage(ui::Image::named("faceDelete"));
    m_delete->setTag(kDeleteTag);
    m_delete->accessibilityIdentifier = "faceDelete";
    ui::Button* del = m_delete.get();
    m_delete->onTouchUpInside = [this, del] { selected(*del); };
    addSubview(m_delete);
    // The extra 10 points of width extend to the left. With w = 40 the button runs from 230 to 280
    // within its page, ending where delete begins.
    m_send = std::make_shared<ui::Button>(ui::Rect { 6 * w - 10 + lastPage * page, 3 * h + 5, w + 10, h - 10 });
    m_send->setTitle(core::L("CP_SEND"));
    m_send->setTitleColor(ui::Color::white());
    m_send->setBackgroundColor(ui::Color::rgb(10, 82, 104));
    m_send->accessibilityIdentifier = "faceSend";
    m_send->onTouchUpInside = [this] { sendAction(); };
    addSubview(m_send);
}

void FacialView::selected(const ui::Button& button)
{
    auto d = myDelegate.lock();
    if (!d)
        return;
    // Delete is tested first and shares this handler with the faces, so kDeleteTag must lie
    // outside the range of face indices.
    if (button.tag() == kDeleteTag) {
        d->deleteSelected(nullptr);
        return;
    }
    if (button.tag() >= 0 && static_cast<size_t>(button.tag()) < m_faces.size())
        d->selectedFacialView(m_faces[static_cast<size_t>(button.tag())]);
}

// The send button is given no tag, so it reports here and not through selected.
void FacialView::sendAction()
{
    if (auto d = myDelegate.lock())
        d->sendFace();
}

} // namespace kestro
