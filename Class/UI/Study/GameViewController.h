#pragma once
// The reward game the server may grant after an accepted sign-out: a page of the campus web host
// with the points granted in its address, shown as every web page is (the loading overlay while it
// loads, the retry view when it fails). Back returns to the study tab, leaving the sign-out screen
// below too.

#include "App/CPBaseWebViewController.h"

#include <string>

namespace kestro {

class GameViewController : public CPBaseWebViewController {
public:
    // The points granted (the sign-out reply's "sign_coin") and the reply's "sign_result" (1: the
    // golden-eggs game).
    std::string points;
    long long gameType = 0;

    void viewDidLoad() override;
    void clickLeftBarButton() override;

    // The page's address: the campus web host's base, "egg/index.html?jifen=" and the points,
    // percent-encoded so that the server's text cannot change the address.
    std::string pageURL() const;
};

} // namespace kestro
