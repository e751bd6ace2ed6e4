#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

// Keeps some static seams (factories, pickers) as they were and puts them back when it goes, so
// a test that swaps one cannot leak its fake into the next test.
template <auto&... Slots> class SavedStatics {
public:
    SavedStatics()
        : saved_(Slots...) {}
    ~SavedStatics() {
        std::apply([](auto&... saved) { ((Slots = std::move(saved)), ...); }, saved_);
    }
    SavedStatics(const SavedStatics&) = delete;
    SavedStatics& operator=(const SavedStatics&) = delete;

private:
    std::tuple<std::remove_reference_t<decltype(Slots)>...> saved_;
};
