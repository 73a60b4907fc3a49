#include "Root/AppLauncher.h"
#include "Debug/DeveloperFixture.h"

#include "Root/AppDelegate.h"
#include "App/LoadingIndicator.h"
#include "App/UIWebViewExtension.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/FolderLock.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Gfx/FontCaches.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Platform/Services/IM/Hub.h"
#include "Sandbox/relay/AssistantAccount.h"
#include "Sandbox/relay/Relay.h"
#include "Service/LoginUserInfo.h"
#include "Platform/UI/Application.h"
#include "Sandbox/Server.h"

#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace kestro {

namespace {

// The users the sandbox seeds; their messaging account is "im" + the user number, with the same
// text as password (the login reply's "user_singlekey").
const char* const kSandboxUsers[] = { "20150101", "demo2015", "20150102", "20150103", "20160101", "20150201", "T20100001",
    "C20100001", "admin" };
const char* const kAssistantRoom = "kefu_room_01";
// The file in the home that names the process running the app on it.
const char* const kHomeLockFile = "kestro.lock";
// The configuration a home may hold, used when none is given.
const char* const kHomeConfigFile = "kestro.json";

bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// Where the embedded sandbox keeps its data.
core::fs::path embeddedSandboxFolder(const LaunchSettings& settings, const std::string& home)
{
    return settings.sandboxDataDir.empty() ? core::fs::path(home) / "Sandbox" : core::fs::path(settings.sandboxDataDir);
}

// What a start reads before it makes, changes or locks anything of the home: the configuration file
// given, else the home's `kestro.json` when one stands there, read into `config` (left empty when
// there is none: the embedded sandbox serves the app); and then the files the embedded sandbox reads
// at its start, looked at. What stands at that name in the home and cannot be looked at (a link round
// in a loop, or into a folder this user may not search) may be one: it is not passed over for the
// embedded sandbox. A home of the user's own that its owner shut is opened for the look (the start
// makes it 0700 anyway), and shut again when the start ends here. False with the message when the
// configuration cannot be read, or the embedded sandbox could not start on its files.
bool readBeforeTheStart(const LaunchSettings& settings, const std::string& home, std::optional<AppConfig>& config,
    std::string* error)
{
    std::string configFile = settings.configFile;
    std::optional<mode_t> shutMode;
    auto refuse = [&](std::string message) {
        if (shutMode)
            ::chmod(home.c_str(), *shutMode);
        return fail(error, std::move(message));
    };
    if (configFile.empty()) {
        auto homeConfig = core::fs::path(home) / kHomeConfigFile;
        std::string why;
        auto entry = core::files::entryAt(homeConfig, &why);
        struct stat st {};
        if (entry == core::files::Entry::Unknown && ::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::geteuid() && (st.st_mode & S_IXUSR) == 0 && ::chmod(home.c_str(), 0700) == 0) {
            shutMode = st.st_mode & 07777;
            entry = core::files::entryAt(homeConfig, &why);
        }
        if (entry == core::files::Entry::Unknown)
            return refuse("cannot look for the configuration " + homeConfig.string() + ": " + why);
        if (entry != core::files::Entry::Missing)
            configFile = homeConfig.string();
    }
    if (!configFile.empty()) {
        std::string message;
        config = AppConfig::load(configFile, &message);
        if (!config)
            return refuse("configuration " + configFile + ": " + message);
        return true;
    }
    // The embedded sandbox locks its folder and reads its key and database only once the home is
    // set up: a file there it cannot read would end the start after the home was made, locked and
    // made 0700. Looked at now, it ends the start having written nothing.
    sandbox::Options options;
    options.dataDir = embeddedSandboxFolder(settings, home);
    std::string why;
    if (!sandbox::Server::startFilesReadable(options, &why))
        return refuse("the embedded sandbox did not start: " + why);
    return true;
}

// Another user's folder is not worked in, whatever its mode lets this user do there: its owner can
// put a link at any name in it (Library, Documents) between two starts and have the app write the
// user's records through it, or put a configuration there naming a server of theirs, and the app
// cannot make it the user's only. False with the message when the home is one.
bool homeOfTheUsersOwn(const std::string& home, std::string* error)
{
    struct stat st {};
    if (::stat(home.c_str(), &st) != 0 || st.st_uid == ::geteuid())
        return true;
    return fail(error, "the app home " + home + " is another user's folder (user " + std::to_string(st.st_uid)
            + "): the app works only in a folder of its user's own; give one with --home DIR");
}

} // namespace

struct AppLauncher::Embedded {
    sandbox::Server server;
};

AppLauncher::AppLauncher() = default;

AppLauncher::~AppLauncher()
{
    shutdown();
}

std::string AppLauncher::sandboxAssistantAccount()
{
    return sandbox::assistantAccount();
}

AppConfig AppLauncher::configForSandbox(const std::string& campusBaseURL, const std::string& rollCallBaseURL,
    const std::string& publicKey, const std::string& webSiteURL)
{
    AppConfig config;
    config.campusBaseURL = campusBaseURL;
    config.rollCallBaseURL = rollCallBaseURL;
    config.serverPublicKey = publicKey;
    config.webSiteURL = webSiteURL;
    // Keys of the in-process stand-ins; they only have to be well formed.
    config.messagingAppKey = "kestros#sandbox" + core::md5Hex("messaging").substr(0, 13);
    config.mapKey = core::md5Hex("map");
    config.pushAppKey = core::md5Hex("push").substr(0, 24);
    config.analyticsAppKey = core::md5Hex("analytics").substr(0, 24);
    config.backendAppId = core::md5Hex("backend-id").substr(0, 26);
    config.backendClientKey = core::md5Hex("backend-key").substr(0, 31);
    config.assistantAccount = sandboxAssistantAccount();
    // The sandbox serves its face service at the root of the campus host.
    config.faceAppId = sandbox::Server::faceAppId();
    config.faceAppKey = core::md5Hex("face").substr(0, 32);
    if (auto scheme = campusBaseURL.find("://"); scheme != std::string::npos)
        config.faceServiceURL = campusBaseURL.substr(0, campusBaseURL.find('/', scheme + 3)) + "/face";
    // The sandbox's demonstration accounts (and its demo-week student) may sign in to lessons from
    // any device.
    config.demoAccounts = { "demo2015", "20150201" };
    // The sandbox is a place to try things: the developer tools are open there.
    config.developerMode = true;
    return config;
}

void AppLauncher::registerSandboxMessagingAccounts(const AppConfig& config)
{
    auto& hub = im::Hub::shared();
    std::vector<std::string> codes(std::begin(kSandboxUsers), std::end(kSandboxUsers));
    // The students of the two classes that fill the contact lists: 20150301-22 and 20150401-22.
    for (int klass : { 203, 204 })
        for (int n = 1; n <= 22; ++n)
            codes.push_back("2015" + std::to_string(klass * 100 + n).substr(1));
    for (const auto& code : codes) {
        std::string account = "im" + code;
        if (!hub.hasAccount(account))
            hub.registerAccount(account, account);
    }
    if (!config.assistantAccount.empty() && !hub.hasAccount(config.assistantAccount))
        hub.registerAccount(config.assistantAccount, config.assistantAccount);
    im::Chatroom room;
    room.chatroomId = kAssistantRoom;
    room.subject = "客服";
    hub.createChatroom(room);
}

void AppLauncher::useMessagingRelay(const std::string& url)
{
    if (url.empty()) {
        im::Client::shared().setTransport(nullptr);
        return;
    }
    // The relay learns who the user is from the platform session of the signed-in user.
    im::Client::shared().setTransport(std::make_shared<im::HttpTransport>(url, [] { return LoginUserInfo::token(); }));
}

bool AppLauncher::prepare(const LaunchSettings& settings, std::string* error)
{
    auto home = core::AppHome::resolve(settings.home.empty() ? std::nullopt : std::optional(settings.home));
    if (home.empty())
        return fail(error, "no folder for the app home: give --home DIR or set KESTRO_HOME");
    m_home = home.string();
    // The configuration, or the embedded sandbox's files, are read before anything of the home is
    // made, changed or locked: one that cannot be read ends the start having written nothing (the
    // home's mode as it was, no folder, no lock note).
    // A home that cannot even be looked at (a link round in a loop) is said as one that cannot be made.
    std::optional<AppConfig> config;
    bool homeSeen = core::files::entryAt(m_home) != core::files::Entry::Unknown;
    if (homeSeen && (!homeOfTheUsersOwn(m_home, error) || !readBeforeTheStart(settings, m_home, config, error)))
        return false;
    std::error_code ec;
    core::fs::create_directories(m_home, ec);
    if (ec)
        return fail(error, "cannot create the app home " + m_home + ": " + ec.message());
    // Looked at again once it is there: another user may have made it meanwhile.
    if (!homeOfTheUsersOwn(m_home, error) || (!homeSeen && !readBeforeTheStart(settings, m_home, config, error)))
        return false;
    // One app per home, as one copy of an app runs on a phone's data: two would each write their own
    // copy of the records over the other's. Taken before anything of the home is touched (setting the
    // home clears what looks like the leftovers of killed writes), and held until the process ends.
    // A home that cannot be locked is not worked in: nothing would keep a second start off it. The
    // home is made its owner's only (0700) anyway, so one its owner shut is opened so first.
    auto hold = core::holdFolderForLife(m_home, kHomeLockFile, 0700);
    if (hold.outcome == core::FolderHold::Outcome::InUse) {
        m_inUse = true;
        return fail(error, "the app already runs on this home, " + m_home + " (" + hold.holderText()
                + "): a home is one phone; give another with --home DIR");
    }
    if (hold.outcome == core::FolderHold::Outcome::Failed)
        return fail(error, "cannot lock the app home " + m_home + " against a second start on it: " + hold.error);
    bool configured = config.has_value();
    if (configured)
        AppConfig::setCurrent(*config);
    core::AppHome::set(m_home);
    // The caches the font library makes are the app's, in its home like every file it writes.
    gfx::keepFontCachesIn(core::AppHome::caches() / "fontconfig");

    if (!settings.deviceFile.empty()) {
        std::string message;
        if (!device::Environment::current().loadFile(settings.deviceFile, &message))
            return fail(error, "device file " + settings.deviceFile + ": " + message);
    }

    if (!settings.startAt.empty()) {
        // After the device file, which names the zone the moment is read in; before the embedded
        // sandbox, which seeds its weeks around the clock it starts with.
        auto* manual = dynamic_cast<core::ManualClock*>(core::Clock::currentShared().get());
        auto moment = core::DateFormatter("yyyy-MM-dd HH:mm:ss", core::TimeZone(device::Environment::current().timeZone()))
                          .date(settings.startAt);
        if (!manual)
            return fail(error, "a start moment needs the manual clock");
        if (!moment)
            return fail(error, "the start moment must be yyyy-MM-dd HH:mm:ss, not \"" + settings.startAt + "\"");
        manual->set(*moment);
    }

    if (!configured) {
        m_embedded = std::make_unique<Embedded>();
        auto& server = m_embedded->server;
        sandbox::Options options;
        options.dataDir = embeddedSandboxFolder(settings, m_home);
        // The first screen asks nothing of the server: its data is opened (on a fresh home,
        // seeded) while the app starts, and a request that comes sooner waits for it.
        options.openInBackground = true;
        options.relayServiceAccounts = { sandboxAssistantAccount() };
        // Its data folder is the home's, unless a kestro-sandbox was started on it.
        options.holdDataFolder = true;
        if (!server.start(options)) {
            m_inUse = server.dataFolderInUse();
            return fail(error, "the embedded sandbox did not start: " + server.error());
        }
        // A fresh home's sandbox is still making its key pair: the first password sent waits for it.
        auto config = configForSandbox(server.campusBaseUrl(), server.rollCallBaseUrl(), "", server.webSiteUrl());
        config.serverPublicKeyLater = [key = server.publicKeyLater()] { return key.get(); };
        // Messages travel through the sandbox's relay, as they would between phones.
        config.messagingURL = server.messagingUrl();
        config.faceAppKey = server.faceAppKey();
        AppConfig::setCurrent(config);
        // The developer console's test values are the sandbox's seeded data, asked for when the
        // console needs them: no start pays for them, and they hold passwords no file needs to keep.
        DeveloperFixture::setSource([&server] { return server.developerFixture(); });
        registerSandboxMessagingAccounts(config);
    }
    useMessagingRelay(AppConfig::current()->messagingURL);
    LoadingIndicator::install();
    installWebViewAlertHook();
    return true;
}

bool AppLauncher::launch()
{
    bool ok = ui::Application::shared().launch(std::make_shared<AppDelegate>());
    settle();
    return ok;
}

void AppLauncher::settle(double realSeconds)
{
    net::HttpClient::shared().settle(realSeconds);
}

void AppLauncher::shutdown()
{
    // A clean exit: the app and its services hear that it ends (the messaging poll stops, the chat
    // database is checkpointed) before the network settles and the embedded server stops.
    ui::Application::shared().terminate();
    // Background work still out is let finish before the program ends: a request is prepared on the
    // global queue (the session's token read from the app's files) before the HTTP client counts it,
    // and a job still running while the program's files and statics are torn down would crash it.
    core::dispatch::waitUntilNoJobs(10);
    if (m_embedded) {
        DeveloperFixture::setSource({});
        net::HttpClient::shared().waitForIdle(10);
        m_embedded->server.stop();
        m_embedded.reset();
    }
}

} // namespace kestro
