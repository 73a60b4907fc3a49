#pragma once
// The mail composer: a modal screen with recipients, a subject and a body, which the person sends or
// cancels. The simulated device decides whether mail can be sent at all (canSendMail); an app must
// not present a composer when it cannot. Every finished composition is recorded, so tests and
// scripts can read what would have been sent.

#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class MailComposeViewController;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult) { }
};

struct MailRecord {
    std::vector<std::string> recipients;
    std::string subject;
    std::string body;
    MailComposeResult result = MailComposeResult::Cancelled;
};

class MailComposeViewController : public ViewController {
public:
    static bool canSendMail();

    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) { m_mailComposeDelegate = std::move(delegate); }
    void setToRecipients(std::vector<std::string> recipients) { m_recipients = std::move(recipients); }
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    void setMessageBody(std::string body) { m_body = std::move(body); }
    const std::vector<std::string>& toRecipients() const { return m_recipients; }
    const std::string& subject() const { return m_subject; }
    const std::string& messageBody() const { return m_body; }

    // The person's answer: recorded, then the delegate is told (it dismisses the composer).
    void finish(MailComposeResult result);

    void viewDidLoad() override;

    // Compositions finished since the last reset.
    static const std::vector<MailRecord>& records();
    static void resetRecords();

private:
    std::weak_ptr<MailComposeViewControllerDelegate> m_mailComposeDelegate;
    std::vector<std::string> m_recipients;
    std::string m_subject;
    std::string m_body;
};

} // namespace ui
