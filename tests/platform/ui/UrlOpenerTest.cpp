#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UrlOpener.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::platform::ui {
namespace {

TEST(UrlOpenerTest, OpensWebAndMailAddressesOnly)
{
    std::vector<std::string> opened;
    // Every scheme tried below is caught, so nothing reaches the desktop even when the filter fails.
    const ScopedUrlHandler handler({"http", "https", "mailto", "javascript", "file", "ftp", "tel", "data"},
                                   [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); });

    struct UrlCase {
        std::string url;
        bool opens;
        std::string line;  // printed when refused
    };
    const UrlCase cases[] = {
        {"https://example.com/privacy", true, ""},
        {"http://example.com/imprint?x=1", true, ""},
        {"HTTPS://example.com/upper", true, ""},
        {"mailto:dpo@example.com", true, ""},
        {"javascript:alert(1)", false, "Warning: not opening a link of scheme javascript"},
        {"file:///etc/passwd", false, "Warning: not opening a link of scheme file"},
        {"ftp://example.com/file", false, "Warning: not opening a link of scheme ftp"},
        {"data:text/html,hi", false, "Warning: not opening a link of scheme data"},
        {"https://", false, "Warning: not opening a link of scheme https"},
        {"mailto:", false, "Warning: not opening a link of scheme mailto"},
        {"/relative/path", false, "Warning: not opening a link without a valid scheme"},
        {"", false, "Warning: not opening a link without a valid scheme"},
        {"http://exa mple.com/", false, "Warning: not opening a link without a valid scheme"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        const testing::CapturedConsole console;
        EXPECT_EQ(openUrl(c.url), c.opens);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_TRUE(console.lines().empty());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
        }
    }
}

}  // namespace
}  // namespace vardenix::platform::ui
