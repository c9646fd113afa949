#pragma once

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisFollowersIf.hpp"
#include "RefValueChain/RefValueChainManagerIf.hpp"
#include "Util/HandleManagerIf.hpp"

#include <atomic>
#include <cstdint>
#include <list>

namespace RefValueChain {

class AxisFactoryIf;
class MotionJobManagerIf;
class RefChainElementIf;
class RefValueChainFacadeIf;

// Keeps every chain element (axis, axis movement monitor, multi-axis group) in one list in the order of its
// creation and calculates them in that order once per motion cycle. Axes and monitors are
// owned by their handle tables; the list only names them.
//
// The list lock "modifyRefChainElementListForCyclicCalculationMutex" guards every change
// of the list and every walk over it: the motion task holds it for the whole cyclic
// walk, so an element is never unlinked or destroyed while it is calculated, and a PLC
// task never appends while the walk runs. An axis is destroyed only after it has left
// the list and the lock is free again. The kernel facade's "userTaskToRtpInteractionMutex"
// is always taken before the list lock, never after it.
//
// Nothing is allocated in the cyclic walk.
class RefValueChainManager : public RefValueChainManagerIf, public AxisFollowersIf {
public:
    RefValueChainManager(AxisFactoryIf& axisFactory, Util::HandleManagerIf<AxisIf>& axisTable,
                         Util::HandleManagerIf<AxisMovementMonitor>& monitorTable, MotionJobManagerIf& jobManager,
                         RefValueChainFacadeIf& facade, Os::OsFacadeIf& osFacade);
    // The elements are left to their handle tables.
    ~RefValueChainManager() override;

    RefValueChainManager(const RefValueChainManager&) = delete;
    RefValueChainManager& operator=(const RefValueChainManager&) = delete;

    // A failed creation leaves nothing behind: the new element is taken out of the list and
    // its table again and destroyed.
    AxisIf* createAxis(Axes::Type type) override;
    AxisIf* getAxisByHandle(const Util::Handle<AxisIf>& handle) override;
    Util::Handle<AxisIf> getHandleOfAxis(const AxisIf* axis) override;
    // Every element of the list lets go of the axis first (jobs that follow it end and leave
    // their chains, an axis running one goes into error stop, monitors that watch it are
    // disconnected); then every job that names the axis as its master ends with 25 and
    // forgets it. A logical encoder on the axis stands from then on, and what follows it
    // ends as for a deleted master too. An axis that is not in the list is still
    // disconnected, prepared and deleted, without terminating any job.
    void deleteAxis(AxisIf* axis) override;
    AxisMovementMonitor* createAxisMovementMonitor() override;
    AxisMovementMonitor* getAxisMovementMonitorByHandle(const Util::Handle<AxisMovementMonitor>& handle) override;
    Util::Handle<AxisMovementMonitor> getHandleOfAxisMovementMonitor(const AxisMovementMonitor* monitor) override;
    void deleteAxisMovementMonitor(AxisMovementMonitor* monitor) override;
    MultiAxisGroup* createMultiAxisGroup(Util::IdDistributorIf& idDistributor,
                                         Cds::MultiAxisGroupPlcBypasserIf& bypasser,
                                         Util::HandleManagerIf<MultiAxisElement>& elementTable) override;
    // Under the list lock, so that the group is never stepped while it goes.
    void deleteMultiAxisGroup(MultiAxisGroup* group) override;
    // An element that throws ends the walk for this cycle; the exception passes unchanged.
    void performCyclicCalculation(double timeStep, unsigned int cycleNumber) override;
    // A coordinate axis that fails is logged, and the walk goes on with the next element.
    void reactOnPlcApplicationStop() override;

    // Axes, monitors and groups together. Takes no lock.
    std::uint32_t getNumberOfAxes() const;
    // Shell output to standard output: per element a separator line, the information block
    // of a coordinate axis or the address of any other element, and an empty line.
    void showAxes() const;
    void showSemaphores() const;

    // Throw RefValueChainException_LockMutex / RefValueChainException_UnlockMutex.
    void lockMutexForSafeModifyOfRefChainElementList();
    void unlockMutexForSafeModifyOfRefChainElementList();

    // AxisFollowersIf: the chain is held by the list lock.
    void holdChain() override;
    void releaseChain() override;
    void endFollowersOfAxisStoppingAtOnce(const AxisIf& axis, const char* what) override;

private:
    using ElementList = std::list<RefChainElementIf*>;

    void lockList() const;
    void unlockList() const;
    // On a path that already fails: that failure is the one to report.
    void unlockListAfterFailure() const noexcept;

    // Under the list lock. When it throws RefValueChainException_LockMutex the element was
    // not appended; after RefValueChainException_UnlockMutex it was.
    void appendToList(RefChainElementIf* element);
    // The caller holds the list lock. Whether the element was in the list.
    bool unlinkFromList(const RefChainElementIf* element) noexcept;
    // The caller holds the list lock: every element that can refer to an axis lets go of it.
    void letElementsGoOfAxis(const AxisIf& axis);
    // The caller holds the list lock. depth: how many logical encoders lie between the axis
    // and the one that stopped first.
    void endFollowersOfAxisStoppingAtOnce(const AxisIf& axis, const char* what, int depth);
    // After a failed creation: takes the element out of the list (when `listed`) and out of
    // its table again and destroys it. What cannot be undone is left as it is, so the
    // element stays alive rather than being named by a dangling entry.
    template <typename T>
    void discardCreatedElement(T* element, Util::HandleManagerIf<T>& table, bool listed) noexcept;

    Os::OsFacadeIf& osFacade_;
    AxisFactoryIf& axisFactory_;
    MotionJobManagerIf& jobManager_;
    Util::HandleManagerIf<AxisIf>& axisTable_;
    Util::HandleManagerIf<AxisMovementMonitor>& monitorTable_;
    RefValueChainFacadeIf& facade_;
    ElementList elements_;
    // Changed under the list lock; read by the shell without it.
    std::atomic<std::uint32_t> elementCount_{0};
    Os::MutexIf* listMutex_;
};

} // namespace RefValueChain
