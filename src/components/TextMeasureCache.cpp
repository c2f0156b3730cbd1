#include "components/TextMeasureCache.h"

#include <QCoreApplication>
#include <QHash>
#include <utility>
#include <vector>

namespace vardenix::components {

std::size_t TextMeasureKeyHash::operator()(const TextMeasureKey& key) const noexcept
{
    std::size_t seed = qHash(key.text);
    seed = qHash(key.font, seed);
    for (const int number : key.numbers) seed = qHashMulti(seed, number);
    return seed;
}

namespace detail {

namespace {

std::vector<std::pair<const void*, std::function<void()>>>& clearers()
{
    static std::vector<std::pair<const void*, std::function<void()>>> made;
    return made;
}

bool watching = false;

void clearAll()
{
    watching = false;
    for (const auto& [owner, clear] : clearers()) clear();
}

}  // namespace

void clearWithApplication(const void* owner, std::function<void()> clear)
{
    clearers().emplace_back(owner, std::move(clear));
}

void forget(const void* owner)
{
    std::erase_if(clearers(), [owner](const auto& entry) { return entry.first == owner; });
}

void watchApplication()
{
    // Fonts and laid-out texts held past the application would be let go
    // after Qt's font engines: every cache empties while it goes.
    if (watching || !QCoreApplication::instance()) return;
    watching = true;
    qAddPostRoutine(clearAll);
}

}  // namespace detail

}  // namespace vardenix::components
