#pragma once

// The common base of the four purpose-like items of the TCF UI data
// (TCFFeature, TCFPurpose, TCFSpecialFeature, TCFSpecialPurpose): id, name
// and the two descriptions, read and written through a reference to the base.

#include <cstdint>
#include <string>
#include <typeinfo>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/records/Record.h"

namespace vardenix::services::tcf::interfaces {

// Holds no state. Equality through the base holds only between items of the
// same kind with equal fields (a feature never equals a special purpose with
// the same four values); hash and text form are those of the actual item.
// The accessors stand in the exported slot order.
class BasePurpose {
public:
    virtual ~BasePurpose() = default;

    virtual bool equals(const BasePurpose& other) const = 0;
    virtual std::int32_t hashCode() const = 0;
    virtual std::string toString() const = 0;

    virtual std::int32_t getId() const = 0;
    virtual void setDescriptionLegal(std::string value) = 0;
    virtual void setId(std::int32_t value) = 0;
    virtual const std::string& getDescriptionLegal() const = 0;
    virtual void setName(std::string value) = 0;
    virtual void setDescription(std::string value) = 0;
    virtual const std::string& getDescription() const = 0;
    virtual const std::string& getName() const = 0;

protected:
    BasePurpose() = default;
    BasePurpose(const BasePurpose&) = default;
    BasePurpose& operator=(const BasePurpose&) = default;
};

inline bool operator==(const BasePurpose& a, const BasePurpose& b)
{
    return a.equals(b);
}

namespace detail {

// Field-by-field equality over the record's field list: the base holds
// nothing to compare, so the items cannot default their operator==.
template <class T>
bool sameFields(const T& a, const T& b)
{
    bool same = true;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) { same = same && a.*member.pointer == b.*member.pointer; });
    return same;
}

// Implements BasePurpose for an item `Item` that stores the four fields as
// public members `description`, `descriptionLegal`, `id` and `name`.
template <class Item>
class PurposeItem : public BasePurpose {
public:
    bool equals(const BasePurpose& other) const override
    {
        return typeid(other) == typeid(Item) && self() == static_cast<const Item&>(other);
    }
    std::int32_t hashCode() const override { return modules::records::hashOf(self()); }
    std::string toString() const override { return modules::records::toString(self()); }

    std::int32_t getId() const override { return self().id; }
    void setDescriptionLegal(std::string value) override { mutableSelf().descriptionLegal = std::move(value); }
    void setId(std::int32_t value) override { mutableSelf().id = value; }
    const std::string& getDescriptionLegal() const override { return self().descriptionLegal; }
    void setName(std::string value) override { mutableSelf().name = std::move(value); }
    void setDescription(std::string value) override { mutableSelf().description = std::move(value); }
    const std::string& getDescription() const override { return self().description; }
    const std::string& getName() const override { return self().name; }

    friend bool operator==(const Item& a, const Item& b) { return sameFields(a, b); }

protected:
    PurposeItem() = default;

private:
    const Item& self() const { return static_cast<const Item&>(*this); }
    Item& mutableSelf() { return static_cast<Item&>(*this); }
};

}  // namespace detail

}  // namespace vardenix::services::tcf::interfaces
