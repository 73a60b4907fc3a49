// The floor for a cold start: a program that loads only the libraries a first screen needs (drawing
// and text, the local store, requests and their TLS, Unicode and its dates, as the app loads both of
// ICU's libraries), draws one text and ends. The cold start benchmark sets kestro's first screen
// beside it.

#include <cairo.h>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ucal.h>

#include <cstdio>

int main()
{
    // One call into each library, so each is loaded as the app loads it.
    if (!sqlite3_libversion() || !curl_version() || !OpenSSL_version(OPENSSL_VERSION) || !u_isalpha('a') || !(ucal_getNow() > 0))
        return 1;
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
    auto* cr = cairo_create(surface);
    auto* layout = pango_cairo_create_layout(cr);
    auto* font = pango_font_description_from_string("WenQuanYi Micro Hei 17");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "今日课程 Lessons", -1);
    cairo_move_to(cr, 20, 40);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    std::printf("drawn %dx%d\n", width, height);
    return 0;
}
