/*
 * Adapts the inherited chat screen by overriding its hooks and leaving the rest to the base class.
 * Recorded and picked movies meet in sendVideo, which probes the file and passes a message body to
 * sendVideoMessage; picked ones go through convert2Mp4 first. viewDidLoad ties notifications to
 * the methods that serve them. The stored kIsShowPickerKey flag is raised before a picker is asked
 * for and lowered when the screen appears or a picked movie arrives.
 */
#include "Unreached/CPHelperChatController.h"

#include "App/ScreenRegistry.h"
#include "Unreached/ImagePickerViewController.h"
#include "UI/Message/ChatSendHelper.h"
#include "UI/Message/MessageRoutes.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Audio.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Media/Video.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/MoviePlayer.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>
#include <filesystem>

namespace kestro {

namespace {

std::string pathFromURL(const std::string& url)
{
    return url.rfind("file://", 0) == 0 ? url.substr(7) : url;
}

// The first picture of a movie, upright, as a JPEG beside it; "" when it cannot be made.
std::string writeThumbnail(const std::string& moviePath)
{
    media::VideoReader reader;
    if (!reader.open(moviePath))
        return {};
    auto frame = reader.next();
    if (!frame)
        return {};
    auto upright = media::rotated(*frame, reader.info().rotation);
    auto image = gfx::Image::fromPixels(upright.width, upright.height, upright.rgba);
    std::string path = moviePath + ".jpg";
    if (!image || !core::files::writeAtomically(path, image->jpegData(0.6)))
        return {};
    return path;
}

} // namespace

// One set for the whole program, created on first use and filled in place by callers. A screen
// looks itself up only while it is constructed, so an account added later marks just the screens
// made afterwards.
std::set<std::string>& CPHelperChatController::robotAccounts()
{
    static std::set<std::string> robots;
    return robots;
}

CPHelperChatController::CPHelperChatController()
    : CPHelperChatController("", 0)
{
}

CPHelperChatController::CPHelperChatController(std::string chatter, int conversationType)
    : ChatViewController(std::move(chatter), conversationType)
{
    // A chat room is opened as it stands: this screen neither joins nor leaves it.
    m_managesChatroom = false;
    // The parameter hides the method of the same name and has been moved from by now, so the name
    // is read back through this->chatter().
    m_isRobot = robotAccounts().count(this->chatter()) > 0;
}

void CPHelperChatController::viewDidLoad()
{
    ChatViewController::viewDidLoad();
    m_helperObserver = std::make_shared<int>(0);
    auto& center = core::NotificationCenter::defaultCenter();
    auto on = [&](const char* name, std::function<void(CPHelperChatController&, const core::Notification&)> fn) {
        center.addObserver(m_helperObserver, name, ui::weakly(*this, std::move(fn)));
    };
    on(kRemoveAllMessagesNotification, [](CPHelperChatController& s, const core::Notification& n) {
        // The userInfo may be an object or a bare text: {"groupId": "g1"} and "g1" both give g1,
        // and any other shape gives an empty id.
        std::string group = n.userInfo.is_object() ? core::textAt(n.userInfo, "groupId") : (n.userInfo.is_string() ? n.userInfo.get<std::string>() : "");
        s.removeAllMessages(group);
    });
    on(kExitGroupNotification, [](CPHelperChatController& s, const core::Notification&) { s.exitGroup(); });
    on(kInsertCallMessageNotification, [](CPHelperChatController& s, const core::Notification& n) {
        std::string id = n.userInfo.is_object() ? core::textAt(n.userInfo, "messageId") : "";
        if (!id.empty())
            s.insertCallMessage(im::Client::shared().messageWithId(id));
    });
    on(kAppDidEnterBackgroundNotification, [](CPHelperChatController& s, const core::Notification&) { s.applicationDidEnterBackground(); });
    // The call buttons post this same notification, so the screen also receives its own request
    // and marks itself invisible here.
    on(kCallOutWithChatterNotification, [](CPHelperChatController& s, const core::Notification&) { s.handleCallNotification(true); });
    on(kCallControllerCloseNotification, [](CPHelperChatController& s, const core::Notification&) { s.handleCallNotification(false); });
}

void CPHelperChatController::viewWillAppear(bool animated)
{
    core::UserDefaults::standard().setBool(false, kIsShowPickerKey);
    ChatViewController::viewWillAppear(animated);
}

void CPHelperChatController::clickLeftBarButton()
{
    core::log::info("chat", "LeftBar Button");
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void CPHelperChatController::routerEventWithName(const ChatRouterEvent& event)
{
    // A plain tap on a text bubble means nothing here.
    if (event.name == kRouterEventTextTapEventName)
        return;
    ChatViewController::routerEventWithName(event);
}

// Locations are decided without asking the base class: a robot peer gets {"em_robot_message":
// true}, other peers a null value. The remaining kinds, video among them, keep the base class's
// answer.
core::Value CPHelperChatController::extForMessage(im::BodyType kind) const
{
    if (kind == im::BodyType::Location)
        return m_isRobot ? core::Value { { "em_robot_message", true } } : core::Value(nullptr);
    return ChatViewController::extForMessage(kind);
}

// ---- videos

void CPHelperChatController::movieBtnClicked()
{
    auto recorder = std::make_shared<ImagePickerViewController>();
    recorder->urlBlock = ui::weakly(*this, [](CPHelperChatController& s, const std::string& url) { s.sendVideo(url); });
    presentViewController(recorder, true);
}

void CPHelperChatController::sendVideo(const std::string& url)
{
    std::string path = pathFromURL(url);
    // An empty or missing path yields no info without being probed, so it ends in the same hint as
    // an unreadable file.
    auto info = path.empty() || !core::files::exists(path) ? std::nullopt : media::probe(path);
    if (!info) {
        // Only a finished movie is sent.
        showHint(core::L("message.videoFail"));
        return;
    }
    // Whole seconds, never below 1: 7.6 becomes 8, and a clip of 0.3 seconds, which rounds to 0,
    // counts as 1.
    int seconds = std::max(1, static_cast<int>(std::lround(info->duration)));
    im::Size size { double(info->displayWidth()), double(info->displayHeight()) };
    sendVideoMessage(im::MessageBody::makeVideo(path, "video.mp4", seconds, size, writeThumbnail(path)));
}

void CPHelperChatController::sendVideoMessage(const im::MessageBody& video)
{
    addMessage(ChatSendHelper::sendVideo(video, chatter(), messageType(), false, extForMessage(im::BodyType::Video)));
}

std::optional<std::string> CPHelperChatController::convert2Mp4(const std::string& url)
{
    // Probes the source, picks a path beside it and exports there; a failure in either media step
    // is logged and gives nullopt. "clip.mov" leads to "clip.mp4", and "clip.mp4" to
    // "clip-converted.mp4". The caller deletes the source afterwards, so the result must stay a
    // different file.
    std::filesystem::path source = pathFromURL(url);
    std::string error;
    auto info = media::probe(source.string(), &error);
    if (!info) {
        core::log::info("chat", "failed, error:" + error + ".");
        return std::nullopt;
    }
    std::filesystem::path output = source;
    output.replace_extension("mp4");
    // A picked file that is an MPEG-4 file already is not written over.
    if (output == source)
        output = source.parent_path() / (source.stem().string() + "-converted.mp4");
    // Whole frames per second from 1 to 60: 29.97 becomes 30, 240 becomes 60, and 0.4 rounds to 0
    // and is raised to 1. A source that reports no rate is exported at 30.
    int rate = info->frameRate > 0 ? std::clamp(static_cast<int>(std::lround(info->frameRate)), 1, 60) : 30;
    if (!media::exportComposition({ { source.string(), info->rotation } }, info->displayWidth(), info->displayHeight(), output.string(), rate, 0, 0, &error)) {
        core::log::info("chat", "failed, error:" + error + ".");
        return std::nullopt;
    }
    core::log::info("chat", "completed.");
    return output.string();
}

// Takes a picked movie through conversion, sending and removal of the original; when conversion
// fails the original stays. Both ways out call setIsInvisible(false), and a new early return must
// do so too, or the screen stays marked invisible.
void CPHelperChatController::imagePickerControllerDidFinishPickingMovie(const std::string& url)
{
    core::UserDefaults::standard().setBool(false, kIsShowPickerKey);
    std::string source = pathFromURL(url);
    auto converted = convert2Mp4(url);
    if (!converted || !core::files::exists(*converted)) {
        showHint(core::L("message.videoFail"));
        setIsInvisible(false);
        return;
    }
    sendVideo(*converted);
    // The error_code overloads report a failure instead of throwing, so a file that cannot be
    // deleted costs only a log line.
    std::error_code ec;
    if (std::filesystem::exists(source, ec) && !std::filesystem::remove(source, ec))
        core::log::info("chat", "failed to remove file, error:" + ec.message() + ".");
    setIsInvisible(false);
}

void CPHelperChatController::playVideoWithVideoPath(const std::string& path)
{
    auto player = std::make_shared<ui::MoviePlayerViewController>(path);
    player->shouldAutoplay = true;
    presentViewController(player, true);
    // Starting 70 from the right edge and 60 wide, the button keeps a margin of 10: on a view 390
    // wide it spans 320 to 380.
    auto close = std::make_shared<ui::Button>(ui::Rect { player->view()->width() - 70, 24, 60, 30 });
    close->setTitle(core::L("ok"));
    close->setTitleColor(ui::Color::white());
    close->accessibilityIdentifier = "moviePlayerDone";
    // The player owns its view, the view this button and the button this handler; a strong capture
    // of the player would close that ring and keep it alive after dismissal.
    close->onTouchUpInside = ui::weakly(player, [](ui::MoviePlayerViewController& p) { p.dismissViewController(true); });
    player->view()->addSubview(close);
}

// ---- input

bool CPHelperChatController::canRecordNow()
{
    // The permission is read afresh on each call. That is why the request's callback can be empty:
    // the next touch sees the answer.
    auto& mic = device::Microphone::current();
    switch (mic.permission()) {
    case device::RecordPermission::Granted:
        return true;
    case device::RecordPermission::Denied:
        return false;
    default:
        // The answer comes later; this touch records nothing.
        mic.requestRecordPermission([](bool) { });
        return false;
    }
}

void CPHelperChatController::didStartRecordingVoiceAction(ChatRecordView& recordView)
{
    if (!canRecordNow())
        return;
    ChatViewController::didStartRecordingVoiceAction(recordView);
}

void CPHelperChatController::moreViewPhotoAction(ChatMoreView& more)
{
    core::UserDefaults::standard().setBool(true, kIsShowPickerKey);
    ChatViewController::moreViewPhotoAction(more);
}

void CPHelperChatController::moreViewTakePicAction(ChatMoreView& more)
{
    core::UserDefaults::standard().setBool(true, kIsShowPickerKey);
    ChatViewController::moreViewTakePicAction(more);
}

void CPHelperChatController::moreViewAudioCallAction()
{
    if (chatToolBar())
        chatToolBar()->endEditingAll();
    // Type 0 asks for an audio call, and moreViewVideoCallAction posts the same notification with
    // 1. Only the request is made here.
    core::NotificationCenter::defaultCenter().post(kCallOutWithChatterNotification, nullptr, core::Value { { "chatter", chatter() }, { "type", 0 } });
}

void CPHelperChatController::moreViewVideoCallAction()
{
    if (chatToolBar())
        chatToolBar()->endEditingAll();
    core::NotificationCenter::defaultCenter().post(kCallOutWithChatterNotification, nullptr, core::Value { { "chatter", chatter() }, { "type", 1 } });
}

// ---- notifications and events

void CPHelperChatController::removeAllMessages(const std::optional<std::string>& groupId)
{
    if (dataSource().empty()) {
        showHint(core::L("message.noMessage"));
        return;
    }
    // Shared by both branches below. It takes the screen as a parameter instead of capturing it,
    // so the alert's copy holds no pointer to a screen that may be gone when a button is pressed.
    auto clear = [](CPHelperChatController& s) {
        if (s.conversation())
            s.conversation()->removeAllMessages();
        s.clearMessageList();
    };
    if (groupId) {
        // A notice about another group, or one reaching a one-to-one chat, must not wipe this
        // conversation.
        if (!isChatGroup() || *groupId != chatter())
            return;
        clear(*this);
        showHint(core::L("message.noMessage"));
        return;
    }
    auto alert = std::make_shared<ui::AlertView>(core::L("prompt"), core::L("sureToDelete"), core::L("cancel"), std::vector<std::string> { core::L("ok") });
    alert->onButton = ui::weakly(*this, [clear](CPHelperChatController& s, int index) {
        // The cancel title comes first, so index 1 is the ok button; any other index leaves the
        // messages alone.
        if (index == 1)
            clear(s);
    });
    alert->show();
}

void CPHelperChatController::exitGroup()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    // Holds the screen alive through its own removal. The first pop takes away whatever lies above
    // it, without animation, so that the second removes this screen and not the one on top.
    auto keep = shared_from_this();
    nav->popToViewController(keep.get(), false);
    nav->popViewController(true);
}

void CPHelperChatController::insertCallMessage(const im::MessagePtr& message)
{
    if (message)
        addMessage(message);
}

void CPHelperChatController::applicationDidEnterBackground()
{
    if (chatToolBar())
        chatToolBar()->cancelTouchRecord();
    if (conversation())
        conversation()->markAllMessagesAsRead();
}

void CPHelperChatController::handleCallNotification(bool callOut)
{
    setIsInvisible(callOut);
}

void CPHelperChatController::chatroomDidJoinOccupant(const im::Chatroom& room, const std::string& username)
{
    showHint(core::LF("chatroom.join", { username, room.chatroomId }));
}

void CPHelperChatController::chatroomDidLeaveOccupant(const im::Chatroom& room, const std::string& username)
{
    showHint(core::LF("chatroom.leave", { username, room.chatroomId }));
}

void CPHelperChatController::back()
{
    // Only a conversation without a latest message is removed; with messages it is kept, and with
    // no conversation the screen just closes.
    if (conversation() && !conversation()->latestMessage())
        im::Client::shared().removeConversation(chatter(), false);
    dismissViewController(true);
}

void CPHelperChatController::showRoomContact()
{
    if (chatToolBar())
        chatToolBar()->endEditingAll();
    // Type 0 is a one-to-one chat, which has no member list to show.
    if (messageType() == 0)
        return;
    auto members = message_routes::groupMembers(chatter(), chatterTitle);
    members->hidesBottomBarWhenPushed = true;
    if (auto* nav = navigationController())
        nav->pushViewController(members, true);
}

} // namespace kestro

namespace kestro {
KESTRO_REGISTER_SCREEN(CPHelperChatController)
}
