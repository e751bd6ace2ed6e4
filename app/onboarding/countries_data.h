#pragma once

#include <QString>
#include <span>

// One row of the country table: ISO code, English short name and calling code without "+".
struct CountryRow {
    const char* code;
    const char16_t* name;
    const char* dial;
};

// The 245 rows, in order of their codes.
std::span<const CountryRow> countryRows();
