#pragma once

// Faults injected into one slave of a simulated ring, from a given cycle for a number of
// cycles or until cleared, and the log of the cycles in which they hit.
//
//   lostAt, lostMdt       the slave's AT (all it produces) or the MDT it consumes is lost
//   silent                the slave answers nothing: no AT, no MDT read, no service channel
//                         handshake, not found by a CP0 scan
//   serviceChannelError   a request in work ends with the fault's code (a Sercos error)
//   serviceChannelBusy    the slave's service channel stays busy: requests do not advance
//   class1Diagnosis       error pending (device status bit 7, diagnostic number = code);
//                         latched until the slave's class 1 diagnosis is reset
//   class2Diagnosis       warning pending (bit 6) while the fault lasts
//   driveError            a drive's error (status word bit 13) with its diagnosis, latched
//   newAddress            the slave takes the Sercos address in the fault's code, once
//   phaseRefusal          the slave refuses a switch to the fault's phase with its code
//   linkDown              the slave's upstream link is down: before the first slave the
//                         master's port has no link (NoLinkAttached), further on the ring
//                         is open (LineBreak); the ring's other path still reaches all
//   lineBreak             the ring is open behind the slave (LineBreak)
//
// Faults that act on telegrams hit only from CP0 on.

#include <cstdint>

namespace SercosSim {

enum class FaultKind : std::uint8_t {
    lostAt,
    lostMdt,
    silent,
    serviceChannelError,
    serviceChannelBusy,
    class1Diagnosis,
    class2Diagnosis,
    driveError,
    newAddress,
    phaseRefusal,
    linkDown,
    lineBreak
};

constexpr unsigned FaultKindCount = 12;

const char* faultKindName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::lostAt;
    // First cycle in which the fault is active (the ring's cycle number).
    std::uint64_t fromCycle = 0;
    // Number of cycles; 0 keeps it until it is cleared.
    std::uint32_t cycles = 1;
    // The Sercos error, diagnostic number, new address or refusal code; 0 takes the
    // kind's default.
    std::uint32_t code = 0;
    // phaseRefusal: the phase refused (0 to 4).
    int phase = 4;

    bool isActiveIn(std::uint64_t cycle) const
    {
        return cycle >= fromCycle && (cycles == 0 || cycle - fromCycle < cycles);
    }
};

struct FaultLogEntry {
    std::uint64_t cycle = 0;
    std::uint32_t slavePosition = 0;
    FaultKind kind = FaultKind::lostAt;

    friend bool operator==(const FaultLogEntry&, const FaultLogEntry&) = default;
};

// Default codes of the faults that carry one.
namespace FaultDefaults {
constexpr std::uint32_t ServiceChannelError = 0x7008;
constexpr std::uint32_t Class1Diagnosis = 0xF1000001;
constexpr std::uint32_t Class2Diagnosis = 0xE1000001;
constexpr std::uint32_t DriveError = 0xF2000001;
// Set by a slave itself when it loses more consumed telegrams than it may.
constexpr std::uint32_t CommunicationError = 0xF4000001;
} // namespace FaultDefaults

} // namespace SercosSim
