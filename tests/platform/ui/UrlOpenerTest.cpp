/*
 * Checks which addresses openUrl passes on and in what form. A ScopedUrlHandler takes the place of
 * the desktop and records what arrives in a vector that the cases of a test share. The first test
 * compares the return value, the recorded addresses and the printed lines; the second compares the
 * exact text of mail links after their fields were filtered.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
        // The handler appends to this one vector, so it is emptied before each case.
        opened.clear();
        const testing::CapturedConsole console;
        EXPECT_EQ(openUrl(c.url), c.opens);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_TRUE(console.lines().empty());
        } else {
            EXPECT_TRUE(opened.empty());
            // Comparing the whole list also demands that a refusal prints exactly one line.
            EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
        }
    }
}

TEST(UrlOpenerTest, AMailLinkKeepsOnlyItsSubjectAndBody)
{
    std::vector<std::string> opened;
    // The fully encoded form is recorded because the default one may decode characters, %20 to a
    // space for example, and would blur what was really handed on.
    const ScopedUrlHandler handler(
        {"mailto"}, [&](const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); });

    // Each pair is the link given and the link expected. In "?%61ttach=/etc/passwd&%73ubject=Hi"
    // the names decode to attach and subject, so the first field goes and the second is handed on
    // as "subject=Hi". In "?&&subject=&" the empty pieces vanish, but the subject stays with its
    // empty value.
    const std::pair<std::string, std::string> cases[] = {
        {"mailto:dpo@example.com", "mailto:dpo@example.com"},
        {"mailto:dpo@example.com?subject=Data%20request&body=Hello",
         "mailto:dpo@example.com?subject=Data%20request&body=Hello"},
        {"mailto:dpo@example.com?attach=/etc/passwd", "mailto:dpo@example.com"},
        {"mailto:dpo@example.com?subject=Hi&attach=/etc/passwd&body=x", "mailto:dpo@example.com?subject=Hi&body=x"},
        {"mailto:dpo@example.com?cc=a@evil.example&bcc=b@evil.example&to=c@evil.example&from=d@evil.example",
         "mailto:dpo@example.com"},
        // Names as a handler reads them: any case, percent-encoded.
        {"mailto:dpo@example.com?SUBJECT=Hi&Body=x&ATTACH=/etc/shadow", "mailto:dpo@example.com?SUBJECT=Hi&Body=x"},
        {"mailto:dpo@example.com?%61ttach=/etc/passwd&%73ubject=Hi", "mailto:dpo@example.com?subject=Hi"},
        // An encoded separator stays inside its value.
        {"mailto:dpo@example.com?subject=a%26attach%3D/etc/passwd",
         "mailto:dpo@example.com?subject=a%26attach%3D/etc/passwd"},
        {"mailto:dpo@example.com?attach=/etc/passwd#frag", "mailto:dpo@example.com"},
        {"mailto:dpo@example.com?&&subject=&", "mailto:dpo@example.com?subject="},
        {"MAILTO:dpo@example.com?body=x&attachment=y", "mailto:dpo@example.com?body=x"},
    };
    for (const auto& [url, handed] : cases) {
        SCOPED_TRACE(url);
        opened.clear();
        // Dropping fields is no refusal: a link that loses all of them still opens with the bare
        // address.
        EXPECT_TRUE(openUrl(url));
        EXPECT_EQ(opened, std::vector<std::string>{handed});
    }
}

}  // namespace
}  // namespace vardenix::platform::ui
