#include "support/HeldImages.h"
#include "support/TestSupport.h"

#include "Class/Category/UIImageLetterAvatar.h"
#include "Class/Widget/LetterAvatarHelper.h"

using namespace kestro;
using kestro::testing::HeldImages;
using kestro::testing::KestroTest;

namespace {

class HeadImageTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        ui::ImageService::install(service);
    }
    void TearDown() override
    {
        // Uninstalled before the base teardown, so the next test does not start with this test's
        // service.
        ui::ImageService::install(nullptr);
        KestroTest::TearDown();
    }
    std::shared_ptr<HeldImages> service = std::make_shared<HeldImages>();
};

TEST_F(HeadImageTest, LetterAvatarWhileThePictureLoads)
{
    auto view = ui::make<ui::ImageView>(ui::Rect { 0, 0, 40, 40 });
    setHeadImage(*view, "http://127.0.0.1/head.png", "张三");
    EXPECT_EQ(view->image(), imageWithDispName("张三"));
    auto picture = ui::Image::blank({ 10, 10 });
    service->deliver("http://127.0.0.1/head.png", picture);
    EXPECT_EQ(view->image(), picture);

    // A reused row without an address shows the avatar and ignores the earlier download.
    setHeadImage(*view, "http://127.0.0.1/other.png", "李四");
    setHeadImage(*view, "", "王五");
    service->deliver("http://127.0.0.1/other.png", picture);
    EXPECT_EQ(view->image(), imageWithDispName("王五"));
}

} // namespace
