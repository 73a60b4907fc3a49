/*
 * Builds a plain compose screen of two buttons and two labels, and sends both answers through
 * finish(), which logs the composition before it tells the delegate. The log is one process-wide
 * list shared by all composers, so records() spans instances until resetRecords() empties it. The
 * labels are filled once, in viewDidLoad(); recipients or a subject set later reach the log but
 * not the screen.
 */
#include "Platform/UI/MailComposeViewController.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

namespace ui {

namespace {
std::vector<MailRecord>& mailLog()
{
    static std::vector<MailRecord> records;
    return records;
}

// The separator goes in only once out holds text, so {"a", "b"} gives "a, b" and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : ", ") + p;
    return out;
}
} // namespace

bool MailComposeViewController::canSendMail()
{
    return device::Environment::current().canSendMail();
}

void MailComposeViewController::finish(MailComposeResult result)
{
    mailLog().push_back({ m_recipients, m_subject, m_body, result });
    // The delegate may release the last owner of this composer during the call; this reference
    // keeps *this alive until finish() returns.
    auto keep = shared_from_this();
    if (auto d = m_mailComposeDelegate.lock())
        d->mailComposeControllerDidFinish(*this, result);
}

void MailComposeViewController::viewDidLoad()
{
    auto v = view();
    v->setBackgroundColor(Color::white());
    double w = v->width();
    auto self = core::sharedFrom(*this);
    auto cancel = make<Button>(Rect { 0, 20, 80, 44 });
    cancel->setTitle("取消");
    cancel->setTitleColor(Color::rgb(0, 122, 255));
    cancel->onTouchUpInside = weakly(self, [](MailComposeViewController& s) { s.finish(MailComposeResult::Cancelled); });
    auto send = make<Button>(Rect { w - 80, 20, 80, 44 });
    send->setTitle("发送");
    send->setTitleColor(Color::rgb(0, 122, 255));
    send->onTouchUpInside = weakly(self, [](MailComposeViewController& s) { s.finish(MailComposeResult::Sent); });
    auto to = make<Label>(Rect { 15, 64, w - 30, 44 });
    to->setText(joined(m_recipients));
    auto subject = make<Label>(Rect { 15, 108, w - 30, 44 });
    subject->setText(m_subject);
    v->addSubview(cancel);
    v->addSubview(send);
    v->addSubview(to);
    v->addSubview(subject);
}

const std::vector<MailRecord>& MailComposeViewController::records() { return mailLog(); }
void MailComposeViewController::resetRecords() { mailLog().clear(); }

} // namespace ui
