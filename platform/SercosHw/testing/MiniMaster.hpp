#pragma once

// Plays the bus master's part against the hardware manager for the ring's own tests and
// the benchmark: brings the bus up phase by phase, configures for each drive the
// connections the drive aspect maps (MDT: control word, position, velocity and torque
// command; AT: status word, position, velocity and torque feedback) and moves the
// cyclic data, advancing the MDT C-CONs as the master does. Not the module's master.

#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Sercos::Master::CoSeMa::testing {

class MiniMaster {
public:
    // One drive's two connections and the master's images of them.
    struct Drive {
        // C-CON, then the data, as the master's connection buffer.
        struct alignas(4) Image {
            std::array<std::uint8_t, 1500> bytes{};
            std::uint16_t* connectionControl() { return reinterpret_cast<std::uint16_t*>(bytes.data()); }
            std::uint16_t connectionControlValue() const
            {
                std::uint16_t value = 0;
                std::memcpy(&value, bytes.data(), sizeof(value));
                return value;
            }
            template <typename T>
            T read(std::uint16_t position) const
            {
                T value{};
                std::memcpy(&value, bytes.data() + 2 + position, sizeof(T));
                return value;
            }
            template <typename T>
            void write(std::uint16_t position, T value)
            {
                std::memcpy(bytes.data() + 2 + position, &value, sizeof(T));
            }
        };

        std::uint32_t deviceIndex = 0;
        std::uint32_t mdtConnection = 0;
        std::uint32_t atConnection = 0;
        std::uint16_t mdtLength = 0;
        std::uint16_t atLength = 0;
        Image mdt;
        Image at;
        // Data positions in the images.
        std::uint16_t controlWord = 0;
        std::uint16_t positionCommand = 0;
        std::uint16_t velocityCommand = 0;
        std::uint16_t torqueCommand = 0;
        std::uint16_t statusWord = 0;
        std::uint16_t positionFeedback = 0;
        std::uint16_t velocityFeedback = 0;
        std::uint16_t torqueFeedback = 0;
        std::uint16_t diagnosticNumberPosition = 0;
        bool feedbackMapped = false;
        bool diagnosticNumberMapped = false;

        void setControl(std::uint16_t word) { mdt.write(controlWord, word); }
        void setPosition(std::int32_t increments) { mdt.write(positionCommand, increments); }
        void setVelocity(std::int32_t rpm) { mdt.write(velocityCommand, rpm); }
        void setTorque(std::int16_t perMille) { mdt.write(torqueCommand, perMille); }
        std::uint16_t status() const { return at.read<std::uint16_t>(statusWord); }
        std::int32_t position() const { return at.read<std::int32_t>(positionFeedback); }
        std::int32_t velocity() const { return feedbackMapped ? at.read<std::int32_t>(velocityFeedback) : 0; }
        std::int16_t torque() const { return feedbackMapped ? at.read<std::int16_t>(torqueFeedback) : 0; }
        // The drive's diagnostic number (S-0-0390) as its AT carries it; 0 when not mapped.
        std::uint32_t diagnosticNumber() const
        {
            return diagnosticNumberMapped ? at.read<std::uint32_t>(diagnosticNumberPosition) : 0;
        }
        std::uint16_t mdtConnectionControl() const { return mdt.connectionControlValue(); }
        std::uint16_t atConnectionControl() const { return at.connectionControlValue(); }
    };

    MiniMaster();
    // Releases and deletes the master's hardware object.
    ~MiniMaster();
    MiniMaster(const MiniMaster&) = delete;
    MiniMaster& operator=(const MiniMaster&) = delete;

    CoSeMaFacadeIf& hardware() { return hardware_; }

    // Consecutive telegrams a drive may miss (S-0-1050 element 11) in the connections
    // configured next. A master whose cycle is not served in real time needs more than 1.
    std::uint16_t allowedDataLosses = 1;
    // Whether the AT carries velocity and torque feedback besides status and position
    // (the drive aspect's own default maps only the latter two).
    bool mapVelocityAndTorqueFeedback = true;
    // Whether the AT carries the drive's diagnostic number (S-0-0390) last.
    bool mapDiagnosticNumber = false;

    // NRT (hardware initialised) to CP2, one switch after the other.
    void upToPhase2();
    // In CP2: one pair of connections per detected drive (device indexes given, or every
    // drive), timing and buffer registration.
    void configureDrives(const std::vector<std::uint32_t>& deviceIndexes = {});
    // CP2 to CP4.
    void upToPhase4();
    void bringUp()
    {
        upToPhase2();
        configureDrives();
        upToPhase4();
    }

    std::vector<std::unique_ptr<Drive>>& drives() { return drives_; }
    Drive& drive(std::size_t index) { return *drives_.at(index); }

    // One cycle as the motion task runs it: receive (what the slaves sent in the last
    // cycle), advance the MDT C-CONs, send, end of cycle (which runs a master-driven
    // ring). A manual ring is stepped after the send; a free-running ring runs by itself.
    // Commands set before a cycle show in the feedback after the next one.
    void cycle();
    void runCycles(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            cycle();
        }
    }

private:
    CoSeMaFacadeIf& hardware_;
    std::unique_ptr<CoSeMaMaster> master_;
    std::vector<std::unique_ptr<Drive>> drives_;
};

} // namespace Sercos::Master::CoSeMa::testing
