#pragma once

#include <cstdint>

namespace Sercos::Master::CoSeMa {

// One cyclic connection as the master hands it to the hardware manager (S-0-1050
// elements 3, 5, 10 and 11). The module owns it; the manager copies what it needs.
class CoSeMaConnection {
public:
    enum TelegramType : std::uint32_t { None = 0, Mdt = 1, At = 2 };

    CoSeMaConnection() = default;
    virtual ~CoSeMaConnection() = default;

    void setTelegramType(std::uint32_t telegramType) { telegramType_ = telegramType; }
    // Bytes of the connection, its 2-byte C-CON included.
    void setConnectionLength_S_0_1050_SE5(std::uint16_t length) { length_ = length; }
    void setProducerCycleTime_S_0_1050_SE10(std::uint32_t nanoseconds) { producerCycleTime_ = nanoseconds; }
    void setAllowedDataLosses_S_0_1050_SE11(std::uint16_t losses) { allowedDataLosses_ = losses; }

    std::uint32_t getTelegramType() const { return telegramType_; }
    // Also the length to hand over with the connection's buffer registration.
    std::uint16_t getConnectionLength_S_0_1050_SE5() const { return length_; }
    std::uint32_t getProducerCycleTime_S_0_1050_SE10() const { return producerCycleTime_; }
    std::uint16_t getAllowedDataLosses_S_0_1050_SE11() const { return allowedDataLosses_; }

private:
    std::uint32_t telegramType_ = None;
    std::uint16_t length_ = 0;
    std::uint32_t producerCycleTime_ = 0;
    std::uint16_t allowedDataLosses_ = 0;
};

} // namespace Sercos::Master::CoSeMa
