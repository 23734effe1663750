// Control arrays: elements of one kind sharing a name, found by index.
//
// Thread: every call is made on the UI thread. Errors are raised as
// platform::AutomationError with the runtime's number (380 for a value the
// control refuses); a refused change leaves the control as it was.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "zembra/forms/export.h"

namespace zembra::forms {

// A control array: elements of one kind sharing a name, found by index.
template <class T>
class ControlArray {
public:
    explicit ControlArray(std::string name) : m_name(std::move(name)) {}
    // Creates the element with that index (error 360 when it exists).
    T& Load(int index);
    // Removes an element (error 340 when it does not exist).
    void Unload(int index);
    // The element (error 340 when it does not exist).
    T& operator()(int index) const;
    bool Exists(int index) const { return m_items.count(index) != 0; }
    int Count() const { return static_cast<int>(m_items.size()); }
    int LBound() const { return m_items.empty() ? 0 : m_items.begin()->first; }
    int UBound() const { return m_items.empty() ? -1 : m_items.rbegin()->first; }
    template <class F>
    void ForEach(F&& fn) {
        for (auto& [i, item] : m_items) fn(*item);
    }
    // Run for each element as it is loaded (to wire shared handlers).
    std::function<void(T&)> OnLoadElement;
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    std::map<int, std::unique_ptr<T>> m_items;
};

// Raises the runtime error; kept out of line so the template needs no more.
[[noreturn]] ZFORMS_API void RaiseControlError(int number);

template <class T>
T& ControlArray<T>::Load(int index) {
    if (index < 0 || index > 32767) RaiseControlError(340);
    if (Exists(index)) RaiseControlError(360);
    auto item = std::make_unique<T>(m_name, index);
    T& ref = *item;
    m_items.emplace(index, std::move(item));
    if (OnLoadElement) OnLoadElement(ref);
    return ref;
}

template <class T>
void ControlArray<T>::Unload(int index) {
    auto it = m_items.find(index);
    if (it == m_items.end()) RaiseControlError(340);
    m_items.erase(it);
}

template <class T>
T& ControlArray<T>::operator()(int index) const {
    auto it = m_items.find(index);
    if (it == m_items.end()) RaiseControlError(340);
    return *it->second;
}

} // namespace zembra::forms
