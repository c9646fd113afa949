#pragma once

// The parameters of one simulated slave, by IDN. Their data come from the store's own
// blocks, side by side in the order the parameters were added, and never move: cyclic
// data and the drive model keep pointers to them. A removed parameter's storage is
// handed to the next parameter that fits it.

#include "SercosSim/Parameter.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace SercosSim {

class ParameterStore {
public:
    ParameterStore() = default;
    ParameterStore(const ParameterStore&) = delete;
    ParameterStore& operator=(const ParameterStore&) = delete;

    // Adds the parameter or replaces one of the same IDN; returns it.
    Parameter& add(const ParameterSpec& spec);
    void remove(const Sercos::IDN& idn);
    Parameter* find(const Sercos::IDN& idn);
    const Parameter* find(const Sercos::IDN& idn) const;
    std::size_t size() const { return parameters_.size(); }

    // Refreshes the lists of all operation data (S-0-0017), of all procedure commands
    // (S-0-0025) and of the data configurable in AT and MDT (S-0-0187, S-0-0188).
    void refreshIdnLists();

    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& [number, parameter] : parameters_) {
            visit(parameter);
        }
    }
    template <typename Visit>
    void forEach(Visit&& visit)
    {
        for (auto& [number, parameter] : parameters_) {
            visit(parameter);
        }
    }

private:
    static constexpr std::size_t BlockSize = 4096;
    struct FreeStorage {
        std::uint8_t* data;
        std::uint16_t bytes;
    };

    void setList(const Sercos::IDN& idn, const std::vector<std::uint32_t>& idns);
    std::uint8_t* allocate(std::uint16_t bytes);
    void release(Parameter& parameter);

    std::map<std::uint32_t, Parameter> parameters_;
    std::deque<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t blockUsed_ = BlockSize;
    std::vector<FreeStorage> free_;
};

} // namespace SercosSim
