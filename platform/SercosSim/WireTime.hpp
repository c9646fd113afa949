#pragma once

// How long the telegrams of a ring take on the wire in each cycle: they must fit the cycle
// time. 100 Mbit/s, so 80 ns per byte; per telegram the Ethernet preamble, header, FCS and
// gap and the Sercos header; per slave its device control or status word and its service
// channel container in each telegram, and its forwarding delay.

#include <algorithm>
#include <cstdint>

namespace SercosSim::Wire {

inline constexpr std::uint32_t NanosecondsPerByte = 80;
inline constexpr std::uint32_t TelegramOverheadBytes = 8 + 14 + 4 + 12 + 6;
inline constexpr std::uint32_t TelegramDataBytes = 1494;
inline constexpr std::uint32_t MaxTelegramsPerKind = 4;
inline constexpr std::uint32_t BytesPerSlaveAndTelegramKind = 2 + 6;
inline constexpr std::uint32_t ForwardingDelayPerSlaveNs = 1000;

constexpr std::uint32_t telegramsFor(std::uint32_t bytes)
{
    return std::max<std::uint32_t>(1, (bytes + TelegramDataBytes - 1) / TelegramDataBytes);
}

// The wire time of a cycle whose MDTs and ATs carry that many bytes in all.
constexpr std::uint64_t cycleNs(std::uint32_t slaves, std::uint32_t mdtBytes, std::uint32_t atBytes)
{
    return static_cast<std::uint64_t>(mdtBytes + atBytes + (telegramsFor(mdtBytes) + telegramsFor(atBytes)) *
                                                                TelegramOverheadBytes) *
               NanosecondsPerByte +
           static_cast<std::uint64_t>(slaves) * ForwardingDelayPerSlaveNs;
}

// Whether the telegrams fit the cycle time and the telegram count.
constexpr bool fits(std::uint32_t slaves, std::uint32_t mdtBytes, std::uint32_t atBytes, std::uint32_t cycleTimeNs)
{
    return telegramsFor(mdtBytes) <= MaxTelegramsPerKind && telegramsFor(atBytes) <= MaxTelegramsPerKind &&
           cycleNs(slaves, mdtBytes, atBytes) <= cycleTimeNs;
}

// The least a ring of that many slaves needs, before any cyclic connection is added.
constexpr std::uint64_t bareCycleNs(std::uint32_t slaves)
{
    return cycleNs(slaves, slaves * BytesPerSlaveAndTelegramKind, slaves * BytesPerSlaveAndTelegramKind);
}

} // namespace SercosSim::Wire
