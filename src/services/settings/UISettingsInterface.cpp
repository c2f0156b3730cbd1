#include "services/settings/UISettingsInterface.h"

#include <cstddef>
#include <string_view>
#include <type_traits>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"

namespace vardenix::services::settings {

namespace {

template <class T, std::size_t I>
using MemberAt = boost::mp11::mp_at_c<boost::describe::describe_members<T, boost::describe::mod_public>, I>;

template <class T, std::size_t I>
using MemberTypeAt = std::remove_cvref_t<decltype(std::declval<T&>().*MemberAt<T, I>::pointer)>;

// The view reads the same six members from either record; both must keep
// declaring them first, in this order, so their JSON objects also begin
// with the same six keys.
template <class T, std::size_t I, class M>
constexpr bool sharedMemberAt(std::string_view name)
{
    return std::string_view(MemberAt<T, I>::name) == name && std::is_same_v<MemberTypeAt<T, I>, M>;
}

template <class T>
constexpr bool declaresSharedMembersFirst()
{
    return sharedMemberAt<T, 0, Customization>("customization") && sharedMemberAt<T, 1, bool>("isEmbeddingsEnabled") &&
           sharedMemberAt<T, 2, Language>("language") && sharedMemberAt<T, 3, Links>("links") &&
           sharedMemberAt<T, 4, PoweredBy>("poweredBy") && sharedMemberAt<T, 5, Button>("privacyButton");
}

static_assert(declaresSharedMembersFirst<UISettings>());
static_assert(declaresSharedMembersFirst<TCFUISettings>());

template <class Read>
decltype(auto) readShared(const std::variant<const UISettings*, const TCFUISettings*>& settings, Read read)
{
    return std::visit([&](const auto* record) -> decltype(auto) { return read(*record); }, settings);
}

}  // namespace

UISettingsInterface::UISettingsInterface(const UISettings& settings) : settings_(&settings) {}

UISettingsInterface::UISettingsInterface(const TCFUISettings& settings) : settings_(&settings) {}

const Customization& UISettingsInterface::customization() const
{
    return readShared(settings_, [](const auto& record) -> const Customization& { return record.customization; });
}

bool UISettingsInterface::isEmbeddingsEnabled() const
{
    return readShared(settings_, [](const auto& record) { return record.isEmbeddingsEnabled; });
}

const Language& UISettingsInterface::language() const
{
    return readShared(settings_, [](const auto& record) -> const Language& { return record.language; });
}

const Links& UISettingsInterface::links() const
{
    return readShared(settings_, [](const auto& record) -> const Links& { return record.links; });
}

const PoweredBy& UISettingsInterface::poweredBy() const
{
    return readShared(settings_, [](const auto& record) -> const PoweredBy& { return record.poweredBy; });
}

const Button& UISettingsInterface::privacyButton() const
{
    return readShared(settings_, [](const auto& record) -> const Button& { return record.privacyButton; });
}

const UISettings* UISettingsInterface::uiSettings() const
{
    const auto* const* record = std::get_if<const UISettings*>(&settings_);
    return record ? *record : nullptr;
}

const TCFUISettings* UISettingsInterface::tcfUISettings() const
{
    const auto* const* record = std::get_if<const TCFUISettings*>(&settings_);
    return record ? *record : nullptr;
}

}  // namespace vardenix::services::settings
