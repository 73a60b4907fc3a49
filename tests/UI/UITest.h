#pragma once
// Toolkit tests stand on the shared screen fixture without the app's services (no server, no app
// hooks): a fresh application with one visible key window.

#include "support/ScreenTest.h"

#include "Platform/UI/Application.h"

namespace kestro::testing {

class UITest : public ScreenTest {
protected:
    UITest() { appServices = false; }
};

} // namespace kestro::testing
