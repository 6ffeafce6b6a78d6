#include "base/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ToInt, ConvertsOrRefuses) {
    struct item {
        std::string text;
        std::optional<int> value; // nullopt: conversion_error
    };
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
        FAIL() << "no exception";
    } catch (const kaltrix::link_error& e) {
        EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
    }
    try {
        kaltrix::to_int("");
        FAIL() << "no exception";
    } catch (const kaltrix::link_error& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
}

} // namespace
