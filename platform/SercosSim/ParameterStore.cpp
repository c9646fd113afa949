/*
 * Keeps a map from IDN number to parameter and gives each parameter a stretch of bytes cut from
 * larger blocks. Replacing a parameter removes it, which puts its bytes on a free list, and then
 * adds it anew, which searches that list before cutting fresh bytes. The IDN lists are parameters
 * too, built from the map on request, so they show later additions and removals only after another
 * refresh.
 */
#include "SercosSim/ParameterStore.hpp"

#include "SercosSim/Attribute.hpp"

#include <algorithm>
#include <cstring>

namespace SercosSim {

std::uint8_t* ParameterStore::allocate(std::uint16_t bytes)
{
    const std::uint16_t size = static_cast<std::uint16_t>(std::max<std::uint16_t>(bytes, 2));
    // The first entry that is large enough is taken whole; no remainder is split off.
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->bytes >= size) {
            std::uint8_t* data = it->data;
            free_.erase(it);
            return data;
        }
    }
    // An oversized block goes to the back, because the front must stay the block that blockUsed_
    // counts in.
    if (size > BlockSize) {
        blocks_.push_back(std::make_unique<std::uint8_t[]>(size));
        return blocks_.back().get();
    }
    // blockUsed_ starts at BlockSize, so the first small request opens a block. With 4090 bytes
    // used, a request for 8 opens another and the last 6 bytes stay unused.
    if (blockUsed_ + size > BlockSize) {
        blocks_.push_front(std::make_unique<std::uint8_t[]>(BlockSize));
        blockUsed_ = 0;
    }
    std::uint8_t* data = blocks_.front().get() + blockUsed_;
    blockUsed_ += size;
    return data;
}

void ParameterStore::release(Parameter& parameter)
{
    free_.push_back({parameter.data(), std::max<std::uint16_t>(parameter.maxDataLength(), 2)});
}

Parameter& ParameterStore::add(const ParameterSpec& spec)
{
    // emplace would leave an existing key untouched, so the old entry goes first. The spec must
    // not be the one held by that entry, which is destroyed before the spec is read.
    remove(spec.idn);
    std::uint8_t* storage = allocate(Parameter::storageFor(spec));
    return parameters_.emplace(spec.idn.getIdnNumber(), Parameter(spec, storage)).first->second;
}

void ParameterStore::remove(const Sercos::IDN& idn)
{
    const auto it = parameters_.find(idn.getIdnNumber());
    if (it != parameters_.end()) {
        release(it->second);
        parameters_.erase(it);
    }
}

Parameter* ParameterStore::find(const Sercos::IDN& idn)
{
    const auto it = parameters_.find(idn.getIdnNumber());
    return it == parameters_.end() ? nullptr : &it->second;
}

const Parameter* ParameterStore::find(const Sercos::IDN& idn) const
{
    const auto it = parameters_.find(idn.getIdnNumber());
    return it == parameters_.end() ? nullptr : &it->second;
}

void ParameterStore::setList(const Sercos::IDN& idn, const std::vector<std::uint32_t>& idns)
{
    ParameterSpec spec;
    spec.idn = idn;
    spec.attribute = Attribute::make(Attribute::List4, Attribute::IdnFormat, Attribute::ProtectedAlways);
    spec.readOnly = true;
    spec.value.resize(idns.size() * sizeof(std::uint32_t));
    if (!idns.empty()) {
        std::memcpy(spec.value.data(), idns.data(), spec.value.size());
    }
    spec.maxListBytes = static_cast<std::uint16_t>(spec.value.size());
    if (const Parameter* existing = find(idn); existing != nullptr && existing->spec().name) {
        spec.name = existing->spec().name;
    }
    add(spec);
}

void ParameterStore::refreshIdnLists()
{
    const Sercos::IDN lists[] = {Sercos::IDN::IDNListOfAllOperationData, Sercos::IDN::IDNListOfAllProcedureCommands,
                                 Sercos::IDN::ListOfConfigurableAtData, Sercos::IDN::ListOfConfigurableMdtData};
    for (const Sercos::IDN& list : lists) {
        // The lists must exist before the numbers are collected, so that their own are included:
        // an empty store ends with a list of four numbers, 16 bytes.
        if (find(list) == nullptr) {
            ParameterSpec spec;
            spec.idn = list;
            add(spec);
        }
    }
    std::vector<std::uint32_t> all;
    std::vector<std::uint32_t> commands;
    std::vector<std::uint32_t> atData;
    std::vector<std::uint32_t> mdtData;
    for (const auto& [number, parameter] : parameters_) {
        all.push_back(number);
        if (parameter.isCommand()) {
            commands.push_back(number);
        }
        if (parameter.isAtConfigurable()) {
            atData.push_back(number);
        }
        if (parameter.isMdtConfigurable()) {
            mdtData.push_back(number);
        }
    }
    // Written only after the loop, since setList erases and reinserts map entries.
    setList(Sercos::IDN::IDNListOfAllOperationData, all);
    setList(Sercos::IDN::IDNListOfAllProcedureCommands, commands);
    setList(Sercos::IDN::ListOfConfigurableAtData, atData);
    setList(Sercos::IDN::ListOfConfigurableMdtData, mdtData);
}

} // namespace SercosSim
