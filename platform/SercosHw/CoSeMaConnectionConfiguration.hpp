#pragma once

// The configuration of one end of a connection (S-0-1050 elements 1 and 6): its
// connection setup word and the IDNs it maps, with their lengths, in mapping order. The
// module owns it; the hardware manager copies it when the end is configured.
//
// The setup word is the given value within the given mask; the end's role sets bit 0
// (producer) or bit 1 (consumer).

#include "Sercos/IDNList.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace Sercos::Master::CoSeMa {

class CoSeMaConnectionConfiguration {
public:
    enum Role { Unset, Producer, Consumer };
    static constexpr std::uint16_t ProducerBit = 0x0001;
    static constexpr std::uint16_t ConsumerBit = 0x0002;

    CoSeMaConnectionConfiguration() = default;
    virtual ~CoSeMaConnectionConfiguration() = default;

    void setConfigurationList_S_0_1050_SE6(const Sercos::IDNList& list);
    void setConnectionConfiguration_S_0_1050_SE1(std::uint16_t setup, std::uint16_t mask);
    void setConnectionConfigurationForProducer_S_0_1050_SE1();
    void setConnectionConfigurationForConsumer_S_0_1050_SE1();

    Role getRole() const { return role_; }
    std::uint16_t getConnectionSetup() const;
    // IDN numbers with their data lengths.
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& getConfigurationList() const { return idns_; }
    std::uint32_t getConfiguredDataLength() const;

private:
    std::vector<std::pair<std::uint32_t, std::uint16_t>> idns_;
    std::uint16_t setup_ = 0;
    std::uint16_t mask_ = 0;
    Role role_ = Unset;
};

} // namespace Sercos::Master::CoSeMa
