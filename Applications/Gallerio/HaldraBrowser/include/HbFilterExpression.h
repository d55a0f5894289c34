/*
 * Builds predicates that decide whether one item passes a filter. Leaves give a constant or call a
 * getter on the item, a binary operation joins two of them through a function object such as the
 * matchers at the end, and a wrapper turns that operation back into a bool expression, so results
 * can be nested. Evaluation recurses from the root, handing the same item pointer down to the
 * leaves.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "HbContents.h"
#include "XpFileType.h"
#include "XpString.h"

// The filters' expression trees: constants, item getters and binary operations, evaluated against one
// item. Every node owns its operands; Clone makes a deep copy.

template <class T>
class HbUIFilterExpression
{
public:
    virtual ~HbUIFilterExpression() = default;
    virtual T Evaluate(HbContents* item) const = 0;
    virtual std::unique_ptr<HbUIFilterExpression<T>> Clone() const = 0;
};

template <class T>
class HbUIFilterExpressionValue : public HbUIFilterExpression<T>
{
public:
    explicit HbUIFilterExpressionValue(const T& value) : m_value(value) {}
    T Evaluate(HbContents*) const override { return m_value; }
    std::unique_ptr<HbUIFilterExpression<T>> Clone() const override
    {
        return std::make_unique<HbUIFilterExpressionValue<T>>(m_value);
    }

private:
    T m_value;
};

// Calls a getter of the item.
template <class T, class Getter>
class HbUIFilterExpressionContents : public HbUIFilterExpression<T>
{
public:
    explicit HbUIFilterExpressionContents(Getter getter) : m_getter(getter) {}
    // The item is dereferenced unchecked, so it must not be null once a tree holds a getter node;
    // a constant node ignores it.
    T Evaluate(HbContents* item) const override { return (item->*m_getter)(); }
    std::unique_ptr<HbUIFilterExpression<T>> Clone() const override
    {
        return std::make_unique<HbUIFilterExpressionContents<T, Getter>>(m_getter);
    }

private:
    Getter m_getter;
};

// T must be the getter's exact return type: one returning a const reference does not convert to
// this pointer type with a plain T.
template <class T>
using HbUIFilterGetter = T (HbContents::*)() const;

class HbUIFilterOperation
{
public:
    virtual ~HbUIFilterOperation() = default;
};

// Operator applied to (left, right); the right operand is evaluated first, and both always are.
template <class Operator, class Left, class Right>
class HbUIFilterOperationBinary : public HbUIFilterOperation
{
public:
    HbUIFilterOperationBinary(Operator op, const HbUIFilterExpression<Left>& left,
                              const HbUIFilterExpression<Right>& right)
        : m_operator(op), m_left(left.Clone()), m_right(right.Clone())
    {
    }
    // The operands are unique pointers, so copying has to clone them. The wrapper below depends on
    // this, both when it stores an operation and when it clones itself.
    HbUIFilterOperationBinary(const HbUIFilterOperationBinary& other)
        : m_operator(other.m_operator), m_left(other.m_left->Clone()), m_right(other.m_right->Clone())
    {
    }
    HbUIFilterOperationBinary& operator=(const HbUIFilterOperationBinary&) = delete;

    bool Operate(HbContents* item) const
    {
        const Right right = m_right->Evaluate(item);
        const Left left = m_left->Evaluate(item);
        return m_operator(left, right);
    }

private:
    Operator m_operator;
    std::unique_ptr<HbUIFilterExpression<Left>> m_left;
    std::unique_ptr<HbUIFilterExpression<Right>> m_right;
};

// Operate is called on the concrete Operation type, since the operation base class declares only a
// destructor.
template <class Operation>
class HbUIFilterExpressionTemplate : public HbUIFilterExpression<bool>
{
public:
    explicit HbUIFilterExpressionTemplate(const Operation& operation) : m_operation(operation) {}
    bool Evaluate(HbContents* item) const override { return m_operation.Operate(item); }
    std::unique_ptr<HbUIFilterExpression<bool>> Clone() const override
    {
        return std::make_unique<HbUIFilterExpressionTemplate<Operation>>(m_operation);
    }

private:
    Operation m_operation;
};

template <class Operation>
std::unique_ptr<HbUIFilterExpression<bool>> HbUIFilterExpressionCreate(const Operation& operation)
{
    return std::make_unique<HbUIFilterExpressionTemplate<Operation>>(operation);
}

// a AND b, taking both; a may be null (then b alone), b never is.
template <class Operator>
std::unique_ptr<HbUIFilterExpression<bool>> logicalExpression(std::unique_ptr<HbUIFilterExpression<bool>> a,
                                                              std::unique_ptr<HbUIFilterExpression<bool>> b)
{
    if (!a)
        return b;
    // Operands are cloned into the temporary operation and again into the wrapper; a and b
    // themselves are freed on return.
    return HbUIFilterExpressionCreate(HbUIFilterOperationBinary<Operator, bool, bool>(Operator(), *a, *b));
}

// Whole texts, byte for byte.
struct MatchString
{
    bool operator()(const XpStringT<char>& left, const XpStringT<char>& right) const
    {
        // Comparing lengths first keeps memcmp within both buffers: "ab" against "abc" fails on 2
        // against 3 without reading a byte.
        return left.Length() == right.Length() &&
               std::memcmp(left.GetBuffer(), right.GetBuffer(), static_cast<std::size_t>(left.Length())) == 0;
    }
};

struct MatchLabelMask
{
    // One shared bit is enough: 5 against 4 gives 4 and matches, 1 against 6 gives 0 and does not.
    bool operator()(HbLabel left, HbLabel right) const { return (left & right) != 0; }
};

struct MatchFileTypeGroup
{
    // The item's type must be the left operand and the wanted group the right; groups are compared
    // for equality, not as bits.
    bool operator()(XpFileType left, XpFileTypeGroup right) const
    {
        return xpFileTypeGroupOf(left) == static_cast<uint32_t>(right);
    }
};
