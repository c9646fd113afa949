#pragma once

// The description of a simulated ring: its clock and cycle time, and its slaves in ring
// order. Read from a topology file:
//
//   # comment
//   ring cycle=1ms clock=free|master|manual txram=N
//   drive|io|slc address=N [key=value ...]
//   param IDN attr=N [value=V] [key=value ...]      (extends the slave above)
//
// Slave keys: vendor, deviceid, name, hardware, firmware, serial, order, loader,
// application (type plate), scp (communication classes, e.g. FixCfg:1,NRTPC:1 or
// 0x0101), svc (service channel bytes per cycle), svcopen (cycles the service channel
// takes to open a request, 0 to 16: with 0 a request that fits in one cycle's data is
// answered as the master starts it, so the master's poll in that same cycle finds it
// done), mincycle, safemodules (drives and I/O:
// the openSAFETY modules in the slave as index:deviceid:firmware[:hardware], comma
// separated, e.g. 4:47285:322,5:7615:332), and the drive's plant values
// resolution (increments per revolution), stalltorque (Nm), inertia (kg m^2),
// enabledelay (cycles), halt (deceleration in rpm/s), kv (position gain in 1/s: in position
// control the drive lags its command; without it the command is its position). Param keys: attr, value, name,
// unit, min, max, cyclic (mdt|at|both|none), readonly (yes|no), command
// (execute|fail|interrupt|status:N, the data status it ends with), cycles. Texts with blanks go in double quotes.
// A file that breaks a rule is refused as a whole with "topology line N: reason". A ring
// holds up to 255 slaves, as many as the bus master takes.

#include "SercosSim/ClockMode.hpp"
#include "SercosSim/ParameterSpec.hpp"
#include "Support/Exception.hpp"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace SercosSim {

enum class SlaveKind { drive, io, slc };

const char* slaveKindName(SlaveKind kind);

// The drive model's values.
struct PlantValues {
    std::uint32_t incrementsPerRevolution = 1u << 20;
    double stallTorqueNm = 2.5;
    double inertiaKgm2 = 0.001;
    std::uint32_t enableDelayCycles = 2;
    double haltDecelerationRpmPerSecond = 60000.0;
    // 0: none, the position command is the position at once.
    double positionGainPerSecond = 0.0;
};

struct TypePlateTexts {
    std::uint16_t vendorCode = 0x00A5;
    std::string vendorDeviceId;
    std::string deviceName;
    std::string hardwareRevision;
    std::string softwareRevision;
    std::string serialNumber;
    std::string orderNumber;
    std::string firmwareLoaderRevision;
    std::string applicationType;
};

// An openSAFETY module inside a drive or I/O slave: its module index (the structure
// instance of its S-0-1300 and S-0-1507 parameters) and its identity texts.
struct SafeModuleDescription {
    std::uint8_t index = 1;
    std::string vendorDeviceId;
    std::string firmwareVersion;
    std::string hardwareVersion;
};

// The safety logic controller models the master knows.
inline constexpr const char* DefaultSafetyLogicControllerModel = "MVR200";

struct SlaveDescription {
    SlaveKind kind = SlaveKind::drive;
    std::uint16_t sercosAddress = 0;
    TypePlateTexts typePlate;
    // Communication classes: class in the high byte, version in the low byte.
    std::vector<std::uint16_t> scpClasses;
    std::uint32_t serviceChannelBytesPerCycle = 4;
    std::uint32_t serviceChannelOpeningCycles = 2;
    std::uint32_t minimumCycleTimeNs = 31250;
    PlantValues plant;
    // Safe modules of a drive or I/O slave, by rising index.
    std::vector<SafeModuleDescription> safeModules;
    // Parameters added to or replacing the kind's defaults.
    std::vector<ParameterSpec> parameters;

    // The description of a slave of that kind with its defaults filled in.
    static SlaveDescription make(SlaveKind kind, std::uint16_t sercosAddress);
};

class TopologyError : public Util::Exception {
public:
    explicit TopologyError(const char* message) noexcept : Util::Exception(message) {}
};

struct Topology {
    // A Sercos ring holds at most 256 slaves (topological addresses 1 to 256; 511 is the
    // largest Sercos address, not a ring size), and the bus master takes 255 of them: a
    // ring it would refuse in CP2 is refused here.
    static constexpr std::size_t MaxSlaves = 255;
    static constexpr std::uint32_t DefaultCycleTimeNs = 1000000;
    static constexpr std::uint32_t DefaultTxRamBytes = 16384;

    std::uint32_t cycleTimeNs = DefaultCycleTimeNs;
    ClockMode clock = ClockMode::freeRunning;
    std::uint32_t txRamBytes = DefaultTxRamBytes;
    std::vector<SlaveDescription> slaves;

    // Two drives at Sercos addresses 1 and 2 with the classes FixCfg and NRTPC.
    static Topology defaultTopology();
    // Throws TopologyError "topology line N: reason" and returns nothing on a broken file.
    // A ring without a clock= key runs defaultClock. A UTF-8 byte order mark before the
    // first line is skipped.
    static Topology parse(std::istream& text, ClockMode defaultClock = ClockMode::freeRunning);
    // Refuses a path that is no regular file (a directory would read as an empty ring).
    static Topology parseFile(const std::string& path, ClockMode defaultClock = ClockMode::freeRunning);

    // The ring line that describes this topology.
    std::string ringLine() const;
};

// Sercos cycle times: 31.25, 62.5 and 125 us, and multiples of 250 us up to 65 ms.
bool isValidCycleTime(std::uint32_t nanoseconds);

} // namespace SercosSim
