#include "containers/GPDR/GPDRTabsContent.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>

#include "components/LinkGestureRecognizer.h"
#include "components/TapGestureRecognizer.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "controllers/MainViewController.h"
#include "controllers/TagLabelsViewController.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

namespace {

using components::CustomSwitch;
using components::SwitchKind;
using models::ServiceSection;
using services::settings::Category;
using services::settings::Service;
using services::settings::UISettings;

constexpr int animationMs = 300;
constexpr int tabBarHeight = 20;
constexpr int tabGap = 7;
constexpr int underlineHeight = 2;
constexpr int cardInset = 12;
constexpr int openBottomMargin = 12;

// The GDPR settings the pane reads its texts from; `none` (empty texts)
// when the screen-wide settings are of another variant.
const UISettings& gdprSettings(const utils::ScreenState& state, const UISettings& none)
{
    if (!state.hasLocalizedSettings()) return none;
    const UISettings* settings = state.localizedSettings().uiSettings();
    return settings ? *settings : none;
}

QLabel* makeIcon(QWidget* parent, const utils::ScreenState& state, std::string_view name)
{
    auto* icon = new QLabel(parent);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(16, 16);
    icon->setPixmap(utils::getPDFAssetImage(state, name));
    return icon;
}

void setShown(QWidget& view, bool shown)
{
    view.setVisible(shown);
    utils::setAlpha(view, shown ? 1.0 : 0.0);
}

bool isBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A section's content as a list of entries: a text gives itself.
std::vector<std::string> sectionValues(const ServiceSection& section)
{
    if (const std::string* text = section.contentText()) return {*text};
    if (const auto* list = section.contentList()) return *list;
    return {};
}

bool hasContent(const std::vector<std::string>& values)
{
    if (values.empty()) return false;
    if (values.size() >= 2) return true;
    return !values.front().empty();
}

bool isShown(const ServiceSection& section)
{
    const std::string* text = section.contentText();
    const auto* list = section.contentList();
    if (section.type == "description" && text && !text->empty()) return true;
    if (section.type == "vertical" && list && !list->empty()) return true;
    if (hasContent(sectionValues(section))) return true;
    return section.type == "url" && text && !isBlank(*text);
}

bool hasDescription(const ServiceSection& section)
{
    return section.description && !section.description->empty();
}

// The content as one text: a list shows every entry, one a line.
std::string contentText(const ServiceSection& section)
{
    if (const std::string* text = section.contentText()) return *text;
    std::string joined;
    if (const auto* list = section.contentList()) {
        for (const std::string& entry : *list) {
            if (!joined.empty()) joined += '\n';
            joined += entry;
        }
    }
    return joined;
}

// The text under a section's title.
std::string sectionText(const ServiceSection& section)
{
    return hasDescription(section) ? *section.description : contentText(section);
}

const ServiceSection* findSection(const std::vector<ServiceSection>& sections, const std::string& key)
{
    const auto found =
        std::find_if(sections.begin(), sections.end(), [&](const ServiceSection& s) { return s.category == key; });
    return found == sections.end() ? nullptr : &*found;
}

bool isOneOf(const std::string& key, std::initializer_list<std::string_view> keys)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The tab row: the tab bar 16 points in from both sides, the separator and
// the sliding underline 7 points under it; 29 points high.
class TabRow : public QWidget {
public:
    std::function<void()> onResize;

    QSize sizeHint() const override { return {375, tabBarHeight + tabGap + underlineHeight}; }
    QSize minimumSizeHint() const override { return {0, tabBarHeight + tabGap + underlineHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onResize) onResize();
    }
};

// Two tabs sharing the bar's width, plain text on the background.
class TabControl : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int /*index*/) const override
    {
        const int tabs = std::max(count(), 1);
        return {std::max(width() / tabs, 1), tabBarHeight};
    }
    QSize minimumTabSizeHint(int /*index*/) const override { return {1, tabBarHeight}; }
};

// The column titles over a history table, on a bordered 40-point strip.
class HistoryHeader : public QWidget {
public:
    HistoryHeader(const models::Theme& theme, QWidget* parent)
        : QWidget(parent), fill_(theme.fontQuaternaryColor), border_(theme.fontTertiaryColor)
    {
        setFixedHeight(GPDRTabsContent::historyHeaderHeight);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
        painter.setPen(border_);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        static constexpr std::array<double, 3> shares{0.2905, 0.3297, 0.3463};
        const QList<QLabel*> labels = findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        double x = 12;
        for (qsizetype i = 0; i < labels.size() && i < 3; ++i) {
            const double w = width() * shares[static_cast<std::size_t>(i)];
            labels[i]->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(std::lround(w)), height());
            x += w;
        }
    }

private:
    QColor fill_;
    QColor border_;
};

bool isHistoryExpanded(const components::HistoryTable& table)
{
    return table.maximumHeight() != GPDRTabsContent::collapsedHistoryTableHeight;
}

// Sets a history table's height; the rows that do not fit are hidden, so
// the table's layout never squeezes them.
void setHistoryHeight(components::HistoryTable& table, int height)
{
    table.setFixedHeight(height);
    const auto& cells = table.cellsList();
    for (std::size_t row = 0; row < cells.size(); ++row) {
        const int bottom =
            GPDRTabsContent::historyHeaderHeight + static_cast<int>(row + 1) * GPDRTabsContent::historyRowHeight;
        cells[row]->setVisible(bottom <= height);
    }
}

// The toggle's text follows the table: "Show less" while it is expanded,
// the settings' "show more" while it is collapsed.
void setToggleText(QLabel& label, bool expanded, const std::string& showMore)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(expanded ? QString::fromLatin1(GPDRTabsContent::showLessText) : utils::qtText(showMore));
}

}  // namespace

int GPDRTabsContent::collapsedHistoryHeight(std::size_t entries)
{
    if (entries == 1) return historyHeaderHeight + historyRowHeight;
    if (entries == 2) return historyHeaderHeight + 2 * historyRowHeight;
    return collapsedHistoryTableHeight;
}

int GPDRTabsContent::expandedHistoryHeight(std::size_t entries)
{
    return static_cast<int>(entries) * historyRowHeight + historyHeaderHeight;
}

GPDRTabsContent::GPDRTabsContent(controllers::MainViewController& viewController, const models::ViewData& data)
    : viewController_(viewController), data_(data), topConstraint_(std::make_shared<components::TopConstraint>())
{
    for (const Category& category : data_.categories) {
        for (const Service& service : category.services)
            snapshotStatus_.try_emplace(service.id, service.consent.status);
    }

    buildTabRow();
    buildScrollViews();

    for (std::size_t index = 0; index < data_.categories.size(); ++index) {
        buildCategoryCard(index, data_.categories[index]);
    }
    std::size_t serviceIndex = 0;
    for (std::size_t categoryIndex = 0; categoryIndex < data_.categories.size(); ++categoryIndex) {
        const Category& category = data_.categories[categoryIndex];
        for (const Service& service : category.services) {
            buildServiceCard(serviceIndex++, categoryIndex, category, service);
        }
    }
    if (!data_.controllerId.empty()) buildControllerIdRow();
    for (QWidget* stack : {switchStackView_.data(), secondSwitchStackView_.data()}) {
        static_cast<QVBoxLayout*>(stack->layout())->addStretch(1);
    }

    if (auto* layout = viewController_.screenLayout()) {
        layout->setPaneTop(topConstraint_);
        layout->addPaneWidget(segmentedControlContainer_);
    }
}

GPDRTabsContent::~GPDRTabsContent()
{
    delete segmentedControlContainer_.data();
    delete scrollViewContainer_.data();
}

void GPDRTabsContent::buildTabRow()
{
    const utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    const auto& tabs = gdprSettings(state, noSettings_).secondLayer.tabs;

    auto* row = new TabRow;
    row->setObjectName(QStringLiteral("segmentedControlContainer"));
    utils::setBackgroundColor(*row, theme.backgroundColor);
    segmentedControlContainer_ = row;

    auto* control = new TabControl(row);
    control->setObjectName(QStringLiteral("segmentedControl"));
    control->setAccessibleName(QStringLiteral("segmentedControl"));
    control->setDrawBase(false);
    control->setExpanding(true);
    control->setUsesScrollButtons(false);
    control->setElideMode(Qt::ElideRight);
    control->setFont(state.fontTheme().boldBody);
    control->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; border: none; padding: 0; "
                                          "margin: 0; color: %1; } QTabBar::tab:selected { color: %2; }")
                               .arg(theme.fontColor.name(QColor::HexArgb), theme.brandColor.name(QColor::HexArgb)));
    control->addTab(utils::qtText(tabs.categories.label));
    control->addTab(utils::qtText(tabs.services.label));
    control->setCurrentIndex(0);
    segmentedControl_ = control;
    // A person's change only: the jump selects the services tab itself.
    connect(control, &QTabBar::currentChanged, this, [this](int index) {
        if (!selectingTab_) segmentedControlAction(index);
    });

    segmentedSeparator_ = utils::makeLine(theme.fontTertiaryColor, row);
    segmentedUnderline_ = new QWidget(row);
    segmentedUnderline_->setObjectName(QStringLiteral("segmentedUnderline"));
    utils::setBackgroundColor(*segmentedUnderline_, theme.brandColor);

    row->onResize = [this] { placeTabRow(); };
    placeTabRow();
}

void GPDRTabsContent::placeTabRow()
{
    QWidget* row = segmentedControlContainer_;
    if (!row || !segmentedControl_) return;
    const int leading = static_cast<int>(viewController_.screenState().base.defaultLeadingMargin);
    const int trailing = static_cast<int>(-viewController_.screenState().base.defaultTrailingMargin);
    const int controlWidth = std::max(row->width() - leading - trailing, 0);
    segmentedControl_->setGeometry(leading, 0, controlWidth, tabBarHeight);
    const int lineTop = tabBarHeight + tabGap;
    segmentedSeparator_->setGeometry(0, lineTop, row->width(), 1);
    if (auto* slide = segmentedUnderline_->findChild<QPropertyAnimation*>()) slide->stop();
    segmentedUnderline_->setGeometry(leading + static_cast<int>(std::lround(segmentedUnderlineLeftConstant_)), lineTop,
                                     controlWidth / 2, underlineHeight);
}

void GPDRTabsContent::buildScrollViews()
{
    utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    QWidget* headerContainer = viewController_.header() ? viewController_.header()->container() : nullptr;

    scrollViewContainer_ = new QWidget;
    scrollViewContainer_->setObjectName(QStringLiteral("scrollViewContainer"));
    utils::setBackgroundColor(*scrollViewContainer_, theme.brandQuaternaryColor);
    auto* layers = new QGridLayout(scrollViewContainer_);
    layers->setContentsMargins(0, 0, 0, 0);

    const auto makeTab = [&](const QString& name, QPointer<QWidget>& stackOut) {
        auto* scroll = new components::CustomScrollView(state, headerContainer, topConstraint_, scrollViewContainer_);
        scroll->setObjectName(name);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        utils::setBackgroundColor(*scroll, theme.brandQuaternaryColor);
        utils::setBackgroundColor(*scroll->viewport(), theme.brandQuaternaryColor);
        auto* stack = new QWidget;
        stack->setObjectName(name == QStringLiteral("switchScrollView") ? QStringLiteral("switchStackView")
                                                                        : QStringLiteral("secondSwitchStackView"));
        utils::setBackgroundColor(*stack, theme.brandQuaternaryColor);
        auto* cards = new QVBoxLayout(stack);
        cards->setContentsMargins(16, 16, 16, 4);
        cards->setSpacing(12);
        scroll->setWidget(stack);
        layers->addWidget(scroll, 0, 0);
        stackOut = stack;
        return scroll;
    };
    switchScrollView_ = makeTab(QStringLiteral("switchScrollView"), switchStackView_);
    secondSwitchScrollView_ = makeTab(QStringLiteral("secondSwitchScrollView"), secondSwitchStackView_);
}

components::Card* GPDRTabsContent::generateCard() const
{
    auto* card = new components::Card;
    utils::setBackgroundColor(*card, viewController_.screenState().theme().backgroundColor);
    utils::addDropShadow(*card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return card;
}

CustomSwitch* GPDRTabsContent::makeSwitch(QWidget* parent, const Category& category, bool on, double scale)
{
    const models::Theme& theme = viewController_.screenState().theme();
    auto* made = new CustomSwitch(parent);
    made->setCategorySlug(category.slug);
    made->setOn(on);
    made->setEnabled(!category.isEssential);
    made->setThumbTintColor(Qt::white);
    made->setOnTintColor(category.isEssential ? theme.fontTertiaryColor : theme.brandSecondaryColor);
    made->setOffTintColor(theme.fontSecondaryColor);
    made->setScale(scale);
    connect(made, &CustomSwitch::userToggled, this, [this](CustomSwitch* source, bool) { handleSwitch(source); });
    return made;
}

void GPDRTabsContent::buildCategoryCard(std::size_t categoryIndex, const Category& category)
{
    const utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();

    CategoryCardViews views;
    views.categoryIndex = categoryIndex;
    views.card = generateCard();
    views.card->setObjectName(QStringLiteral("categoryCard%1").arg(categoryIndex));
    static_cast<QVBoxLayout*>(switchStackView_->layout())->addWidget(views.card);

    auto* header = new components::Card(views.card);
    views.header = header;
    utils::setBackgroundColor(*header, theme.backgroundColor);
    header->setMinimumHeight(76);
    views.titleLabel = utils::makeLabel(category.label, fonts.boldBody, theme.fontColor, false, header);
    views.titleLabel->setMaximumWidth(278);
    views.titleLabel->setMinimumHeight(16);
    views.titleLabel->setContentsMargins(0, 3, 0, 0);
    views.descriptionLabel =
        utils::makeLabel(category.categoryDescription, fonts.regularBody, theme.fontColor, true, header);

    // The hidden service list: a separator line, then one row per service.
    auto* list = new QWidget(views.card);
    views.serviceList = list;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(cardInset, 0, cardInset, 0);
    listLayout->setSpacing(6);
    views.separator = utils::makeLine(theme.fontTertiaryColor, list);
    listLayout->addWidget(views.separator);
    bool anyConsented = false;
    for (const Service& service : category.services) {
        anyConsented = anyConsented || service.consent.status;
        ServiceRowViews row;
        row.row = new QWidget(list);
        utils::setBackgroundColor(*row.row, theme.backgroundColor);
        row.row->setMinimumHeight(35);
        row.childSwitch = makeSwitch(row.row, category, service.consent.status, 0.55);
        row.childSwitch->setType(SwitchKind::Service);
        row.childSwitch->setServiceId(service.id);
        row.childSwitch->setIsChildren(true);
        auto* holder = new QWidget(row.row);
        holder->setMinimumHeight(10);
        row.nameLabel = utils::makeLabel(service.name, fonts.regularSmall, theme.fontColor, true, holder);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(row.nameLabel);
        row.helpIcon = makeIcon(row.row, state, "help");
        row.helpIcon->setObjectName(QStringLiteral("helpIcon"));
        connect(new components::TapGestureRecognizer(row.helpIcon), &components::TapGestureRecognizer::tapped, this,
                [this, id = service.id] { handleClickInfo(id); });
        auto* rowLayout = new QHBoxLayout(row.row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        rowLayout->addWidget(row.childSwitch, 0, Qt::AlignVCenter);
        rowLayout->addSpacing(std::max(0, 50 - row.childSwitch->sizeHint().width()));
        rowLayout->addWidget(holder, 1);
        rowLayout->addSpacing(12);
        rowLayout->addWidget(row.helpIcon, 0, Qt::AlignVCenter);
        listLayout->addWidget(row.row);
        views.rows.push_back(std::move(row));
    }
    setOpen(list, false);

    views.expandArrow = new components::ExpandArrow(utils::getPDFAssetImage(state, "expand"), header);
    views.categorySwitch = makeSwitch(header, category, category.isEssential || anyConsented, 0.77);
    views.categorySwitch->setType(SwitchKind::Category);
    views.categorySwitch->setServiceId(std::string());
    views.categorySwitch->setAccessibilityIdentifier(utils::qtText(category.label + "Radio"));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(views.titleLabel, 1, Qt::AlignTop | Qt::AlignLeft);
    top->addWidget(views.categorySwitch, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(views.expandArrow, 0, Qt::AlignTop);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    headerLayout->setSpacing(0);
    headerLayout->addLayout(top);
    headerLayout->addSpacing(15);
    headerLayout->addWidget(views.descriptionLabel);

    for (QWidget* target : {static_cast<QWidget*>(header), static_cast<QWidget*>(views.expandArrow)}) {
        connect(new components::TapGestureRecognizer(target), &components::TapGestureRecognizer::tapped, this,
                [this, categoryIndex] { handleClickExpand(categoryIndex); });
    }

    auto* cardLayout = static_cast<QVBoxLayout*>(views.card->layout());
    cardLayout->addWidget(header);
    cardLayout->addWidget(list);
    categoryCards_.push_back(std::move(views));
}

void GPDRTabsContent::buildServiceCard(std::size_t serviceIndex, std::size_t categoryIndex, const Category& category,
                                       const Service& service)
{
    const utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();

    ServiceCardViews views;
    views.serviceIndex = serviceIndex;
    views.categoryIndex = categoryIndex;
    views.card = generateCard();
    views.card->setObjectName(QStringLiteral("serviceCard%1").arg(serviceIndex));
    static_cast<QVBoxLayout*>(secondSwitchStackView_->layout())->addWidget(views.card);

    auto* header = new components::Card(views.card);
    views.header = header;
    utils::setBackgroundColor(*header, theme.backgroundColor);
    header->setMinimumHeight(58);
    views.nameLabel = utils::makeLabel(service.name, fonts.boldBody, theme.fontColor, true, header);
    views.nameLabel->setMaximumWidth(240);
    views.nameLabel->setMinimumHeight(16);
    views.categoryLabel = utils::makeLabel(category.label, fonts.regularSmall, theme.fontColor, true, header);

    auto* detail = new QWidget(views.card);
    views.detailView = detail;
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(cardInset, 0, cardInset, 0);
    detailLayout->setSpacing(12);
    views.separator = utils::makeLine(theme.fontTertiaryColor, detail);
    detailLayout->addWidget(views.separator);
    buildSections(views);
    buildHistory(views, service);
    setOpen(detail, false);

    views.expandArrow = new components::ExpandArrow(utils::getPDFAssetImage(state, "expand"), header);
    views.serviceSwitch = makeSwitch(header, category, service.consent.status, 0.77);
    views.serviceSwitch->setType(SwitchKind::Service);
    views.serviceSwitch->setServiceId(service.id);
    views.serviceSwitch->setAccessibilityIdentifier(utils::qtText(service.name + "Radio"));

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(views.nameLabel);
    texts->addWidget(views.categoryLabel);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    headerLayout->setSpacing(0);
    headerLayout->addLayout(texts, 1);
    headerLayout->addSpacing(std::max(0, 80 - 8 - 16 - views.serviceSwitch->sizeHint().width()));
    headerLayout->addWidget(views.serviceSwitch, 0, Qt::AlignTop);
    headerLayout->addSpacing(8);
    headerLayout->addWidget(views.expandArrow, 0, Qt::AlignTop);

    for (QWidget* target : {static_cast<QWidget*>(header), static_cast<QWidget*>(views.expandArrow)}) {
        connect(new components::TapGestureRecognizer(target), &components::TapGestureRecognizer::tapped, this,
                [this, serviceIndex] { handleClickServiceExpand(serviceIndex); });
    }

    auto* cardLayout = static_cast<QVBoxLayout*>(views.card->layout());
    cardLayout->addWidget(header);
    cardLayout->addWidget(detail);
    serviceCards_.push_back(std::move(views));
}

void GPDRTabsContent::buildSections(ServiceCardViews& card)
{
    const auto& info = viewController_.expandedServicesInfo();
    if (card.serviceIndex >= info.size()) return;
    const utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    auto* detailLayout = static_cast<QVBoxLayout*>(card.detailView->layout());

    for (const ServiceSection& section : info[card.serviceIndex]) {
        if (!isShown(section)) continue;
        SectionViews views;
        auto* container = new components::ServiceSectionContainer(card.detailView);
        views.container = container;
        // The key is what re-texting finds the section by, whatever its shape.
        container->setType(section.category);
        utils::setBackgroundColor(*container, theme.backgroundColor);
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);

        views.titleLabel =
            utils::makeLabel(section.title, fonts.regularSmall, theme.fontSecondaryColor, true, container);
        layout->addWidget(views.titleLabel);
        if (hasDescription(section) || section.type == "description") {
            views.descriptionLabel =
                utils::makeLabel(sectionText(section), fonts.regularBody, theme.fontColor, true, container);
            layout->addWidget(views.descriptionLabel);
        }

        const std::string* text = section.contentText();
        const auto* list = section.contentList();
        const std::vector<std::string> values = sectionValues(section);
        if (section.type == "vertical" && list && !list->empty()) {
            auto* valueStack = new QWidget(container);
            auto* valueLayout = new QVBoxLayout(valueStack);
            valueLayout->setContentsMargins(0, 0, 0, 0);
            valueLayout->setSpacing(12);
            for (const std::string& entry : *list) {
                QLabel* value = utils::makeLabel(entry, fonts.regularBody, theme.fontColor, true, valueStack);
                valueLayout->addWidget(value);
                views.valueLabels.emplace_back(value);
            }
            layout->addWidget(valueStack);
        } else if (section.type == "tags" && hasContent(values)) {
            // The view keeps its controller alive.
            auto* tags = new controllers::TagLabelsViewController(state, values);
            views.tagsView = tags->view();
            views.tagsView->setParent(container);
            layout->addWidget(views.tagsView);
        } else if (section.type == "url" && text && !isBlank(*text)) {
            auto* linkRow = new QWidget(container);
            views.linkIcon = makeIcon(linkRow, state, "link");
            views.linkLabel = utils::makeLabel(*text, fonts.regularSmall, theme.fontColor, false, linkRow);
            views.linkLabel->setMinimumWidth(10);
            for (QWidget* target : {static_cast<QWidget*>(views.linkIcon), static_cast<QWidget*>(views.linkLabel)}) {
                auto* link = new components::LinkGestureRecognizer(target, *text);
                connect(link, &components::LinkGestureRecognizer::tapped, &viewController_,
                        &controllers::MainViewController::handleGeneralClickUrl);
            }
            auto* linkLayout = new QHBoxLayout(linkRow);
            linkLayout->setContentsMargins(0, 0, 0, 0);
            linkLayout->setSpacing(4);
            linkLayout->addWidget(views.linkIcon, 0, Qt::AlignTop);
            linkLayout->addWidget(views.linkLabel, 0, Qt::AlignTop);
            linkLayout->addStretch(1);
            layout->addWidget(linkRow);
        }
        detailLayout->addWidget(container);
        card.sections.push_back(std::move(views));
    }
}

void GPDRTabsContent::buildHistory(ServiceCardViews& card, const Service& service)
{
    const auto& entries = service.consent.history;
    if (entries.empty()) return;
    const utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    const auto& labels = gdprSettings(state, noSettings_).labels;
    auto* detailLayout = static_cast<QVBoxLayout*>(card.detailView->layout());

    HistoryViews views;
    views.separator = utils::makeLine(theme.fontTertiaryColor, card.detailView);
    detailLayout->addWidget(views.separator);

    views.heading = new QWidget(card.detailView);
    views.headingTitle = utils::makeLabel(labels.service.history.title, fonts.regularSmall, theme.fontSecondaryColor,
                                          true, views.heading);
    views.headingText =
        utils::makeLabel(labels.service.history.description, fonts.regularBody, theme.fontColor, true, views.heading);
    auto* headingLayout = new QVBoxLayout(views.heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(4);
    headingLayout->addWidget(views.headingTitle);
    headingLayout->addWidget(views.headingText);
    detailLayout->addWidget(views.heading);

    auto* table = new components::HistoryTable(state, entries, labels.general.consentGiven,
                                               labels.general.consentNotGiven, card.detailView);
    views.table = table;
    table->setObjectName(QStringLiteral("historyTable"));
    table->setRowHeight(historyRowHeight);
    table->setFrameShape(QFrame::Box);
    table->setFrameShadow(QFrame::Plain);
    table->setLineWidth(1);
    QPalette palette = table->palette();
    palette.setColor(QPalette::WindowText, theme.fontTertiaryColor);
    table->setPalette(palette);
    utils::setBackgroundColor(*table, theme.backgroundColor);

    auto* header = new HistoryHeader(theme, table);
    views.tableHeader = header;
    const std::array<const std::string*, 3> titles{&labels.general.decision, &labels.general.consentType,
                                                   &labels.general.date};
    for (std::size_t column = 0; column < titles.size(); ++column) {
        views.columnTitles[column] = utils::makeLabel(*titles[column], fonts.boldBody, theme.fontColor, false, header);
        views.columnTitles[column]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (auto* tableLayout = qobject_cast<QVBoxLayout*>(table->layout())) tableLayout->insertWidget(0, header);
    setHistoryHeight(*table, collapsedHistoryHeight(entries.size()));
    detailLayout->addWidget(table);

    if (entries.size() > historyEntriesShownCollapsed) {
        views.toggle = new QWidget(card.detailView);
        views.toggle->setFixedHeight(22);
        QFont font = fonts.regularSmall;
        views.toggleLabel = utils::makeLabel(std::string(), font, theme.fontColor, false, views.toggle);
        views.toggleLabel->setObjectName(QStringLiteral("historyToggle"));
        // Underlined until the first tap sets the plain text.
        views.toggleLabel->setTextFormat(Qt::RichText);
        views.toggleLabel->setText(
            QStringLiteral("<u>%1</u>").arg(utils::qtText(labels.general.showMore).toHtmlEscaped()));
        views.recognizer = new components::ToggleHistoryTable(views.toggleLabel, table, entries);
        connect(views.recognizer, &components::ToggleHistoryTable::tapped, this,
                &GPDRTabsContent::handleClickExpandHistoryTable);
        auto* toggleLayout = new QVBoxLayout(views.toggle);
        toggleLayout->setContentsMargins(0, 0, 0, 0);
        toggleLayout->addWidget(views.toggleLabel);
        detailLayout->addWidget(views.toggle);
    }
    card.history = std::move(views);
}

void GPDRTabsContent::buildControllerIdRow()
{
    const utils::ScreenState& state = viewController_.screenState();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();

    ControllerIdRowViews views;
    views.row = new QWidget;
    views.row->setObjectName(QStringLiteral("controllerIdRow"));
    views.row->setFixedHeight(50);
    views.titleLabel = utils::makeLabel(gdprSettings(state, noSettings_).labels.general.controllerId,
                                        fonts.regularSmall, theme.fontSecondaryColor, false, views.row);
    views.titleLabel->setMinimumHeight(14);
    views.valueLabel = utils::makeLabel(data_.controllerId, fonts.regularBody, theme.fontColor, false, views.row);
    views.valueLabel->setObjectName(QStringLiteral("controllerIdValue"));
    views.valueLabel->setMinimumHeight(16);
    views.copyIcon = makeIcon(views.row, state, "copy");
    views.copyIcon->setObjectName(QStringLiteral("copyIcon"));
    connect(new components::TapGestureRecognizer(views.copyIcon), &components::TapGestureRecognizer::tapped, this,
            &GPDRTabsContent::handleCopyToClipboard);

    auto* layout = new QGridLayout(views.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(4);
    layout->addWidget(views.titleLabel, 0, 0, 1, 2);
    layout->addWidget(views.valueLabel, 1, 0);
    layout->addWidget(views.copyIcon, 1, 1, Qt::AlignRight | Qt::AlignTop);
    layout->setColumnStretch(0, 86);
    layout->setColumnStretch(1, 14);
    layout->setRowStretch(2, 1);
    static_cast<QVBoxLayout*>(secondSwitchStackView_->layout())->addWidget(views.row);
    controllerIdRow_ = std::move(views);
}

void GPDRTabsContent::layoutIfNeeded()
{
    // Layouts settle through posted requests, one level per round.
    for (int round = 0; round < 4; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void GPDRTabsContent::selectTab(int index)
{
    if (switchScrollView_ && secondSwitchScrollView_) {
        if (index == 0) {
            switchScrollView_->setVisible(true);
            secondSwitchScrollView_->setVisible(false);
        } else if (index == 1) {
            switchScrollView_->setVisible(false);
            secondSwitchScrollView_->setVisible(true);
        }
    }
    const double controlWidth = segmentedControl_ ? segmentedControl_->width() : 0.0;
    const double from = segmentedUnderlineLeftConstant_;
    segmentedUnderlineLeftConstant_ = index * (controlWidth * 0.5);
    if (segmentedUnderline_ && from != segmentedUnderlineLeftConstant_) {
        const QPoint start = segmentedUnderline_->pos();
        placeTabRow();
        auto* slide = new QPropertyAnimation(segmentedUnderline_, "pos", segmentedUnderline_);
        slide->setDuration(animationMs);
        slide->setStartValue(start);
        slide->setEndValue(segmentedUnderline_->pos());
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    layoutIfNeeded();
}

void GPDRTabsContent::segmentedControlAction(int selectedIndex)
{
    viewController_.viewTapped();
    selectTab(selectedIndex);
}

void GPDRTabsContent::setOpen(QWidget* hiddenPart, bool open)
{
    if (!hiddenPart) return;
    setShown(*hiddenPart, open);
    if (QLayout* layout = hiddenPart->layout()) {
        layout->setContentsMargins(cardInset, 0, cardInset, open ? openBottomMargin : 0);
    }
    for (QWidget* child : hiddenPart->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) setShown(*child, open);
}

void GPDRTabsContent::recordDecision(const std::string& serviceId, bool value)
{
    auto& pending = viewController_.servicesUpdated();
    const auto entry = std::find_if(pending.begin(), pending.end(),
                                    [&](const sdk::UserDecision& decision) { return decision.serviceId == serviceId; });
    const auto status = snapshotStatus_.find(serviceId);
    if (status != snapshotStatus_.end() && status->second == value) {
        if (entry != pending.end()) pending.erase(entry);
        return;
    }
    if (entry != pending.end()) {
        entry->status = value;
    } else {
        pending.push_back(sdk::UserDecision{serviceId, value});
    }
}

void GPDRTabsContent::handleSwitch(CustomSwitch* sender)
{
    viewController_.viewTapped();
    if (!sender) return;
    const bool value = sender->isOn();
    const std::optional<SwitchKind> kind = sender->type();

    if (kind == SwitchKind::Category) {
        for (const ServiceCardViews& card : serviceCards_) {
            if (card.serviceSwitch && card.serviceSwitch->categorySlug() == sender->categorySlug()) {
                card.serviceSwitch->setOn(value);
            }
        }
        const auto own = std::find_if(categoryCards_.begin(), categoryCards_.end(),
                                      [&](const CategoryCardViews& card) { return card.categorySwitch == sender; });
        if (own != categoryCards_.end()) {
            for (const ServiceRowViews& row : own->rows) {
                if (row.childSwitch && row.childSwitch->isEnabled()) row.childSwitch->setOn(value);
            }
            if (own->categoryIndex < data_.categories.size()) {
                for (const Service& service : data_.categories[own->categoryIndex].services) {
                    recordDecision(service.id, value);
                }
            }
        }
    } else if (kind == SwitchKind::Service) {
        if (sender->isChildren()) {
            for (const ServiceCardViews& card : serviceCards_) {
                if (card.serviceSwitch && card.serviceSwitch->serviceId() == sender->serviceId()) {
                    card.serviceSwitch->setOn(value);
                }
            }
        } else {
            for (const CategoryCardViews& card : categoryCards_) {
                for (const ServiceRowViews& row : card.rows) {
                    if (row.childSwitch && row.childSwitch->isEnabled() &&
                        row.childSwitch->serviceId() == sender->serviceId()) {
                        row.childSwitch->setOn(value);
                    }
                }
            }
        }
        for (const CategoryCardViews& card : categoryCards_) {
            if (!card.categorySwitch || card.categorySwitch->categorySlug() != sender->categorySlug()) continue;
            const bool anyOn = std::any_of(card.rows.begin(), card.rows.end(), [](const ServiceRowViews& row) {
                return row.childSwitch && row.childSwitch->isOn();
            });
            card.categorySwitch->setOn(anyOn);
        }
        recordDecision(sender->serviceId(), value);
    }
    layoutIfNeeded();
}

void GPDRTabsContent::handleClickExpand(std::size_t categoryIndex)
{
    viewController_.viewTapped();
    auto& flags = viewController_.toggledCategories();
    if (categoryIndex >= flags.size() || categoryIndex >= categoryCards_.size()) return;
    flags[categoryIndex] = !flags[categoryIndex];
    const CategoryCardViews& card = categoryCards_[categoryIndex];
    if (card.expandArrow) card.expandArrow->setTurned(flags[categoryIndex]);
    // The list follows its own state, the arrow the flag; both start closed
    // and flip together.
    if (card.serviceList) setOpen(card.serviceList, card.serviceList->isHidden());
    layoutIfNeeded();
}

void GPDRTabsContent::handleClickServiceExpand(std::size_t serviceIndex)
{
    viewController_.viewTapped();
    auto& flags = viewController_.toggledServices();
    if (serviceIndex >= flags.size() || serviceIndex >= serviceCards_.size()) return;
    flags[serviceIndex] = !flags[serviceIndex];
    const ServiceCardViews& card = serviceCards_[serviceIndex];
    if (card.expandArrow) card.expandArrow->setTurned(flags[serviceIndex]);
    if (card.detailView) setOpen(card.detailView, card.detailView->isHidden());
    layoutIfNeeded();
}

void GPDRTabsContent::handleClickInfo(const std::string& serviceId)
{
    viewController_.viewTapped();
    if (segmentedControl_) {
        selectingTab_ = true;
        segmentedControl_->setCurrentIndex(1);
        selectingTab_ = false;
    }
    selectTab(1);

    const auto card = std::find_if(serviceCards_.begin(), serviceCards_.end(), [&](const ServiceCardViews& views) {
        return views.serviceSwitch && views.serviceSwitch->serviceId() == serviceId;
    });
    if (card == serviceCards_.end() || !card->card) return;

    // Opened before the scroll: a scroll range is bounded by the content,
    // and the card's details make the room to bring it to the top.
    auto& flags = viewController_.toggledServices();
    if (card->serviceIndex < flags.size() && !flags[card->serviceIndex]) {
        flags[card->serviceIndex] = true;
        if (card->expandArrow) card->expandArrow->setTurned(true);
        setOpen(card->detailView, true);
        layoutIfNeeded();
    }
    if (secondSwitchScrollView_) secondSwitchScrollView_->scrollContentTo(card->card->y() - 6.0);
}

void GPDRTabsContent::handleClickExpandHistoryTable(components::ToggleHistoryTable* recognizer)
{
    viewController_.viewTapped();
    if (!recognizer || !recognizer->table()) return;
    components::HistoryTable& table = *recognizer->table();
    const bool expand = !isHistoryExpanded(table);
    setHistoryHeight(table, expand ? expandedHistoryHeight(recognizer->entries().size()) : collapsedHistoryTableHeight);
    if (QLabel* label = recognizer->label())
        setToggleText(*label, expand, gdprSettings(viewController_.screenState(), noSettings_).labels.general.showMore);
    layoutIfNeeded();
}

void GPDRTabsContent::handleCopyToClipboard()
{
    // The confirmation tells what already happened.
    QGuiApplication::clipboard()->setText(utils::qtText(data_.controllerId));
    auto* alert = new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(copyAlertTitle),
                                  QString::fromLatin1(copyAlertMessage), QMessageBox::NoButton, viewController_.view());
    alert->setObjectName(QStringLiteral("copyAlert"));
    alert->addButton(QString::fromLatin1(copyAlertButton), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    copyAlert_ = alert;
    alert->open();
}

void GPDRTabsContent::updateUI(const models::ViewData& newData)
{
    const utils::ScreenState& state = viewController_.screenState();
    const UISettings& settings = gdprSettings(state, noSettings_);

    for (const CategoryCardViews& card : categoryCards_) {
        if (card.categoryIndex >= newData.categories.size()) continue;
        const Category& category = newData.categories[card.categoryIndex];
        if (card.titleLabel) card.titleLabel->setText(utils::qtText(category.label));
        if (card.descriptionLabel) card.descriptionLabel->setText(utils::qtText(category.categoryDescription));
    }

    if (segmentedControl_ && segmentedControl_->count() == 2) {
        segmentedControl_->setTabText(0, utils::qtText(settings.secondLayer.tabs.categories.label));
        segmentedControl_->setTabText(1, utils::qtText(settings.secondLayer.tabs.services.label));
    }

    std::vector<const Service*> services;
    for (const Category& category : newData.categories) {
        for (const Service& service : category.services) services.push_back(&service);
    }
    for (ServiceCardViews& card : serviceCards_) {
        if (card.serviceIndex < services.size() && card.nameLabel) {
            card.nameLabel->setText(utils::qtText(services[card.serviceIndex]->name));
        }
        if (card.categoryIndex < newData.categories.size() && card.categoryLabel) {
            card.categoryLabel->setText(utils::qtText(newData.categories[card.categoryIndex].label));
        }
        retextSections(card);
        if (card.history) retextHistory(*card.history);
    }

    if (controllerIdRow_ && controllerIdRow_->titleLabel) {
        controllerIdRow_->titleLabel->setText(utils::qtText(settings.labels.general.controllerId));
    }
}

void GPDRTabsContent::retextSections(ServiceCardViews& card)
{
    const auto& info = viewController_.expandedServicesInfo();
    if (card.serviceIndex >= info.size()) return;
    for (SectionViews& views : card.sections) {
        if (!views.container || !views.container->type()) continue;
        const std::string& key = *views.container->type();
        const ServiceSection* section = findSection(info[card.serviceIndex], key);
        if (!section) continue;
        if (views.titleLabel) views.titleLabel->setText(utils::qtText(section->title));

        if (isOneOf(key, {"Service Description", "Location of Processing", "Retention Period",
                          "Distribution to Third Countries", "Data Recipients"})) {
            if (views.descriptionLabel) views.descriptionLabel->setText(utils::qtText(contentText(*section)));
        } else if (key == "Processing Company") {
            if (const auto* list = section->contentList()) {
                for (std::size_t i = 0; i < views.valueLabels.size() && i < list->size(); ++i) {
                    if (views.valueLabels[i]) views.valueLabels[i]->setText(utils::qtText((*list)[i]));
                }
            }
        } else if (isOneOf(key, {"Data Purposes", "Technologies Used", "Data Collected", "Legal Basis"})) {
            if (views.descriptionLabel)
                views.descriptionLabel->setText(utils::qtText(section->description.value_or("")));
            if (views.tagsView) views.tagsView->updateTags(sectionValues(*section));
        } else if (isOneOf(key, {"Privacy Policy", "Cookie Policy", "Opt Out"})) {
            if (views.descriptionLabel)
                views.descriptionLabel->setText(utils::qtText(section->description.value_or("")));
            const std::string* url = section->contentText();
            if (!url) continue;
            if (views.linkLabel) views.linkLabel->setText(utils::qtText(*url));
            // Icon and label open the same link.
            for (QLabel* target : {views.linkIcon.data(), views.linkLabel.data()}) {
                if (!target) continue;
                for (auto* link :
                     target->findChildren<components::LinkGestureRecognizer*>(Qt::FindDirectChildrenOnly)) {
                    link->setLink(*url);
                }
            }
        }
    }
}

void GPDRTabsContent::retextHistory(HistoryViews& history)
{
    const utils::ScreenState& state = viewController_.screenState();
    const auto& labels = gdprSettings(state, noSettings_).labels;
    if (history.headingTitle) history.headingTitle->setText(utils::qtText(labels.service.history.title));
    if (history.headingText) history.headingText->setText(utils::qtText(labels.service.history.description));
    const std::array<const std::string*, 3> titles{&labels.general.decision, &labels.general.consentType,
                                                   &labels.general.date};
    for (std::size_t column = 0; column < titles.size(); ++column) {
        if (history.columnTitles[column]) history.columnTitles[column]->setText(utils::qtText(*titles[column]));
    }
    if (!history.table) return;
    const components::HistoryTable& table = *history.table;
    // The history does not change with the language: each row keeps the
    // entry it was built for.
    for (int row = 0; row < table.numberOfRows(); ++row) {
        components::HistoryCellContainer* container = table.containerForRow(row);
        if (!container) continue;
        if (QLabel* decision = container->decisionLabel()) {
            decision->setText(
                utils::qtText(container->status() ? labels.general.consentGiven : labels.general.consentNotGiven));
        }
        if (QLabel* type = container->typeLabel()) {
            const bool implicit =
                table.entries()[static_cast<std::size_t>(row)].type == services::dataFacade::CONSENT_TYPE::IMPLICIT;
            type->setText(utils::qtText(implicit ? labels.general.implicitLabel : labels.general.explicitLabel));
        }
    }
    if (history.toggleLabel) setToggleText(*history.toggleLabel, isHistoryExpanded(table), labels.general.showMore);
}

}  // namespace vardenix::containers
