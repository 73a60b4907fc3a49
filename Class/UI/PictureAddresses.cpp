/*
 * Packs a list of texts into one comma-separated text and unpacks it again, so no address may
 * itself contain a comma.
 */
#include "Class/UI/PictureAddresses.h"

namespace kestro {

std::vector<std::string> splitPictureAddresses(const std::string& joined)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The inclusive bound ends the loop one step past size(): "a,,b" gives "a" and "b".
    while (start <= joined.size()) {
        size_t end = joined.find(',', start);
        if (end == std::string::npos)
            end = joined.size();
        if (end > start)
            out.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joinPictureAddresses(const std::vector<std::string>& addresses)
{
    std::string out;
    for (const auto& a : addresses)
        out += (out.empty() ? "" : ",") + a;
    return out;
}

} // namespace kestro
