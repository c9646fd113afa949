#pragma once

// What the motion kernel wrapper's source files share: the family's result rule, the
// handle lookups and the stack room of a job's parameter record. Only the wrapper's own
// sources include it.

#include "Cds/FunctionWrapperPattern.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RefValueChain/Algorithms/BasicCamParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/MotionStartModes.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamPoint.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmInterpolated.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Handle.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace Cds::WrapperInternals {

namespace P = Pattern;
using Kernel = RefValueChain::RefValueChainFacadeIf;
using Lock = Kernel::PlcCall;

inline constexpr int TraceInstance = 6;
// The kernel's codes; the family's rule and most bodies answer these two as the records'
// 32-bit result.
using Results = MotionInterfaceResults;
inline constexpr std::int32_t Failed = Results::Failed;
inline constexpr std::int32_t Ok = Results::NoError;

inline constexpr P::ResultRule Rule{Failed, TraceInstance, Util::Trace::Severity::error};

inline RefValueChain::AxisIf& axisOf(const Kernel& kernel, std::uint32_t handle)
{
    RefValueChain::AxisIf* const axis = kernel.getAxisByHandle(Util::Handle<RefValueChain::AxisIf>(handle));
    if (axis == nullptr) {
        throw Util::Exception("no axis for the handle");
    }
    return *axis;
}

inline RefValueChain::MotionJobIf& jobOf(const Kernel& kernel, std::uint32_t handle)
{
    RefValueChain::MotionJobIf* const job =
        kernel.getMotionJobByHandle(Util::Handle<RefValueChain::MotionJobIf>(handle));
    if (job == nullptr) {
        throw Util::Exception("no job for the handle");
    }
    return *job;
}

// Room on the stack for a job's parameter record, built in place by the record's checked
// createInstance and destroyed with the room. The job takes a copy of it.
template <typename T>
class ParameterRoom {
public:
    ParameterRoom() = default;
    ParameterRoom(const ParameterRoom&) = delete;
    ParameterRoom& operator=(const ParameterRoom&) = delete;
    ~ParameterRoom()
    {
        if (object_ != nullptr) {
            object_->~T();
        }
    }

    void* memory() noexcept { return memory_; }
    // What createInstance built in memory().
    T& hold(T* object) noexcept
    {
        object_ = object;
        return *object_;
    }

private:
    alignas(T) unsigned char memory_[sizeof(T)];
    T* object_ = nullptr;
};

// Creates the job the parameter describes and gives its handle to the PLC variable. A job
// whose handle cannot be taken is handed back for deletion: the PLC could never free it.
inline void createJobInto(Kernel& kernel, RefValueChain::MotionJobParameter& parameter, std::uint32_t& handle)
{
    RefValueChain::MotionJobIf* const job = kernel.createMotionJob(parameter);
    std::uint32_t value = 0;
    try {
        value = kernel.getHandleOfMotionJob(job).getValue();
    } catch (...) {
        kernel.markJobForDeletion(job);
        throw;
    }
    handle = value;
}

// ---------------------------------------------------------------------------------------
// Cams as the PLC gives them

using CamPoints = RefValueChain::CamPoint[ZvCamPointCapacity];

// The first count PLC points as the kernel's; the others keep the kernel's defaults. A
// count the array cannot hold is refused before anything is read, as the kernel refuses
// it; a law the kernel does not know, or a value that is no number, after the points
// before it are copied.
inline void copyCamPoints(const ZvCamPoint (&plc)[ZvCamPointCapacity], std::uint32_t count, CamPoints& points)
{
    if (count > ZvCamPointCapacity) {
        throw RefValueChain::RefPosGeneratorPositioningUnableToCreateMotionProfiles(
            "Cannot run cam with more than 32 segments");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const ZvCamPoint& from = plc[i];
        if (from.camLaw > RefValueChain::CamPoint::LawPoly5) {
            throw Util::EnumException_BadIntToEnumConversion("CamType type could not be converted");
        }
        for (double value : {from.x, from.y, from.slope, from.curvature, from.inflexionPointShift, from.curvedPortion}) {
            if (!std::isfinite(value)) {
                throw RefValueChain::RefPosGeneratorInvalidFloatingValue("Cam point value is no finite number");
            }
        }
        points[i] = RefValueChain::CamPoint(from.x, from.y, from.slope, from.curvature, from.camLaw,
                                            from.inflexionPointShift, from.curvedPortion);
    }
}

// The start modes as the PLC's INTs give them; a negative value is as far out as a large one.
inline RefValueChain::MotionStartModes camStartModesOf(std::int16_t master, std::int16_t slave)
{
    if (static_cast<std::uint16_t>(master) >= 2) {
        throw Util::EnumException_BadIntToEnumConversion("MasterStartMode type could not be converted");
    }
    if (static_cast<std::uint16_t>(slave) >= 3) {
        throw Util::EnumException_BadIntToEnumConversion("SlaveStartMode type could not be converted");
    }
    return {static_cast<std::uint32_t>(master), static_cast<std::uint32_t>(slave)};
}

// A cam's scalings and offsets place every slave position it computes: one that is no
// number would make every one of them none.
inline void requireFiniteCamPlacement(double masterScaling, double slaveScaling, double masterOffset,
                                      double slaveOffset)
{
    for (double value : {masterScaling, slaveScaling, masterOffset, slaveOffset}) {
        if (!std::isfinite(value)) {
            throw RefValueChain::RefPosGeneratorInvalidFloatingValue("Cam scaling or offset is no finite number");
        }
    }
}

inline std::uint32_t interpolationModeOf(std::uint32_t mode)
{
    if (mode >= 6) {
        throw Util::EnumException_BadIntToEnumConversion("CamInterpolationMode could not be converted");
    }
    return mode;
}

// A point table's count as the kernel takes it: one beyond its maximum is refused before
// any entry is read, with the kernel's own refusal.
inline void requireTableCount(std::uint32_t count)
{
    if (count > RefValueChain::CamTypeAlgorithmInterpolatedCubicNonEquidistant::MaximumPoints) {
        throw RefValueChain::RefPosGeneratorException_InvalidNumberOfCamPoints(
            "Invalid number of cam points. At most 8096 cam points are allowed!");
    }
}

// Hands use() the record of the interpolated cam kind that the mode names; modes 4 and 5
// go to the equidistant kind, which refuses them itself. The table is read in place.
template <typename Use>
void withInterpolatedCam(const RefValueChain::BasicCamParameters& cam, const void* table,
                         const RefValueChain::MotionStartModes& startModes,
                         const RefValueChain::MotionAlgorithmMovementParameters& movement,
                         const RefValueChain::InterpolationParameter& interpolation, Use&& use)
{
    using namespace RefValueChain;
    if (table == nullptr) {
        throw Util::Exception("The cam's point table is null");
    }
    requireTableCount(cam.numberOfCamPoints);
    switch (interpolation.mode) {
    case InterpolationParameter::Poly5: {
        CamInParametersInterpolatedPoly5 parameters(cam, static_cast<const InterpolationPointXYVA*>(table),
                                                    startModes, movement, interpolation);
        use(parameters);
        return;
    }
    case InterpolationParameter::LinearNonEquidistant: {
        CamInParametersInterpolatedLinearNonEquidistant parameters(
            cam, static_cast<const InterpolationPointXY*>(table), startModes, movement, interpolation);
        use(parameters);
        return;
    }
    case InterpolationParameter::Cubic: {
        CamInParametersInterpolatedCubicNonEquidistant parameters(
            cam, static_cast<const InterpolationPointXY*>(table), startModes, movement, interpolation);
        use(parameters);
        return;
    }
    default: {
        CamInParametersInterpolatedLinear parameters(cam, static_cast<const double*>(table), startModes, movement,
                                                     interpolation);
        use(parameters);
        return;
    }
    }
}

} // namespace Cds::WrapperInternals
