// Names of table-driven test rows, made from each row's `name` text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct RowName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
        std::string name = param.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};
