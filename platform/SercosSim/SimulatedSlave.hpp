#pragma once

// One simulated Sercos slave: its parameter store, identification, communication
// classes, device status, connection ends (S-0-1050), procedure commands, service
// channel and, for a drive, its plant. The ring calls it once per cycle; it never locks
// and never allocates in a cycle.

#include "SercosSim/DrivePlant.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/ParameterStore.hpp"
#include "SercosSim/ServiceChannelRequest.hpp"
#include "SercosSim/SlaveConnectionEnd.hpp"
#include "SercosSim/TelegramImages.hpp"
#include "SercosSim/Topology.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace SercosSim {

class SimulatedSlave {
public:
    static constexpr std::uint32_t MaxConnectionEnds = 32;
    static constexpr std::uint32_t ServiceChannelHandshakeTimeoutCycles = 10;

    // The service channel of the slave, one request at a time.
    enum class ServiceChannelState { idle, opening, transfer, done };

    SimulatedSlave(const SlaveDescription& description, std::uint32_t position);
    SimulatedSlave(const SimulatedSlave&) = delete;
    SimulatedSlave& operator=(const SimulatedSlave&) = delete;

    // Identity.
    std::uint32_t position() const { return position_; }
    SlaveKind kind() const { return description_.kind; }
    const SlaveDescription& description() const { return description_; }
    std::uint16_t sercosAddress() const;
    // Entry 0 to 63 of the communication class list (0 past its end).
    std::uint16_t scpEntry(std::uint32_t index) const;
    std::uint32_t minimumCycleTimeNs() const { return description_.minimumCycleTimeNs; }
    ParameterStore& parameters() { return parameters_; }
    const ParameterStore& parameters() const { return parameters_; }

    // Faults of the cycle being run.
    void setFaults(std::uint32_t activeMask, const std::array<std::uint32_t, FaultKindCount>& codes);
    bool hasFault(FaultKind kind) const { return (faultMask_ & (1u << static_cast<unsigned>(kind))) != 0; }
    std::uint32_t faultCode(FaultKind kind) const { return faultCodes_[static_cast<unsigned>(kind)]; }
    bool answers() const { return !hasFault(FaultKind::silent); }

    // Connection ends. add returns the S-0-1050 instance, or -1 when all are in use.
    std::int32_t addConnectionEnd(const SlaveConnectionConfig& config);
    void clearConnectionEnds();
    std::uint32_t connectionEndCount() const { return static_cast<std::uint32_t>(ends_.size()); }
    const SlaveConnectionEnd& connectionEnd(std::uint32_t instance) const { return ends_[instance]; }
    // 0 when the slave accepts its connections for CP3 at that cycle time, else its code.
    std::int32_t checkConnections(std::uint32_t cycleTimeNs) const;
    void compileConnections(TelegramImages& images);
    void dropCompiledConnections();

    // One cycle, in this order: consume, step, produce.
    void consume(const TelegramImages& images, int phase, bool mdtReceived, bool atReceived);
    void step(int phase, std::uint32_t cycleTimeNs);
    void produce(TelegramImages& images, bool delivered);
    void onPhaseChange(int from, int to);

    std::uint16_t deviceStatus() const { return deviceStatus_; }
    void setDeviceControl(std::uint16_t word);
    bool identificationActive() const { return (deviceControl_ & 0x8000u) != 0; }
    bool class1Pending() const { return class1Code_ != 0; }
    // How often the slave carried out the reset of its class 1 diagnosis (S-0-0099) in
    // that phase (0 to 4): a reset it refused is not counted.
    std::uint32_t class1ResetsIn(int phase) const;
    bool class2Pending() const { return class2Code_ != 0; }
    const DrivePlant* plant() const { return plant_.get(); }

    // Service channel. begin takes a request while the channel is idle; the payload of a
    // write is copied into payloadBuffer() before. A preset error ends the request with
    // that code once the channel has opened. A slave whose channel opens in no cycle
    // (svcopen=0) answers in begin what fits in one cycle's data, in that phase.
    std::uint8_t* payloadBuffer() { return payload_.data(); }
    std::uint32_t payloadCapacity() const { return static_cast<std::uint32_t>(payload_.size()); }
    void beginServiceChannel(const ServiceChannelRequest& request, std::uint32_t payloadLength, std::int32_t presetError,
                             int phase);
    ServiceChannelState serviceChannelState() const { return svcState_; }
    std::int32_t serviceChannelResult() const { return svcResult_; }
    const ServiceChannelRequest& serviceChannelRequest() const { return svcRequest_; }
    // The answer of a finished read: list contents or a fixed value.
    const std::uint8_t* responseData() const { return response_.data(); }
    std::uint32_t responseLength() const { return responseLength_; }
    bool responseIsList() const { return responseIsList_; }
    void endServiceChannel();
    // One cycle of the service channel; reports whether the busy or error fault hit.
    struct ServiceChannelHits {
        bool busy = false;
        bool error = false;
    };
    ServiceChannelHits processServiceChannel(int phase);

    // Network settings taken over by S-0-1048 or, for NRT only slaves, at each write.
    void activateNetworkSettings();

    // Tests: told of every write the slave carries out over its service channel, with the
    // parameter as it holds it after the write, in the cycle that makes it (under the ring's
    // lock: it must not take it). Null for none.
    using WriteWatch = std::function<void(const Parameter&)>;
    void watchWrites(WriteWatch watch) { writeWatch_ = std::move(watch); }

private:
    std::int32_t evaluateRequest(int phase);
    std::int32_t answerRead(const Parameter& parameter, std::uint16_t element);
    std::int32_t checkWrite(const Parameter& parameter, int phase) const;
    void applyWrite(Parameter& parameter);
    std::int32_t commandOperation(Parameter& parameter);
    void finishCommand(Parameter& parameter, int phase);
    bool resetClass1Diagnosis();
    void updateDiagnosis();
    void latchClass1(std::uint32_t code);
    std::uint32_t transferCycles(std::uint32_t bytes) const;
    void updateConnectionParameters(const SlaveConnectionEnd& end);

    SlaveDescription description_;
    std::uint32_t position_;
    ParameterStore parameters_;
    std::unique_ptr<DrivePlant> plant_;
    std::vector<SlaveConnectionEnd> ends_;
    bool nrtOnly_ = false;

    std::uint32_t faultMask_ = 0;
    std::array<std::uint32_t, FaultKindCount> faultCodes_{};

    std::uint16_t deviceStatus_ = 0;
    std::uint16_t deviceControl_ = 0;
    std::uint32_t class1Code_ = 0;
    std::uint32_t class2Code_ = 0;
    std::array<std::uint32_t, 5> class1Resets_{};
    // What the diagnosis parameters show, so that a cycle writes them only on a change.
    std::uint32_t shownDiagnosis_ = 0xFFFFFFFFu;
    std::uint16_t shownDeviceStatus_ = 0xFFFFu;
    bool shownClass1_ = true;
    bool shownClass2_ = true;
    std::uint32_t mstLosses_ = 0;
    std::uint8_t* deviceStatusParameter_ = nullptr;
    std::uint8_t* diagnosticNumberParameter_ = nullptr;
    std::uint8_t* class1Parameter_ = nullptr;
    std::uint8_t* class2Parameter_ = nullptr;
    std::uint8_t* ioInputs_ = nullptr;
    std::uint8_t* ioOutputs_ = nullptr;
    std::vector<Parameter*> commands_;
    // Procedure commands set and not yet ended.
    std::uint32_t runningCommands_ = 0;

    WriteWatch writeWatch_;

    ServiceChannelState svcState_ = ServiceChannelState::idle;
    ServiceChannelRequest svcRequest_;
    std::int32_t svcResult_ = 0;
    std::int32_t svcPresetError_ = 0;
    std::uint32_t svcCyclesLeft_ = 0;
    std::uint32_t svcSilentCycles_ = 0;
    std::uint32_t payloadLength_ = 0;
    std::vector<std::uint8_t> payload_;
    std::vector<std::uint8_t> response_;
    std::uint32_t responseLength_ = 0;
    bool responseIsList_ = false;
};

} // namespace SercosSim
