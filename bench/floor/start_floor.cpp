// The floor for a cold start: a program that loads only the libraries a first screen needs (drawing
// and text, the local store, requests and their TLS, Unicode and its dates, as the app loads both of
// ICU's libraries), calls into each and ends. It draws nothing, as the app's first screen draws
// nothing until a screenshot is asked for (the guide page is laid out and printed as text; its
// picture is decoded only when drawn). The cold start benchmark sets kestro's first screen beside it.

#include <cairo.h>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <pango/pango.h>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ucal.h>

#include <cstdio>

int main()
{
    // One call into each library, so each is loaded as the app loads it.
    if (!sqlite3_libversion() || !curl_version() || !OpenSSL_version(OPENSSL_VERSION) || !u_isalpha('a') || !(ucal_getNow() > 0)
        || !cairo_version_string() || !pango_version_string())
        return 1;
    std::printf("loaded\n");
    return 0;
}
