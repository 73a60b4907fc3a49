// The EW utility kit: the name-mapped model base, pretty JSON, the shared date writer, and the
// location wrapper with its result blocks against the simulated location service.

#include "ScreenTest.h"

#include "Class/Unreached/EWLocationManager.h"
#include "Class/Unreached/EWModelParse.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Location.h"

#include <thread>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Supplies the base class with what it needs to fill three text properties: a map from property
// name to data key, and a lookup from property name to the storage behind it. Loading, archiving
// and describing are inherited and work through these two, so a new property needs an entry in the
// map and a branch in attribute().
class MappedStudent : public EWModelParse {
public:
    std::optional<std::string> userName;
    std::optional<std::string> userAge;
    std::optional<std::string> userClass;
    std::optional<AttributeMap> attributeMapDictionary() const override
    {
        // Left is the property name, right the key in the incoming data. Archives use the left
        // names: data arriving as user_name is archived as userName.
        return AttributeMap { { "userName", "user_name" }, { "userAge", "age" }, { "userClass", "class_name" } };
    }
    std::optional<std::string>* attribute(const std::string& name) override
    {
        if (name == "userName")
            return &userName;
        if (name == "userAge")
            return &userAge;
        if (name == "userClass")
            return &userClass;
        return nullptr;
    }
    std::string className() const override { return "MappedStudent"; }
};

class EWHelpersTest : public ScreenTest {
protected:
    // Set in the constructor because GoogleTest builds the fixture before it runs SetUp.
    EWHelpersTest() { appServices = false; }
};

TEST_F(EWHelpersTest, AModelTakesMappedValuesAsTextAndLeavesMissingKeysUnset)
{
    MappedStudent s;
    // Filled beforehand so that a null which cleared the property could be told from one that is
    // skipped.
    s.userClass = "软件工程1501班";
    // One entry for each kind of input: a text, a number that becomes "19", a null that is
    // skipped, and a key which the map does not name and so reaches no property.
    s.initWithData({ { "user_name", "张三" }, { "age", 19 }, { "class_name", nullptr }, { "other", "x" } });
    EXPECT_EQ(s.userName, "张三");
    EXPECT_EQ(s.userAge, "19");
    EXPECT_EQ(s.userClass, "软件工程1501班") << "a null value leaves the property as it was";
    // A list in place of a dictionary changes nothing; the name set above has to survive it.
    s.setAttributes(core::Value::array({ "not", "a", "dictionary" }));
    EXPECT_EQ(s.userName, "张三");

    MappedStudent fresh;
    fresh.initWithData({ { "age", 20.5 } });
    EXPECT_EQ(fresh.userName, std::nullopt) << "a missing key leaves the property unset, never \"(null)\"";
    EXPECT_EQ(fresh.userAge, "20.5");
    // Properties appear in the map's own order, not alphabetically (userName stands before
    // userAge), and an unset one is written as nil.
    EXPECT_EQ(fresh.description(), "MappedStudent:{ [userName=nil]  [userAge=20.5]  [userClass=nil] }");

    // Set from another thread, the setters still run on the main loop.
    MappedStudent threaded;
    std::thread worker([&] { threaded.setAttributes({ { "user_name", "李四" } }); });
    // The wait must come before the join: the setter needs the main loop to turn, and a join
    // blocks this thread without turning it. The join must still happen before the test ends,
    // because the worker holds a reference to a local.
    EXPECT_TRUE(waitFor([&] { return threaded.userName.has_value(); }));
    worker.join();
    EXPECT_EQ(threaded.userName, "李四");
}

TEST_F(EWHelpersTest, AModelArchivesWhatIsSetAndABareModelDoesNothing)
{
    MappedStudent s;
    s.initWithData({ { "user_name", "张三" }, { "age", "19" } });
    MappedStudent copy;
    // The full round trip: properties to archive bytes, bytes back to a dictionary, dictionary
    // into a new object.
    copy.initWithCoder(EWModelParse::archiveFromData(s.getArchiveData()));
    EXPECT_EQ(copy.userName, "张三");
    EXPECT_EQ(copy.userAge, "19");
    EXPECT_EQ(copy.userClass, std::nullopt);
    // The unset userClass has no entry at all, not a null one.
    EXPECT_EQ(s.encodeWithCoder(), (core::Value { { "userName", "张三" }, { "userAge", "19" } }));

    // The base used directly, with no map of its own: the data is dropped, and the archive is an
    // empty dictionary, not null.
    EWModelParse bare;
    bare.initWithData({ { "user_name", "张三" } });
    EXPECT_EQ(bare.encodeWithCoder(), core::Value::object());
    EXPECT_EQ(bare.description(), "EWModelParse:{}");
    EXPECT_EQ(EWModelParse::getSetterSelWithAttributeName("userName"), "setUserName:");
}

TEST_F(EWHelpersTest, PrettyJsonOnlyForListsAndDictionaries)
{
    auto text = ew_jsonStringFromObject({ { "a", 1 }, { "b", core::Value::array({ "x" }) } });
    ASSERT_TRUE(text.has_value());
    // The line break shows the pretty layout; parsing the text back shows that the layout leaves
    // the content alone.
    EXPECT_NE(text->find('\n'), std::string::npos);
    EXPECT_EQ(core::Value::parse(*text), (core::Value { { "a", 1 }, { "b", core::Value::array({ "x" }) } }));
    EXPECT_TRUE(ew_jsonStringFromArray(core::Value::array({ 1, 2 })).has_value());
    EXPECT_EQ(ew_jsonStringFromObject(core::Value("text")), std::nullopt);
    // An empty list is refused as well: this function goes by the kind of value, not by whether it
    // holds anything.
    EXPECT_EQ(ew_jsonStringFromDictionary(core::Value::array()), std::nullopt);
    // A text that is no UTF-8 cannot be written: nothing, not a crash.
    EXPECT_EQ(ew_jsonStringFromArray(core::Value::array({ std::string("\xff\xfe") })), std::nullopt);
}

TEST_F(EWHelpersTest, TheSharedDateWriterUsesTheCalendarYear)
{
    setNow("2026-12-28 09:05:00"); // its week counts to 2027
    auto now = core::Date::now();
    // A pattern read as week-based year would give 2027-12-28 for this day.
    EXPECT_EQ(JudgingInfo::returnDateStr(now, "yyyy-MM-dd"), "2026-12-28");
    EXPECT_EQ(JudgingInfo::returnDateStr(now, "HH:mm"), "09:05");
}

class EWLocationTest : public ScreenTest {
protected:
    EWLocationTest() { appServices = false; }
    device::LocationService& service() { return device::LocationService::current(); }
    // Sets what the simulated service will answer, without starting a fix. No address means a fix
    // with coordinates but no placemark. Permission is granted on each call, so a test that wants
    // it denied must set that afterwards.
    void answerFix(double lat, double lng, std::optional<device::ReGeocode> address)
    {
        service().setAuthorizationStatus(device::AuthorizationStatus::WhenInUse);
        service().setCoordinate(lat, lng);
        service().setAddress(std::move(address));
    }
};

TEST_F(EWLocationTest, AFixFillsTheBlocksAndIsRememberedAcrossLaunches)
{
    auto wrapper = EWLocationManager::shareLocation();
    EXPECT_EQ(wrapper->lastCoordinate(), (device::Coordinate { 0, 0 }));
    EXPECT_EQ(wrapper->lastCity(), std::nullopt);

    answerFix(30.123456789, 114.987654321,
        device::ReGeocode { "湖北省武汉市洪山区珞喻路1号", "湖北省", "武汉市", "洪山区", "珞喻路", "1号" });
    std::optional<device::Coordinate> coordinate;
    std::string address, city;
    // The blocks are registered before the loop advances and capture locals by reference, so those
    // locals have to outlive the advance.
    wrapper->getLocationCoordinateWithAddress([&](const device::Coordinate& c) { coordinate = c; },
        [&](const std::string& text) { address = text; });
    wrapper->getCity([&](const std::string& text) { city = text; });
    core::RunLoop::main().advance(1);
    ASSERT_TRUE(coordinate.has_value());
    EXPECT_DOUBLE_EQ(coordinate->latitude, 30.123456789);
    EXPECT_EQ(address, "洪山区珞喻路1号");
    // The two texts use different parts: the address joins district, street and number, while the
    // city is province, space, district. 武汉市 appears in neither.
    EXPECT_EQ(city, "湖北省 洪山区");
    EXPECT_FALSE(wrapper->isLocating());

    relaunch();
    auto restored = EWLocationManager::shareLocation();
    // The old wrapper is still held, so the new one cannot sit at its address, and the values
    // below must come from storage.
    EXPECT_NE(restored, wrapper);
    EXPECT_EQ(restored->lastCity(), "湖北省 洪山区");
    EXPECT_EQ(restored->lastAddress(), "洪山区珞喻路1号");
    // Restored with single precision.
    EXPECT_EQ(restored->lastCoordinate().latitude, static_cast<double>(static_cast<float>(30.123456789)));
    EXPECT_EQ(restored->latitude(), static_cast<float>(30.123456789));
    // The stored number keeps double precision; only the restored one is narrowed. Near 30,
    // neighbouring floats lie about 0.0000019 apart, too coarse for nine decimals.
    EXPECT_DOUBLE_EQ(*core::UserDefaults::standard().objectForKey(EWLocationManager::kLastLatitudeKey), 30.123456789);
}

TEST_F(EWLocationTest, MissingPlacemarkPartsAreEmptyAndNoPlacemarkKeepsThePreviousTexts)
{
    auto wrapper = EWLocationManager::shareLocation();
    answerFix(30.5, 114.3, device::ReGeocode { "", "", "", "洪山区", "", "" });
    std::string city = "unset", address = "unset";
    wrapper->getCity([&](const std::string& text) { city = text; });
    wrapper->getAddress([&](const std::string& text) { address = text; });
    core::RunLoop::main().advance(1);
    // Without a province the separating space goes too.
    EXPECT_EQ(city, "洪山区");
    EXPECT_EQ(address, "洪山区");

    answerFix(30.6, 114.4, std::nullopt);
    // Both texts are reset so that any later call of a block shows. The address block from the
    // first fix still refers to this variable and would overwrite it if blocks were kept after
    // use.
    city = address = "unset";
    std::optional<device::Coordinate> coordinate;
    wrapper->getLocationCoordinate([&](const device::Coordinate& c) { coordinate = c; });
    wrapper->getCity([&](const std::string& text) { city = text; });
    core::RunLoop::main().advance(1);
    ASSERT_TRUE(coordinate.has_value());
    EXPECT_DOUBLE_EQ(coordinate->latitude, 30.6);
    EXPECT_EQ(city, "洪山区") << "the previous city";
    EXPECT_EQ(address, "unset") << "no block was waiting for the address";
}

TEST_F(EWLocationTest, AFailedFixGoesToTheErrorBlockAndTheCityWaitsForTheNextFix)
{
    auto wrapper = EWLocationManager::shareLocation();
    answerFix(30.5, 114.3, device::ReGeocode { "", "湖北省", "", "洪山区", "珞喻路", "" });
    service().setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "no signal" });
    std::optional<int> errorCode;
    std::string city;
    wrapper->getCity([&](const std::string& text) { city = text; });
    wrapper->getLocationCoordinateError([](const device::Coordinate&) { }, [&](const device::LocationError& e) { errorCode = e.code; });
    core::RunLoop::main().advance(1);
    EXPECT_EQ(errorCode, device::kLocationErrorLocateFailed);
    // The failure does not use up the city block. It stays registered, and the plain
    // startLocation() below, which passes no block, serves it.
    EXPECT_EQ(city, "");

    service().setFixFailure(std::nullopt);
    wrapper->startLocation();
    core::RunLoop::main().advance(1);
    EXPECT_EQ(city, "湖北省 洪山区");
}

TEST_F(EWLocationTest, WithLocationOffTheCityHearsAFailureAtOnceAndTheUserIsAsked)
{
    service().setServicesEnabled(false);
    auto wrapper = EWLocationManager::shareLocation();
    std::string city;
    bool located = false;
    wrapper->getLocationCoordinate([&](const device::Coordinate&) { located = true; });
    wrapper->getCity([&](const std::string& text) { city = text; });
    // Checked before the loop turns: the city block is called inside getCity itself, while the
    // coordinate block hears nothing, even after the long advance below.
    EXPECT_EQ(city, "定位失败");
    ASSERT_TRUE(alert().has_value());
    EXPECT_EQ(alert()->message, "需要开启定位服务,请到设置->隐私,打开定位服务");
    core::RunLoop::main().advance(31);
    EXPECT_FALSE(located);

    service().setServicesEnabled(true);
    service().setAuthorizationStatus(device::AuthorizationStatus::Denied);
    // Cleared so that the text left from the first half cannot satisfy the check below. Here
    // location is on but permission is denied, with the same answer.
    city.clear();
    wrapper->getCity([&](const std::string& text) { city = text; });
    EXPECT_EQ(city, "定位失败");
}

} // namespace
