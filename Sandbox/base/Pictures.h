#pragma once
// Addresses of the pictures this server holds. A picture is stored by its name ("/pic/<name>", the
// same on every run) and answered as an address on the host the request came to: an address with
// one run's port would be a dead link in the next run, whose port is another.

#include "Platform/Core/Value.h"
#include "Sandbox/base/Database.h"

#include <functional>
#include <optional>
#include <string>

namespace sandbox {

// The path pictures are served under, and the stored form's prefix.
constexpr const char* kPicturePath = "/pic/";

// Lower-case letters, digits and hyphens before ".jpg" or ".png": nothing that could leave the
// pictures folder.
bool isPictureName(const std::string& name);
// Whether the text is a stored picture ("/pic/<name>" with a picture name).
bool isStoredPicture(const std::string& text);

// Whether an address names one of our pictures: on a loopback host (any port: an earlier run) or on
// `ownHost` ("host:port" of the request), with the path "/pic/<name>" and nothing more.
using PictureKnown = std::function<bool(const std::string& name)>;
// The stored form of a text that is a web address or a comma-separated list of them: each of our
// pictures (a name `known` holds) becomes "/pic/<name>". Any other text comes back unchanged.
std::string storedPictures(const std::string& text, const std::string& ownHost, const PictureKnown& known);
// The answered form: each stored picture of such a list becomes `base` + name ("http://host:port/pic/").
std::string answeredPictures(const std::string& text, const std::string& base);
// Whether a text of the value (objects and arrays within) holds "/pic/".
bool mentionsPictures(const core::Value& value);
// Every text of a JSON value (objects and arrays within), stored or answered as above.
void storePicturesIn(core::Value& value, const std::string& ownHost, const PictureKnown& known);
void answerPicturesIn(core::Value& value, const std::string& base);

// "http://<Host>/pic/" for a request's Host header ("host" or "host:port"); empty when the header is
// not a plain host name or address (it then cannot be trusted into an address). `port`, when not 0,
// replaces the header's port.
std::string pictureBaseForHost(const std::string& hostHeader, int port = 0);

// Gives a few seeded students drawn head pictures (those without a picture of their own), once.
void seedUserPictures(Database& db, const std::string& created);
// Gives the seeded college web sites ("buildings") drawn icons of their own, once: a database seeded
// before they had them (an address on the web site that nothing serves, or none) gets them too.
void seedCollegePictures(Database& db, const std::string& created);
// The bytes of a seeded head picture or college icon, drawn from the app's resources; nothing for
// another name.
std::optional<std::string> seededDrawnPicture(const std::string& name);

// Rewrites every text of the database that holds loopback addresses of our pictures (rows written
// before pictures were stored by name) into the stored form. Returns how many texts changed.
int storePictureAddressesByName(Database& db);

} // namespace sandbox
