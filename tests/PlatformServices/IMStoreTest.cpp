// The messaging client's own database: paging a conversation backwards through messages that share
// their millisecond.
#include "support/TestSupport.h"

#include "Platform/Services/IM/Store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

using namespace kestro::testing;

namespace {

class IMStoreTest : public KestroTest { };

std::string idOf(int i)
{
    return "m" + std::to_string(100 + i);
}

im::Message stored(int i, long long timestamp, const std::string& conversation = "peer")
{
    im::Message m;
    m.messageId = idOf(i);
    m.conversationId = conversation;
    m.from = conversation;
    m.to = "me";
    m.timestamp = timestamp;
    m.bodies.push_back(im::MessageBody::makeText("text " + std::to_string(i)));
    m.deliveryState = im::DeliveryState::Delivered;
    return m;
}

// Every page of a conversation from the newest back, as a chat screen asks for them: each from the
// oldest message it shows, by its time and id.
std::vector<std::vector<std::string>> pagesOf(im::Store& store, int pageSize)
{
    std::vector<std::vector<std::string>> pages;
    long long before = LLONG_MAX;
    std::string anchor;
    for (int guard = 0; guard < 100; ++guard) {
        auto page = store.messages("peer", before, pageSize, anchor);
        if (page.empty())
            break;
        std::vector<std::string> ids;
        for (const auto& m : page)
            ids.push_back(m.messageId);
        pages.push_back(ids);
        before = page.front().timestamp;
        anchor = page.front().messageId;
    }
    return pages;
}

} // namespace

TEST_F(IMStoreTest, PagingBackwardsShowsEveryMessageOfAnInstantOnceInTheOrderItWasStored)
{
    struct Case {
        const char* what;
        std::vector<long long> timestamps; // of the messages in the order they are stored
        int pageSize;
        std::vector<int> savedAgain;       // messages whose state changes after all are stored
    } cases[] = {
        { "an instant across a page's edge", { 1, 2, 2, 2, 2, 3, 3 }, 3, {} },
        { "seventy messages of one instant", std::vector<long long>(70, 1772400000000), 20, {} },
        { "a page's edge on the first of its instant", { 5, 5, 6, 6, 6, 7 }, 4, {} },
        { "stored out of time order", { 9, 4, 9, 4, 9, 4, 1 }, 2, {} },
        { "states changed after storing", { 3, 3, 3, 3, 3 }, 2, { 0, 2, 4 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = m_home->path() / (std::string(c.what) + ".sqlite");
        std::vector<std::string> expected;
        {
            auto store = im::Store::open(file);
            ASSERT_TRUE(store);
            std::vector<std::pair<long long, int>> order;
            for (size_t i = 0; i < c.timestamps.size(); ++i) {
                ASSERT_TRUE(store->saveMessage(stored(static_cast<int>(i), c.timestamps[i])));
                // A message of another conversation in between changes nothing.
                ASSERT_TRUE(store->saveMessage(stored(500 + static_cast<int>(i), c.timestamps[i], "other")));
                order.emplace_back(c.timestamps[i], static_cast<int>(i));
            }
            for (int i : c.savedAgain) {
                auto m = store->message(idOf(i));
                ASSERT_TRUE(m);
                m->isRead = true;
                m->isReadAcked = true;
                ASSERT_TRUE(store->saveMessage(*m));
            }
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [t, i] : order)
                expected.push_back(idOf(i));
        }
        // Read after a restart, as a chat opened later does.
        auto store = im::Store::open(file);
        ASSERT_TRUE(store);
        auto pages = pagesOf(*store, c.pageSize);
        std::vector<std::string> seen;
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            EXPECT_LE(it->size(), static_cast<size_t>(c.pageSize));
            seen.insert(seen.end(), it->begin(), it->end());
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << "a message came twice";
        EXPECT_EQ(store->latestMessage("peer")->messageId, expected.back());
    }
}
