/*
 * Gives one view over the settings of either consent-screen variant. The view holds a shared
 * pointer to a default or a TCF record, and every getter and setter reaches the field of the same
 * name in whichever record is held. Compile-time checks at the top keep the shared fields alike in
 * both records. Code that needs the fields of one variant asks for the concrete record and gets
 * null for the other.
 */
#include "services/settings/UISettingsInterface.h"

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"

namespace vardenix::services::settings {

namespace {

// Descriptor of T's public member number I, counted from 0 in the order the record describes them.
template <class T, std::size_t I>
using MemberAt = boost::mp11::mp_at_c<boost::describe::describe_members<T, boost::describe::mod_public>, I>;

// Member access on an lvalue yields a reference, which is stripped here so that the plain field
// type can be compared.
template <class T, std::size_t I>
using MemberTypeAt = std::remove_cvref_t<decltype(std::declval<T&>().*MemberAt<T, I>::pointer)>;

// The view reads the same six members from either record; both must keep
// declaring them first, in this order, so their JSON objects also begin
// with the same six keys.
template <class T, std::size_t I, class M>
constexpr bool sharedMemberAt(std::string_view name)
{
    // Both name and type must match: a renamed field or one of another type fails the check.
    return std::string_view(MemberAt<T, I>::name) == name && std::is_same_v<MemberTypeAt<T, I>, M>;
}

template <class T>
constexpr bool declaresSharedMembersFirst()
{
    // Swapping `language` and `links` in a record, for example, makes the test at index 2 false
    // and stops the build.
    return sharedMemberAt<T, 0, Customization>("customization") && sharedMemberAt<T, 1, bool>("isEmbeddingsEnabled") &&
           sharedMemberAt<T, 2, Language>("language") && sharedMemberAt<T, 3, Links>("links") &&
           sharedMemberAt<T, 4, PoweredBy>("poweredBy") && sharedMemberAt<T, 5, Button>("privacyButton");
}

static_assert(declaresSharedMembersFirst<UISettings>());
static_assert(declaresSharedMembersFirst<TCFUISettings>());

// Runs `use` on the record held. `decltype(auto)` in both places keeps a returned reference a
// reference instead of copying the field. `use` must return the same type for both records, as
// std::visit requires. The pointer is not tested, since no constructor here stores a null one.
template <class Settings, class Use>
decltype(auto) useShared(Settings& settings, Use use)
{
    return std::visit([&](const auto& record) -> decltype(auto) { return use(*record); }, settings);
}

}  // namespace

UISettingsInterface::UISettingsInterface(UISettings settings)
    : settings_(std::make_shared<UISettings>(std::move(settings)))
{
}

UISettingsInterface::UISettingsInterface(TCFUISettings settings)
    : settings_(std::make_shared<TCFUISettings>(std::move(settings)))
{
}

// Shares the caller's record instead of copying it, so changes made through the view show in every
// other holder. A null pointer is replaced by a new default record.
UISettingsInterface::UISettingsInterface(std::shared_ptr<UISettings> settings)
    : settings_(settings ? std::move(settings) : std::make_shared<UISettings>())
{
}

UISettingsInterface::UISettingsInterface(std::shared_ptr<TCFUISettings> settings)
    : settings_(settings ? std::move(settings) : std::make_shared<TCFUISettings>())
{
}

// Each member names one field of whichever record is behind the view.
#define VARDENIX_SHARED_MEMBER(Type, getter, setter)                                                  \
    const Type& UISettingsInterface::getter() const                                                   \
    {                                                                                                 \
        return useShared(settings_, [](const auto& record) -> const Type& { return record.getter; }); \
    }                                                                                                 \
    void UISettingsInterface::setter(Type value)                                                      \
    {                                                                                                 \
        useShared(settings_, [&](auto& record) { record.getter = std::move(value); });                \
    }

// The getter's name doubles as the field's name, so it must exist in both records. The returned
// reference points into the shared record: it sees later setter calls and ends with the record.
VARDENIX_SHARED_MEMBER(Customization, customization, setCustomization)
VARDENIX_SHARED_MEMBER(Language, language, setLanguage)
VARDENIX_SHARED_MEMBER(Links, links, setLinks)
VARDENIX_SHARED_MEMBER(PoweredBy, poweredBy, setPoweredBy)
VARDENIX_SHARED_MEMBER(Button, privacyButton, setPrivacyButton)
#undef VARDENIX_SHARED_MEMBER

bool UISettingsInterface::isEmbeddingsEnabled() const
{
    // Answers a copy of the flag, not a reference into the record.
    return useShared(settings_, [](const auto& record) { return record.isEmbeddingsEnabled; });
}

void UISettingsInterface::setIsEmbeddingsEnabled(bool value)
{
    useShared(settings_, [&](auto& record) { record.isEmbeddingsEnabled = value; });
}

// Null when the view holds the TCF record. The pointer does not own the record, so it must not
// outlive the last shared owner.
const UISettings* UISettingsInterface::uiSettings() const
{
    const auto* record = std::get_if<std::shared_ptr<UISettings>>(&settings_);
    return record ? record->get() : nullptr;
}

// The counterpart for the TCF record, null when the default variant is held.
const TCFUISettings* UISettingsInterface::tcfUISettings() const
{
    const auto* record = std::get_if<std::shared_ptr<TCFUISettings>>(&settings_);
    return record ? record->get() : nullptr;
}

}  // namespace vardenix::services::settings
