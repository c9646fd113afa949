#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace Performance {

// What a measuring point stands for. The arguments each kind carries:
//  8, 10      device kind (1 safety logic controller, 2 drive, 3 encoder), bus (1 Sercos,
//             2 event triggered), topological address or event id in the lower 32 bits (an
//             encoder on Sercos: its IDN in the upper 32 bits); together they name the device
//  12 .. 19   IEC axis handle
//  23         IEC axis handle, PLCopen state
//  24, 27     IEC axis handle, error id, error source
//  25         IEC axis handle, job type
//  26         IEC axis handle, job type, job state
//  20 .. 22   free
// The others carry none.
class TimestampEvent {
public:
    enum Type : std::uint32_t {
        NotEvaluated = 0,
        MotionCycleReadCyclicData = 1,
        MotionCycleUpdateDeviceStatus = 2,
        MotionCycleCalculateValues = 3,
        MotionCycleControlDeviceStatus = 4,
        MotionCycleWriteCyclicData = 5,
        MotionCycleWriteAcyclicData = 6,
        MotionCycleFinished = 7,
        DeviceUpdateStatusBegin = 8,
        DeviceUpdateStatusFinished = 9,
        DeviceControlBegin = 10,
        DeviceControlFinished = 11,
        AxisStartDeviceHandling = 12,
        AxisStartHoming = 13,
        AxisStartPositionCalculation = 14,
        AxisEnterMotionCoordinator = 15,
        AxisEnterMovementDeliverer = 16,
        AxisLeaveMovementDeliverer = 17,
        AxisStartDriveControl = 18,
        AxisCyclicPartFinished = 19,
        UserEvent1 = 20,
        UserEvent2 = 21,
        UserEvent3 = 22,
        AxisState = 23,
        ErrorOnAxis = 24,
        UserStartedJob = 25,
        Job = 26,
        Exception = 27
    };

    static constexpr std::uint32_t NumberOfTypes = 28;

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, NotEvaluated, Exception, "TimestampEvent type could not be converted");
    }
};

} // namespace Performance
