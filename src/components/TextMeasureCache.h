#pragma once

#include <QFont>
#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace vardenix::components {

namespace detail {
// `clear` runs whenever an application is destroyed, once `watchApplication`
// was called while it lived, until `forget` is called with the same owner.
void clearWithApplication(const void* owner, std::function<void()> clear);
void forget(const void* owner);
void watchApplication();
}  // namespace detail

// What a text's measure or layout depends on: the text, its font and a few
// numbers (a width, alignment flags, margins), unused ones left 0.
struct TextMeasureKey {
    QString text;
    QFont font;
    std::array<int, 10> numbers{};

    bool operator==(const TextMeasureKey& other) const
    {
        return numbers == other.numbers && text == other.text && font == other.font;
    }
};

struct TextMeasureKeyHash {
    std::size_t operator()(const TextMeasureKey& key) const noexcept;
};

// Results of measuring or laying out texts, shared by every label of the
// screen: one screen shows the same text in many labels (a switch's caption
// on every card of a long list) and asks about each label's text several
// times while it is laid out and painted. Holds at most `capacity` results;
// when full it starts again empty, so texts scrolled past are let go.
//
// Every cache empties itself when the application goes, before Qt lets go
// of its fonts. Main thread only.
template <typename Value>
class TextMeasureCache {
public:
    explicit TextMeasureCache(std::size_t capacity) : capacity_(capacity)
    {
        detail::clearWithApplication(this, [this] { clear(); });
    }
    ~TextMeasureCache() { detail::forget(this); }
    TextMeasureCache(const TextMeasureCache&) = delete;
    TextMeasureCache& operator=(const TextMeasureCache&) = delete;

    // The value for `key`, made by `make` when not held.
    template <typename Make>
    Value& get(const TextMeasureKey& key, Make&& make)
    {
        if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
        detail::watchApplication();
        if (entries_.size() >= capacity_) entries_.clear();
        return entries_.emplace(key, std::forward<Make>(make)()).first->second;
    }

    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::size_t capacity_;
    std::unordered_map<TextMeasureKey, Value, TextMeasureKeyHash> entries_;
};

}  // namespace vardenix::components
