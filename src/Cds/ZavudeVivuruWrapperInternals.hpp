#pragma once

// What the motion kernel wrapper's source files share: the family's result rule, the
// handle lookups and the stack room of a job's parameter record. Only the wrapper's own
// sources include it.

#include "Cds/FunctionWrapperPattern.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Support/Exception.hpp"
#include "Util/Handle.hpp"
#include "Util/Trace.hpp"

#include <cstdint>
#include <utility>

namespace Cds::WrapperInternals {

namespace P = Pattern;
using Kernel = RefValueChain::RefValueChainFacadeIf;
using Lock = Kernel::PlcCall;

inline constexpr int TraceInstance = 6;
inline constexpr std::int32_t Failed = 1;
inline constexpr std::int32_t Ok = 0;
inline constexpr std::int32_t OutOfMemory = 21;
inline constexpr std::int32_t NoAxisValuesBelowCp2 = 22;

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

} // namespace Cds::WrapperInternals
