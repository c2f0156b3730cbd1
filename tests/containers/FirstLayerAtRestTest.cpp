#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <string>
#include <vector>

#include "components/WrapLabel.h"
#include "containers/Header.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "controllers/MainViewController.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::containers {
namespace {

using screentest::Publisher;
using screentest::ScreenHarness;

QRect in(const QWidget& root, const QWidget& widget)
{
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

// The sample publisher of the variant at another base size.
Publisher atSize(const Publisher& sample, int baseSize)
{
    return {sample.name + "-" + std::to_string(baseSize), [sample, baseSize](const std::string& language) {
                models::ViewData data = sample.data(language);
                if (data.gdprUI) data.gdprUI->customization.font.size = baseSize;
                if (data.tcfUI) data.tcfUI->customization.font.size = baseSize;
                return data;
            }};
}

// The variant's publishers at the base sizes 8, 14 and 22, but for the
// stress publisher at 22: its title, description and links, each many
// lines long, take more than a 375 x 812 screen has (its header scrolls
// them all).
std::vector<Publisher> publishersOf(sdk::UI_VARIANT variant)
{
    std::vector<Publisher> all = screentest::publishers(variant);
    std::erase_if(all, [](const Publisher& publisher) { return publisher.name.ends_with("-stress-22"); });
    const Publisher sample = all.front();
    all.push_back(atSize(sample, 8));
    all.push_back(atSize(sample, 22));
    return all;
}

// How many of `label`'s painted lines the window shows whole inside `view`.
int linesShown(QWidget& window, const components::WrapLabel& label, const QRect& view)
{
    int shown = 0;
    const int top = label.mapTo(&window, QPoint(0, 0)).y();
    for (const auto& [lineTop, lineBottom] : label.lineSpans()) {
        if (top + lineTop >= view.top() && top + lineBottom <= view.bottom() + 1) ++shown;
    }
    return shown;
}

// At rest the first layer shows a person its whole title, the start of its
// description (two lines, or all of a shorter one) and every link, in sight
// and taking a click, at every base size and language; a header that
// cannot show all of its column scrolls the rest.
TEST(FirstLayerAtRest, ShowsTheTitleTheStartOfTheDescriptionAndEveryLink)
{
    for (const sdk::UI_VARIANT variant : {sdk::UI_VARIANT::DEFAULT, sdk::UI_VARIANT::TCF}) {
        for (const Publisher& publisher : publishersOf(variant)) {
            for (const std::string language : {"en", "de"}) {
                const std::string name = publisher.name + "-" + language;
                SCOPED_TRACE(name);
                ScreenHarness screen(publisher.data(language));
                QWidget& window = screen.show();
                screentest::endMotion(window);
                Header& header = *screen.controller().header();
                screentest::saveToGallery(window, QString::fromStdString("first-layer-at-rest-" + name));

                const QRect frame = in(window, *header.container());
                const QRect view = in(window, *header.scrollArea()->viewport()).intersected(frame);
                ASSERT_EQ(header.scrollArea()->verticalScrollBar()->value(), 0);

                const auto& title = static_cast<const components::WrapLabel&>(*header.label());
                EXPECT_EQ(linesShown(window, title, view), static_cast<int>(title.lineSpans().size())) << "title";
                const auto& description = static_cast<const components::WrapLabel&>(*header.descriptionLabel());
                const int lines = static_cast<int>(description.lineSpans().size());
                ASSERT_GT(lines, 0);
                EXPECT_GE(linesShown(window, description, view), std::min(lines, 2))
                    << "description of " << lines << " lines, view " << view.y() << "+" << view.height();

                std::vector<QLabel*> links{header.privacyPolicyLink(), header.imprintLink()};
                if (header.tcfHeaderLinks()) {
                    links.push_back(header.tcfHeaderLinks()->manageSettingsLabel());
                    links.push_back(header.tcfHeaderLinks()->vendorListLabel());
                }
                for (QLabel* link : links) {
                    if (!link) continue;
                    SCOPED_TRACE(link->text().toStdString());
                    const QRect shown = in(window, *link);
                    EXPECT_TRUE(link->isVisible());
                    EXPECT_TRUE(frame.contains(shown)) << "link " << shown.y() << "+" << shown.height() << ", header "
                                                       << frame.y() << "+" << frame.height();
                    EXPECT_EQ(window.childAt(shown.center()), link);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vardenix::containers
