#pragma once

#include "RefValueChain/Cam/CamSegmentFactory.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmIf.hpp"
#include "Util/MemoryManager.hpp"

#include <cstdint>

namespace RefValueChain {

// Up to 33 cam points joined by cam laws. The segments live in fixed slots inside the
// object; evaluation searches linearly from the first segment.
class CamTypeAlgorithmSegmented : public CamTypeAlgorithmIf {
public:
    static constexpr std::uint32_t MaximumNumberOfSegments = 32;
    // The largest cam law on this host, in whole 8-byte words (264 bytes on the 32-bit
    // controller).
    static constexpr std::size_t SegmentSlotSize = (CamSegmentFactory::LargestSegmentSize + 7) / 8 * 8;
    using SegmentStore = Util::MemoryManager<CamSegment, SegmentSlotSize, MaximumNumberOfSegments>;
    static_assert(CamSegmentFactory::LargestSegmentSize <= SegmentSlotSize &&
                      CamSegmentFactory::LargestSegmentAlignment <= SegmentStore::SlotAlignment,
                  "every cam law must fit a segment slot");

    CamTypeAlgorithmSegmented() = default;
    CamTypeAlgorithmSegmented(const CamTypeAlgorithmSegmented&) = delete;
    CamTypeAlgorithmSegmented& operator=(const CamTypeAlgorithmSegmented&) = delete;
    ~CamTypeAlgorithmSegmented() override;

    // The record must be a CamInParametersSegmented with 2 to 33 points. A table of more
    // points is refused before any point past the 33rd is read. The slope and curvature of
    // every Straight point are written back into the caller's array.
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    void prepare(const Physics::MovementValues& start) override;
    Physics::MovementValues calculateSlaveValuesForMasterValues(Physics::MovementValues master) override;
    ProfileExtrema calculateAndReturnProfileExtremaValues(double masterVelocity,
                                                          double masterAcceleration) const override;
    const CamPoint& getStartPoint() const override;
    const CamPoint& getEndPoint() const override;

    std::uint32_t getNumberOfSegments() const noexcept { return numberOfSegments_; }

    void addCamSegment(const CamPoint& start, const CamPoint& end);

private:
    void removeAllSegments() noexcept;

    std::uint32_t numberOfSegments_ = 0;
    CamSegment* segments_[MaximumNumberOfSegments] = {};
    SegmentStore store_;
};

} // namespace RefValueChain
