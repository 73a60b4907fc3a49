/*
 * Returns complete HTML pages whose text is held in the code, chosen by an exact comparison of the
 * path and wrapped in one shared frame. Only the reward page takes a value from the caller, and it
 * is reduced to digits first.
 */
#include "Sandbox/services/Pages.h"

#include "Platform/Core/Encoding.h"

namespace sandbox {

namespace {
// Title and body go into the markup as they are, so a caller must escape variable text itself.
std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n" + body + "\n</body>\n</html>\n";
}
} // namespace

std::optional<std::string> fixedPage(const std::string& path, const std::string& jifen)
{
    if (path == "privacy.html")
        return page("服务协议",
            "<p>欢迎使用禾木校园。使用本服务即表示您同意本协议。</p>\n"
            "<p>我们仅为考勤与校园服务收集必要的信息（账号、课程签到记录、绑定设备标识），不会出售您的个人信息。</p>\n"
            "<p>您可以随时在“设置”中退出登录或联系学校管理员解除设备绑定。</p>");
    if (path == "phone.html")
        return page("禾木校园",
            "<p>校园手机号预约：新生可在报到前预约校园手机号，报到当天在迎新点领取。</p>\n"
            "<p>详情请咨询学校迎新工作组。</p>");
    // Paths carry no leading slash: "/index.html" matches no branch and yields nothing.
    if (path.empty() || path == "index.html")
        return page("禾木校园", "<p>禾木校园：课堂考勤、请假、实习与校园生活，一个应用就够了。</p>\n"
                                "<ul><li><a href=\"privacy.html\">服务协议</a></li><li><a href=\"phone.html\">校园手机号</a></li></ul>");
    if (path == "egg/index.html") {
        std::string points;
        // Keeps the first nine digits and drops the rest: "1a2-3" becomes "123", and "abc" leaves
        // nothing and is shown as "0".
        for (char c : jifen)
            if (c >= '0' && c <= '9' && points.size() < 9)
                points += c;
        if (points.empty())
            points = "0";
        return page("砸金蛋", "<p>恭喜完成本节课！砸开金蛋领取奖励。</p>\n<p id=\"jifen\">本次获得积分：" + core::markupEscaped(points) + "</p>");
    }
    if (path == "badge.html")
        return page("勋章说明",
            "<ol><li>全勤之星：一个月内没有迟到、早退和旷课。</li><li>早起鸟：连续一周第一节课提前签到。</li>"
            "<li>实习达人：完成一次实习并提交全部日志。</li><li>社区活跃：发布十篇校园话题。</li></ol>");
    return std::nullopt;
}

} // namespace sandbox
