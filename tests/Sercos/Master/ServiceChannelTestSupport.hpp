#pragma once

// What the service channel tests share: a ring of simulated slaves in CP2 driven by a
// master that runs one cycle at a time, and buffers in the Sercos list layout with guard
// bytes behind their maximum.

#include "Sercos/IDN.hpp"
#include "SercosHw/testing/MiniMaster.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Ring.hpp"
#include "SercosSim/Topology.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace ServiceChannelTest {

using Sercos::IDN;

// Two drives; the first offers commands that end in every way a slave can end them.
inline constexpr const char* Topology = R"(ring cycle=250us clock=manual
drive address=1 name="Axis one" deviceid="VT64S" vendor=0x0123 hardware="VT64 rev 2" firmware="FW 3.1" serial="SN 77" order="O-42" loader="BL 9" application="Servo"
param P-0-3901 attr=0x00210000 value=0 name="Limited" min=-10 max=10
param P-0-3910 attr=0x00090000 command=execute cycles=6 name="Long command"
param P-0-3911 attr=0x00090000 command=status:0 cycles=2
param P-0-3912 attr=0x00090000 command=fail cycles=2
param P-0-3913 attr=0x00090000 command=interrupt cycles=2
param P-0-3914 attr=0x00090000 command=status:9 cycles=2
param P-0-3915 attr=0x00090000 command=status:170 cycles=2
drive address=2 svc=8
)";

inline const IDN Limited = IDN::compose('P', 0, 3901, 0, 0);
inline const IDN LongCommand = IDN::compose('P', 0, 3910, 0, 0);
inline const IDN CommandEndingIdle = IDN::compose('P', 0, 3911, 0, 0);
inline const IDN CommandFailing = IDN::compose('P', 0, 3912, 0, 0);
inline const IDN CommandInterrupted = IDN::compose('P', 0, 3913, 0, 0);
inline const IDN CommandEnding9 = IDN::compose('P', 0, 3914, 0, 0);
inline const IDN CommandEnding170 = IDN::compose('P', 0, 3915, 0, 0);
inline const IDN UnknownIdn = IDN::compose('P', 0, 3500, 0, 0);

// A ring in CP2 and its master; step() runs one bus cycle, then the service channel work
// the test hands in (what the motion cycle does after writing the cyclic data).
class Ring {
public:
    explicit Ring(const std::string& topology = Topology)
    {
        std::istringstream text(topology);
        ring_ = &Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(text));
        master_ = std::make_unique<Sercos::Master::CoSeMa::testing::MiniMaster>();
        master_->upToPhase2();
    }

    Sercos::Master::CoSeMa::CoSeMaFacadeIf& hardware() { return master_->hardware(); }
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardwarePointer() { return &master_->hardware(); }
    SercosSim::Ring& ring() { return *ring_; }
    Sercos::Master::CoSeMa::testing::MiniMaster& master() { return *master_; }

    void step(const std::function<void()>& serviceChannelWork)
    {
        master_->cycle();
        serviceChannelWork();
    }

private:
    SercosSim::Ring* ring_ = nullptr;
    std::unique_ptr<Sercos::Master::CoSeMa::testing::MiniMaster> master_;
};

template <std::size_t Capacity>
struct ListBuffer {
    std::uint16_t current = 0;
    std::uint16_t maximum = Capacity;
    std::uint8_t data[Capacity]{};
    std::uint8_t guard[16];

    ListBuffer() { std::fill(std::begin(guard), std::end(guard), 0xEE); }
    std::uint16_t* words() { return reinterpret_cast<std::uint16_t*>(this); }
    std::string text() const
    {
        return std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(current, Capacity));
    }
    bool guardIntact() const
    {
        return std::all_of(std::begin(guard), std::end(guard), [](std::uint8_t b) { return b == 0xEE; });
    }
};

} // namespace ServiceChannelTest
