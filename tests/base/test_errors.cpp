/*
 * Checks how text becomes an int and how the project's errors are caught. Two tables drive most of
 * the work: one pairs input text with a number or a refusal, the other pairs a throwing function
 * with the message and type expected of it. Failures carry the row's text or name through
 * SCOPED_TRACE. Expected messages go through kaltrix::cp before they are compared with what().
 */
#include "base/errors.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ToInt, ConvertsOrRefuses) {
    struct item {
        std::string text;
        std::optional<int> value; // nullopt: conversion_error
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int
    // before the minus applies. The explicit length 2 keeps the NUL byte in the text, which would
    // otherwise end at "1".
    const item cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-13", -13},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"00000000000000000000001", 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1a", std::nullopt},
        {"12.5", std::nullopt},
        {"0x10", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
        {"\xB3\xE0", std::nullopt},
    };
    for (const item& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // Tests presence, not the number, so the row {"0", 0} still expects a result.
        if (c.value) {
            EXPECT_EQ(kaltrix::to_int(c.text), *c.value);
        } else {
            EXPECT_THROW(kaltrix::to_int(c.text), kaltrix::conversion_error);
        }
    }
}

TEST(ToInt, MessageQuotesTheText) {
    try {
        kaltrix::to_int("12x");
        // FAIL returns from the test, so the empty-text check below is then not run.
        FAIL() << "no exception";
    } catch (const kaltrix::conversion_error& e) {
        EXPECT_EQ(std::string(e.what()), kaltrix::cp("«12x» — не целое число"));
    }
    try {
        kaltrix::to_int("");
        FAIL() << "no exception";
    } catch (const kaltrix::conversion_error& e) {
        EXPECT_EQ(std::string(e.what()), kaltrix::cp("«» — не целое число"));
    }
}

// Where each of the project's errors stands: every one is a kaltrix::error, which the
// operation boundaries catch, and only the channel's I/O error is a link_error, which the
// transfers take for a lost connection.
TEST(Errors, OnlyTheChannelsErrorIsALinkError) {
    struct item {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*raise)();
        bool is_link_error;
        const char* what;
    };
    const item cases[] = {
        {"link_error", [] { throw kaltrix::link_error("recv: Connection reset by peer"); }, true,
         "recv: Connection reset by peer"},
        {"conversion_error", [] { kaltrix::to_int("1a"); }, false, "«1a» — не целое число"},
        {"format_error", [] { throw kaltrix::format_error("payload too long"); }, false,
         "payload too long"},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Unlike FAIL, this records the failure and lets the remaining rows run.
            ADD_FAILURE() << "no exception";
        } catch (const kaltrix::error& e) {
            EXPECT_EQ(std::string(e.what()), kaltrix::cp(c.what));
            // Catching by reference keeps the thrown type, and the pointer form of dynamic_cast
            // gives null on a mismatch instead of throwing.
            EXPECT_EQ(dynamic_cast<const kaltrix::link_error*>(&e) != nullptr, c.is_link_error);
        }
    }
}

} // namespace
