/*
 * Collects one connection end's setup word, role and mapped IDN lengths. The setters store their
 * input unchecked; the getters combine it when asked, so the setters may be called in either
 * order.
 */
#include "SercosHw/CoSeMaConnectionConfiguration.hpp"

namespace Sercos::Master::CoSeMa {

void CoSeMaConnectionConfiguration::setConfigurationList_S_0_1050_SE6(const Sercos::IDNList& list)
{
    // A second call replaces the list, so the mapped lengths do not add up across calls.
    idns_.clear();
    const std::uint32_t count = list.getIdnCount();
    idns_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Sercos::IDN idn = list.getIdn(i);
        idns_.emplace_back(idn.getIdnNumber(), list.getDataLength(idn));
    }
}

void CoSeMaConnectionConfiguration::setConnectionConfiguration_S_0_1050_SE1(std::uint16_t setup, std::uint16_t mask)
{
    setup_ = setup;
    mask_ = mask;
}

void CoSeMaConnectionConfiguration::setConnectionConfigurationForProducer_S_0_1050_SE1() { role_ = Producer; }

void CoSeMaConnectionConfiguration::setConnectionConfigurationForConsumer_S_0_1050_SE1() { role_ = Consumer; }

std::uint16_t CoSeMaConnectionConfiguration::getConnectionSetup() const
{
    const std::uint16_t roleBits = role_ == Producer ? ProducerBit : role_ == Consumer ? ConsumerBit : 0;
    // Role bits bypass the mask: setup 0x8001 with mask 0xC000 and role Consumer gives 0x8000 |
    // 0x0002 = 0x8002.
    return static_cast<std::uint16_t>((setup_ & mask_) | roleBits);
}

std::uint32_t CoSeMaConnectionConfiguration::getConfiguredDataLength() const
{
    std::uint32_t total = 0;
    for (const auto& entry : idns_) {
        total += entry.second;
    }
    return total;
}

} // namespace Sercos::Master::CoSeMa
