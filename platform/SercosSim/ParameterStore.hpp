#pragma once

// The parameters of one simulated slave, by IDN. Parameters never move once added, so
// cyclic data and the drive model keep pointers to their data.

#include "SercosSim/Parameter.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace SercosSim {

class ParameterStore {
public:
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
    void setList(const Sercos::IDN& idn, const std::vector<std::uint32_t>& idns);

    std::map<std::uint32_t, Parameter> parameters_;
};

} // namespace SercosSim
