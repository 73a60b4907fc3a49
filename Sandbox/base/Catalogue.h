#pragma once
// Every server function of the platform's API as the sandbox answers it. The rows (name, host, token
// rule, parameter keys) are the protocol's own table, the one the client builds its requests from;
// the sandbox adds which of a row's keys its handler reads and which it leaves unread. A handler
// reads its parameters through a Params view that knows only the keys its function reads.

#include "Platform/Protocol/ServerFunctions.h"

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

enum class Host { Campus, RollCall };

struct FunctionInfo {
    std::string_view name;
    Host host;
    bool carriesUserKey;
    std::vector<std::string_view> passwordFields;
    // The function's row in the protocol's table.
    const protocol::ServerFunction* row = nullptr;
    // Keys of "Param" the handler reads, and keys the client sends that the sandbox leaves unread.
    std::vector<std::string_view> reads;
    std::vector<std::string_view> unread;
};

// Nothing for a name outside the catalogue.
const FunctionInfo* findFunction(std::string_view name);
std::span<const FunctionInfo> allFunctions();
std::string_view hostName(Host host);

// The "Param" keys of each function by its name: what one side builds or takes.
using KeyTable = std::map<std::string, std::set<std::string>, std::less<>>;
// The keys a side declares for each function: the rows' keys (what the client builds from them; a
// blocking form's keys are its function's), or what the sandbox reads or leaves unread.
KeyTable rowKeys(std::span<const protocol::ServerFunction> rows);
KeyTable takenKeys();
// Every difference between the keys the client sends and the keys the sandbox takes, as readable
// lines ("RollCall_SourceListDay: the client sends \"day\", which the sandbox does not take").
std::vector<std::string> keyDifferences(const KeyTable& client, const KeyTable& sandbox);

} // namespace sandbox
