// Test helpers for "the call raises error n": the automation error (or, where
// asked for, the plain runtime error) a call throws, caught and handed back for
// the test to compare. Header only; the test must link the host layer
// (zplatform). Any other exception propagates and fails the test as gtest
// reports it, so a control that throws a plain runtime error where an
// automation error belongs is not taken for one.
#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/runtime.h"

namespace zembra::testsupport {

// The automation error a call raised; raised is false (and the rest empty)
// when it returned.
struct RaisedError {
    bool raised = false;
    int number = 0; // the runtime error number (low 16 bits of a control error)
    platform::HResult hresult = 0;
    std::string description;
    std::string source;
};

template <class Call>
RaisedError RaisedBy(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const platform::AutomationError& e) {
        return {true, e.number(), e.hresult(), e.description(), e.source()};
    }
    return {};
}

// The automation error number a call raises, or 0 when it raises none.
template <class Call>
int ErrorNumberOf(Call&& call) {
    return RaisedBy(std::forward<Call>(call)).number;
}

// The runtime error number a call raises (an automation error counts, being
// one), or 0 when it raises none.
template <class Call>
int RuntimeErrorNumberOf(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const platform::runtime::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Success when the call raises automation error `number`; the failure says what it did.
// EXPECT_TRUE(ts::Raises([&] { box.RemoveItem(9); }, 5));
template <class Call>
::testing::AssertionResult Raises(Call&& call, int number) {
    const RaisedError error = RaisedBy(std::forward<Call>(call));
    if (!error.raised) {
        return ::testing::AssertionFailure() << "raised no error; expected error " << number;
    }
    if (error.number != number) {
        return ::testing::AssertionFailure()
               << "raised error " << error.number << " (" << error.description << "); expected error " << number;
    }
    return ::testing::AssertionSuccess();
}

} // namespace zembra::testsupport
