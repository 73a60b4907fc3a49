#pragma once
// The list of sign records made without a network, waiting for their upload: for now a titled screen
// with a back button; the list and the upload are built later.

#include "App/CPBaseTableViewController.h"

namespace kestro {

class OffLineSignViewController : public CPBaseTableViewController {
public:
    OffLineSignViewController() = default;
    void layoutNavigationBar() override;
    void clickLeftBarButton() override;
};

} // namespace kestro
