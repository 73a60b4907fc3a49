#pragma once
// A fresh application with one visible key window for every UI test.

#include "support/TestSupport.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Driver.h"
#include "Platform/UI/Window.h"

namespace kestro::testing {

class UITest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        ui::Application::shared().reset();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        ui::Application::shared().reset();
        KestroTest::TearDown();
    }

    std::shared_ptr<ui::Window> window;
    ui::Driver driver;
};

} // namespace kestro::testing
