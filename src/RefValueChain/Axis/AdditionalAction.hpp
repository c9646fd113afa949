#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"

#include <array>
#include <cstdint>

namespace DeviceAPI {
class AsyncBusCommunicationIf;
}
namespace DeviceAPI::Drives {
class AxisSpecificDriveIf;
}

namespace RefValueChain {

class AdditionalActionParameters;

// Changes two parameters of the axis's drive over its acyclic communication while a job
// runs (a torque homing), one step per motion cycle and never waiting, and can restart
// the drive after a halt once the writes are done.
//
//   0 at rest; 1 waiting for the placed request; 2 write PositionDiffLoad; 3 write
//   CtrlIMax; 4 at rest after a failure or without acyclic communication.
//
// A full run goes 3 -> 1 -> 2 -> 1 -> 0. Runs only inside its axis's cyclic calculation
// and start operations, under the axis lock; no lock of its own.
class AdditionalAction {
public:
    enum State : std::uint32_t {
        AtRest = 0,
        WaitingForRequest = 1,
        WritePositionDiffLoad = 2,
        WriteCtrlIMax = 3,
        AtRestAfterFailure = 4
    };

    AdditionalAction() = default;
    AdditionalAction(const AdditionalAction&) = delete;
    AdditionalAction& operator=(const AdditionalAction&) = delete;
    virtual ~AdditionalAction() = default;

    // Takes over the parameters; without acyclic communication the run ends at once in
    // state 4 (a requested restart after halt is still carried out).
    void start(const AdditionalActionParameters* parameters);
    // One step. A refused write or a failed request, and a write that the device layer
    // refuses by exception, end the run in state 4; nothing is thrown.
    void process()
    {
        // At rest with no restart requested, a step does nothing: nearly every cycle.
        if (state_ != AtRest || restartAfterHalt_) {
            step();
        }
    }
    bool isInProgress() const noexcept;
    // A request already placed on the bus is left to finish on its own.
    void abortCurrentRun() noexcept;
    // The axis lets go of the drive, which is still there: a request on its way is aborted,
    // the run ends, and the drive is not reached again.
    void letGoOfDrive() noexcept;
    // The step of state 1 by itself.
    void waitTillCompletedAndSetNewAdditionalActionState();

    std::uint32_t getState() const noexcept { return state_; }
    std::uint32_t getStateAfterWait() const noexcept { return stateAfterWait_; }
    std::uint32_t getRequestHandle() const noexcept { return requestHandle_; }

private:
    void step();
    void write(DeviceAPI::BusParameterListHandleType parameter, unsigned short* data, unsigned int lengthInBytes,
               std::uint32_t stateAfterWait);
    void restartDriveIfRequested();

    std::uint16_t ctrlIMaxValue_ = 0;
    std::uint32_t positionDiffLoadValue_ = 0;
    std::uint32_t requestHandle_ = 0;
    std::uint32_t state_ = AtRest;
    std::uint32_t stateAfterWait_ = AtRest;
    DeviceAPI::AsyncBusCommunicationIf* communication_ = nullptr;
    bool restartAfterHalt_ = false;
    DeviceAPI::Drives::AxisSpecificDriveIf* drive_ = nullptr;
    // The words handed to the non-blocking writes; they stay valid until the next start.
    unsigned short ctrlIMaxData_ = 0;
    std::array<unsigned short, 2> positionDiffLoadData_{};
};

} // namespace RefValueChain
