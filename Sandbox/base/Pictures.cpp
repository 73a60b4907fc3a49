/*
 * Moves picture addresses between two forms: a web address with a host, and the stored
 * "/pic/<name>". storePicturesIn and answerPicturesIn walk a JSON value and hand its texts to
 * storedPictures or answeredPictures, which share one list splitter and differ in the change made
 * to an item. pictureBaseForHost builds the prefix the answered form needs. The two seeding
 * functions record in settings that they have run, and storePictureAddressesByName brings rows
 * already in the database to the stored form. What counts as a picture name is decided by
 * isPictureName alone.
 */
#include "Sandbox/base/Pictures.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Files.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <vector>

namespace sandbox {

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool isWeb(const std::string& text)
{
    return startsWith(text, "http://") || startsWith(text, "https://");
}

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The items of a comma-separated list, empty ones kept (so that joining gives the text back).
std::vector<std::string> listItems(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t end = text.find(',', start);
        // "a,,b" gives "a", "" and "b"; an empty text gives one empty item, and a comma at the end
        // gives an empty last item.
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// Undoes listItems: the comma goes before every item but the first, so empty items come back as
// the same run of commas.
std::string joined(const std::vector<std::string>& list)
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + list[i];
    return out;
}

// Only a list of addresses is touched: free text that mentions one stays as it was written.
bool isAddressList(const std::vector<std::string>& list)
{
    bool any = false;
    for (const auto& p : list) {
        if (p.empty())
            continue;
        // One item of another kind rejects the whole list. A space after a comma is enough, as the
        // item then starts with a blank.
        if (!isWeb(p) && !isStoredPicture(p))
            return false;
        any = true;
    }
    // Still false when every item was empty, so "" and "," are no address lists.
    return any;
}

bool isLoopback(const std::string& host)
{
    // Compares exactly, port excluded: the caller lower-cases the host and cuts the port off
    // first.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// "host" of "host:port" ("[::1]" of "[::1]:80").
std::string hostNameOf(const std::string& hostPort)
{
    // A bracketed address holds colons itself, so it has to be handled before the cut at the first
    // colon. Without a closing bracket the text comes back whole, and pictureBaseForHost then
    // refuses it for its "[".
    if (!hostPort.empty() && hostPort[0] == '[') {
        size_t close = hostPort.find(']');
        return close == std::string::npos ? hostPort : hostPort.substr(0, close + 1);
    }
    return hostPort.substr(0, hostPort.find(':'));
}

// The picture's name when the address names one of ours.
std::optional<std::string> ourPicture(const std::string& address, const std::string& ownHost, const PictureKnown& known)
{
    size_t scheme = address.find("://");
    if (scheme == std::string::npos || !isWeb(address))
        return std::nullopt;
    size_t slash = address.find('/', scheme + 3);
    if (slash == std::string::npos)
        return std::nullopt;
    // With "http" the "://" is found at 4, so the host starts at 7. For the host "localhost:80"
    // the slash is at 19, and the length is 19 - 4 - 3 = 12.
    std::string hostPort = lower(address.substr(scheme + 3, slash - scheme - 3));
    // A loopback host matches on any port, while the own host must match with its port. An empty
    // ownHost leaves loopback as the only match.
    if (!isLoopback(hostNameOf(hostPort)) && (ownHost.empty() || hostPort != lower(ownHost)))
        return std::nullopt;
    std::string path = address.substr(slash);
    if (!startsWith(path, kPicturePath))
        return std::nullopt;
    std::string name = path.substr(std::string(kPicturePath).size());
    // All that follows the prefix must be a picture name, so a query string or a further folder
    // makes the address foreign. The form is tested first, so `known` is asked about well-formed
    // names only.
    if (!isPictureName(name) || !known(name))
        return std::nullopt;
    return name;
}

// Recurses through objects and arrays and replaces texts in place; the keys of objects are not
// touched.
template <typename Change>
void eachText(core::Value& value, const Change& change)
{
    if (value.is_string()) {
        // A reference into the value itself: `change` must return a new string, which is complete
        // before the assignment replaces the one referred to.
        const auto& text = value.get_ref<const std::string&>();
        if (text.find(kPicturePath) != std::string::npos)
            value = change(text);
    } else if (value.is_object() || value.is_array()) {
        for (auto& item : value)
            eachText(item, change);
    }
}

struct UserPicture {
    const char* userCode;
    const char* name; // rendered from Resources/ImageSources/<stem>.svg
};
const UserPicture kUserPictures[] = {
    { "demo2015", "user-lisi.png" },
    { "20150102", "user-zhaoliu.png" },
    { "20150103", "user-qianqi.png" },
    { "20150301", "user-anran.png" },
};

// The seeded college web sites by name, with the icon an earlier seed gave them.
struct CollegePicture {
    const char* building;
    // An empty string matches a site whose icon is empty.
    const char* earlierIcon;
    const char* name; // rendered from Resources/ImageSources/<stem>.svg
};
const CollegePicture kCollegePictures[] = {
    { "计算机学院", "/college/cs.png", "college-cs.png" },
    { "外国语学院", "/college/fl.png", "college-fl.png" },
    { "图书馆", "", "college-library.png" },
    { "教务处", "", "college-academic.png" },
};

} // namespace

void seedUserPictures(Database& db, const std::string& created)
{
    // The flag is set even if no user matched, so a user added later, or one who clears the
    // picture, is not given a drawn one by another call.
    if (db.queryOne("SELECT 1 AS one FROM settings WHERE key = 'user_pictures_seeded'"))
        return;
    db.transaction([&] {
        for (const auto& pic : kUserPictures) {
            // No row means that the user is missing or already has a picture; both are passed
            // over.
            auto user = db.queryOne("SELECT id FROM users WHERE user_code = ? AND user_pic = ''", { pic.userCode });
            if (!user)
                continue;
            // OR IGNORE keeps a row that already exists under this name instead of failing the
            // transaction.
            db.run("INSERT OR IGNORE INTO pictures (name, user_id, content_type, created) VALUES (?, ?, 'image/png', ?)",
                { pic.name, core::intAt(*user, "id"), created });
            db.run("UPDATE users SET user_pic = ? WHERE id = ?", { kPicturePath + std::string(pic.name), core::intAt(*user, "id") });
        }
        // Written in the same transaction as the pictures, so the flag and the work it stands for
        // are committed together.
        db.run("INSERT INTO settings (key, value) VALUES ('user_pictures_seeded', '1')");
    });
}

void seedCollegePictures(Database& db, const std::string& created)
{
    if (db.queryOne("SELECT 1 AS one FROM settings WHERE key = 'college_pictures_seeded'"))
        return;
    // Before the apps are seeded (a database without users) there is nothing to give icons to.
    if (!db.queryOne("SELECT 1 AS one FROM sqlite_master WHERE type = 'table' AND name = 'buildings'")
        || !db.queryOne("SELECT 1 AS one FROM buildings LIMIT 1"))
        return;
    auto admin = db.queryOne("SELECT id FROM users WHERE user_code = 'admin'");
    // Without an admin user the pictures are recorded under user id 0.
    long long owner = admin ? core::intAt(*admin, "id") : 0;
    db.transaction([&] {
        for (const auto& pic : kCollegePictures) {
            // The stored form is also among the icons looked for below, so a site that already
            // shows the drawn icon still gets its row in pictures.
            std::string stored = kPicturePath + std::string(pic.name);
            // Only a site that still has the seed's icon: one given another icon keeps it.
            auto site = db.queryOne("SELECT id FROM buildings WHERE build_name = ? AND build_icon IN (?, ?)",
                { pic.building, pic.earlierIcon, stored });
            if (!site)
                continue;
            db.run("INSERT OR IGNORE INTO pictures (name, user_id, content_type, created) VALUES (?, ?, 'image/png', ?)",
                { pic.name, owner, created });
            db.run("UPDATE buildings SET build_icon = ? WHERE id = ?", { stored, core::intAt(*site, "id") });
        }
        db.run("INSERT INTO settings (key, value) VALUES ('college_pictures_seeded', '1')");
    });
}

std::optional<std::string> seededDrawnPicture(const std::string& name)
{
    // Yields the table's own string, not the caller's, so the file path below is built from listed
    // names only.
    auto drawn = [&]() -> const char* {
        for (const auto& pic : kUserPictures)
            if (name == pic.name)
                return pic.name;
        for (const auto& pic : kCollegePictures)
            if (name == pic.name)
                return pic.name;
        return nullptr;
    }();
    if (!drawn)
        return std::nullopt;
    return core::files::read(std::filesystem::path(core::Bundle::resourceDirectory()) / "Images" / drawn);
}

bool isPictureName(const std::string& name)
{
    // Uploads are 32 hexadecimal digits, seeded pictures have names.
    if (name.size() < 5 || name.size() > 68)
        return false;
    // The length check above leaves a stem of 1 to 64 characters once the four of the extension
    // are cut off.
    std::string stem = name.substr(0, name.size() - 4);
    for (char c : stem)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'))
            return false;
    std::string ext = name.substr(name.size() - 4);
    return ext == ".jpg" || ext == ".png";
}

bool isStoredPicture(const std::string& text)
{
    // The prefix test must come first: substr throws when the text is shorter than the prefix it
    // skips.
    return startsWith(text, kPicturePath) && isPictureName(text.substr(std::string(kPicturePath).size()));
}

namespace {

// `change` applied to each item of a text that is a comma-joined list of addresses naming pictures;
// any other text stays as it is.
std::string eachPictureAddress(const std::string& text, const std::function<void(std::string&)>& change)
{
    // A quick way out for texts without the path, before any splitting.
    if (text.find(kPicturePath) == std::string::npos)
        return text;
    auto list = listItems(text);
    if (!isAddressList(list))
        return text;
    for (auto& p : list)
        change(p);
    return joined(list);
}

} // namespace

std::string storedPictures(const std::string& text, const std::string& ownHost, const PictureKnown& known)
{
    // Works item by item: in a list of one picture of ours and one foreign address, only the first
    // is rewritten. Items already stored have no scheme and stay, so a second pass changes
    // nothing.
    return eachPictureAddress(text, [&](std::string& p) {
        if (auto name = ourPicture(p, ownHost, known))
            p = kPicturePath + *name;
    });
}

std::string answeredPictures(const std::string& text, const std::string& base)
{
    // Web addresses in the list stay as they are, even those with "/pic/" in their path.
    return eachPictureAddress(text, [&](std::string& p) {
        if (isStoredPicture(p))
            p = base + p.substr(std::string(kPicturePath).size());
    });
}

// Coarser than the rewriting: free text that merely contains "/pic/" also counts. Stops at the
// first hit.
bool mentionsPictures(const core::Value& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().find(kPicturePath) != std::string::npos;
    if (value.is_object() || value.is_array())
        for (const auto& item : value)
            if (mentionsPictures(item))
                return true;
    return false;
}

void storePicturesIn(core::Value& value, const std::string& ownHost, const PictureKnown& known)
{
    eachText(value, [&](const std::string& text) { return storedPictures(text, ownHost, known); });
}

void answerPicturesIn(core::Value& value, const std::string& base)
{
    eachText(value, [&](const std::string& text) { return answeredPictures(text, base); });
}

std::string pictureBaseForHost(const std::string& hostHeader, int port)
{
    if (hostHeader.empty() || hostHeader.size() > 255)
        return {};
    std::string name = hostNameOf(hostHeader);
    // What follows the name: empty, or ":8080" for a header with that port.
    std::string rest = hostHeader.substr(name.size());
    bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    // For "[::1]" the loop checks positions 1 to 3, leaving out the brackets. Colons are accepted
    // only inside brackets.
    for (size_t i = bracketed ? 1 : 0; i < name.size() - (bracketed ? 1 : 0); ++i) {
        char c = name[i];
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (bracketed && c == ':');
        if (!ok)
            return {};
    }
    if (name.empty())
        return {};
    if (!rest.empty()) {
        // A colon and one to five digits; anything else after the name, such as letters after a
        // closing bracket, refuses the header.
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6)
            return {};
        for (size_t i = 1; i < rest.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(rest[i])))
                return {};
    }
    // Replaced only after the header's port was checked, so a malformed port is refused even when
    // `port` would have taken its place.
    if (port)
        rest = ":" + std::to_string(port);
    return "http://" + name + rest + kPicturePath;
}

int storePictureAddressesByName(Database& db)
{
    // Looks the name up in pictures, so an address whose picture has no row there keeps its old
    // form.
    auto known = [&](const std::string& name) { return db.queryOne("SELECT 1 AS one FROM pictures WHERE name = ?", { name }).has_value(); };
    int changed = 0;
    db.transaction([&] {
        // Rows are found again by their rowid; a table without one (the relay's queue) holds no addresses of this kind.
        for (const auto& t : db.query("SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND wr = 0 "
                                      "AND name NOT LIKE 'sqlite_%'")) {
            std::string table = core::textAt(t, "name");
            for (const auto& column : db.columns(table)) {
                // Names come from the database's own schema; quoted as identifiers all the same.
                std::string quotedTable = "\"" + table + "\"", quotedColumn = "\"" + column + "\"";
                if (table.find('"') != std::string::npos || column.find('"') != std::string::npos)
                    continue;
                // A coarse filter that leaves the decision to storedPictures. The pattern spells
                // out kPicturePath and has to change along with it.
                auto rows = db.query("SELECT rowid AS row_id, " + quotedColumn + " AS text FROM " + quotedTable + " WHERE typeof("
                        + quotedColumn + ") = 'text' AND " + quotedColumn + " LIKE '%/pic/%'");
                for (const auto& r : rows) {
                    std::string text = core::textAt(r, "text");
                    // No own host is given, as there is no request here: only loopback addresses
                    // are recognised.
                    std::string stored = storedPictures(text, {}, known);
                    if (stored == text)
                        continue;
                    db.run("UPDATE " + quotedTable + " SET " + quotedColumn + " = ? WHERE rowid = ?", { stored, core::intAt(r, "row_id") });
                    // Counts texts, not rows: a row with two rewritten columns adds 2.
                    ++changed;
                }
            }
        }
    });
    return changed;
}

} // namespace sandbox
